"""The Python benchmarks still run: each one with tiny sizes, its figures printed (not judged)."""
import os
import subprocess
import sys

import pytest

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "python")


@pytest.mark.parametrize(
    "script, args, printed",
    [
        ("notices_bench.py", ["200", "1"], "ratio SDK/reference"),
        ("idle_bench.py", ["0.2"], "CoreSDK over the bare interpreter"),
        ("order_roundtrip_bench.py", ["5", "1"], "ratio SDK/reference"),
        ("order_beside_query_bench.py", ["5", "1"], "ratio SDK/reference"),
        ("logging_bench.py", ["200", "1", "1"], "ratio SDK/reference"),
        ("query_bench.py", ["1", "1"], "time(10,000) / time(1,000)"),
    ],
)
def test_benchmark_runs(script, args, printed):
    result = subprocess.run([sys.executable, os.path.join(BENCH, script), *args], capture_output=True, text=True,
                            timeout=300, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert (result.returncode, result.stderr) == (0, "")
    assert printed in result.stdout
