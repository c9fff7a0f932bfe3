"""The demo walks a whole session against the test gateway: every step answered, none failed."""
import os
import subprocess
import sys

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "demo.py")


def test_demo_shows_a_whole_session():
    result = subprocess.run([sys.executable, DEMO], capture_output=True, text=True, timeout=120,
                            env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert (result.returncode, result.stderr) == (0, "")
    out = result.stdout
    assert "failed" not in out and "did not come" not in out, out
    for step in ["[event] 200 logged in", "place_order: 1 record(s)", "[order] ", "[filled] ", "bank_remain: 1 record(s)",
                 "[event] 302 manual disconnect", "logout: True"]:
        assert step in out, step
