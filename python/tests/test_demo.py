"""The demo walks a whole trading day against the test gateway: every step answered, none failed,
each callback there, and nothing left behind but the log folder."""
import os
import subprocess
import sys

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "demo.py")


def test_demo_shows_a_whole_trading_day(tmp_path):
    work, temp = tmp_path / "work", tmp_path / "temp"
    work.mkdir()
    temp.mkdir()
    result = subprocess.run([sys.executable, DEMO], capture_output=True, text=True, timeout=120, cwd=work,
                            env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path), "TMPDIR": str(temp)})
    assert (result.returncode, result.stderr) == (0, "")
    out = result.stdout
    assert "failed" not in out and "did not come" not in out, out
    steps = ["on_event: 200", "place_order: 1 record(s)", "-> on_order: [委託成功]",
             "modify_price: 1 record(s)", "-> on_order_changed: [改價成功]",
             "modify_quantity: 1 record(s)", "-> on_order_changed: [改量成功]",
             "cancel_order: 1 record(s)", "-> on_order_changed: [刪單成功]",
             "batch_place_order: 3 record(s)", "batch_order_lists: 1 record(s)", "batch_order_detail: 3 record(s)",
             "-> on_filled: [成交]", "get_order_results: 4 record(s)", "filled_history: 1 record(s)",
             "inventories: 1 record(s)", "unrealized_gains_and_loses: 1 record(s)", "query_settlement: 1 record(s)",
             "bank_remain: 1 record(s)", "margin_quota: 1 record(s)", "logout: True", "-> on_event: 302"]
    positions = [out.find(step) for step in steps]
    assert -1 not in positions and positions == sorted(positions), [s for s, p in zip(steps, positions) if p < 0] or out
    assert [p.name for p in work.iterdir()] == ["log"] and list(temp.iterdir()) == []
