import os
import subprocess
import sys

import _tavik_oxa

REGISTERED = [
    "TimeInForce", "OrderType", "PriceType", "MarketType", "BSAction", "CallPut", "VorlaRealtime",
    "Condition", "TriggerContent", "TradingType", "Operator", "TimeSliceOrderType", "StopSign",
    "TPSLOrder", "TPSLWrapper", "ConditionOrderType", "ConditionPriceType", "SplitDescription",
    "TrailOrder", "Direction", "ConditionStatus",
]


def test_version():
    assert _tavik_oxa.version() == "1.0.4"
    assert _tavik_oxa.version.__text_signature__ == "()"
    try:
        _tavik_oxa.version(1)
    except TypeError:
        pass
    else:
        raise AssertionError("version() takes no arguments")


def test_all_lists_the_classes_in_registration_order_then_version():
    assert _tavik_oxa.__all__ == REGISTERED + ["version"]


def test_registered_names_are_the_module_attributes():
    for name in REGISTERED:
        cls = getattr(_tavik_oxa, name)
        assert isinstance(cls, type) and cls.__name__ == name
    public = {name for name in dir(_tavik_oxa) if not name.startswith("__")}
    assert public == set(REGISTERED) | {"version"}


def test_unregistered_classes_are_not_module_attributes():
    for name in ["FutOptOrderType", "FutOptPriceType", "FutOptMarketType", "ProbeRecord", "ProbeItem", "Broken"]:
        assert not hasattr(_tavik_oxa, name)


def test_import_starts_no_thread_and_writes_no_file(tmp_path):
    code = (
        "import threading\n"
        "before = threading.active_count()\n"
        "import _tavik_oxa\n"
        "assert threading.active_count() == before\n"
    )
    subprocess.run([sys.executable, "-c", code], cwd=tmp_path, check=True)
    assert os.listdir(tmp_path) == []
