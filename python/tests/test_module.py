import os
import shutil
import subprocess
import sys
import sysconfig

import pytest

import _tavik_oxa

REGISTERED = [
    "CoreSDK", "Order", "TimeInForce", "OrderType", "PriceType", "MarketType", "BSAction", "CallPut", "VorlaRealtime",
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



@pytest.fixture
def run_embedded(tmp_path):
    """Builds a C program that embeds this interpreter and runs it with the module importable."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler")

    def run(source):
        (tmp_path / "embed.c").write_text(source)
        program = tmp_path / "embed"
        libdir = sysconfig.get_config_var("LIBDIR")
        build = subprocess.run(
            [compiler, str(tmp_path / "embed.c"), "-o", str(program), "-I" + sysconfig.get_paths()["include"],
             "-L" + libdir, "-Wl,-rpath," + libdir, "-lpython" + sysconfig.get_config_var("LDVERSION")],
            capture_output=True, text=True)
        if build.returncode != 0:
            pytest.skip("cannot build a program that embeds the interpreter: " + build.stderr)
        env = dict(os.environ, PYTHONPATH=os.path.dirname(_tavik_oxa.__file__))
        return subprocess.run([str(program)], capture_output=True, text=True, env=env, timeout=30)

    return run


AT_EXIT_PROGRAM = r"""
#include <Python.h>
#include <stdlib.h>

static void finalise(void) { Py_FinalizeEx(); }

int main(void) {
    Py_Initialize();
    /* Registered before the module is loaded, so it runs after the module's static destructors. */
    atexit(finalise);
    if (PyRun_SimpleString(
            "import atexit\n"
            "from _tavik_oxa import BSAction, TPSLOrder, TimeInForce, ConditionPriceType, ConditionOrderType, VorlaRealtime\n"
            "def late():\n"
            "    print(VorlaRealtime.realtime_rest_url.__text_signature__, VorlaRealtime.realtime_rest_url())\n"
            "    print(repr(BSAction.Buy), BSAction.__name__)\n"
            "    print(TPSLOrder('1', '2', TimeInForce.ROD, ConditionPriceType.Limit, ConditionOrderType.Stock).price)\n"
            "    try:\n"
            "        TPSLOrder()\n"
            "    except TypeError as e:\n"
            "        print(e)\n"
            "atexit.register(late)\n") != 0) {
        return 1;
    }
    exit(0);
}
"""


def test_classes_stay_usable_when_an_embedding_program_finalises_at_exit(run_embedded):
    run = run_embedded(AT_EXIT_PROGRAM)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        "() " + _tavik_oxa.VorlaRealtime.realtime_rest_url(),
        "BSAction.Buy BSAction",
        "2",
        "TPSLOrder.__new__() missing 5 required positional arguments: "
        "'target_price', 'price', 'time_in_force', 'price_type', and 'order_type'",
    ]


INTERPRETERS_PROGRAM = r"""
#include <Python.h>

/* Each interpreter has its own buffered sys.stdout: flushed at once, the lines keep their order. */
static const char* try_import =
    "try:\n"
    "    import _tavik_oxa\n"
    "    print('imported', _tavik_oxa.BSAction.Buy, flush=True)\n"
    "except ImportError as e:\n"
    "    print('refused', e, flush=True)\n";

int main(void) {
    Py_Initialize();
    PyThreadState* main_thread = PyThreadState_Get();
    PyRun_SimpleString(try_import);
    PyThreadState* other = Py_NewInterpreter();
    if (other == NULL) return 1;
    PyRun_SimpleString(try_import);
    Py_EndInterpreter(other);
    PyThreadState_Swap(main_thread);
    PyRun_SimpleString("import sys\ndel sys.modules['_tavik_oxa']\n");
    PyRun_SimpleString(try_import);
    if (Py_FinalizeEx() < 0) return 1;
    Py_Initialize();
    PyRun_SimpleString(try_import);
    return Py_FinalizeEx() < 0 ? 1 : 0;
}
"""


def test_only_the_first_interpreter_imports_the_module(run_embedded):
    run = run_embedded(INTERPRETERS_PROGRAM)
    assert run.returncode == 0, run.stderr
    refused = "refused _tavik_oxa can be initialised only once per process"
    assert run.stdout.splitlines() == ["imported BSAction.Buy", refused, "imported BSAction.Buy", refused]
