"""Delivery of events to the callables set on an SDK object: slots, setters, order, re-entry,
errors discarded, and a clean interpreter exit with the delivery thread alive."""
import gc
import os
import subprocess
import sys
import textwrap
import threading
import weakref

import pytest

import _tavik_oxa

# Positions in the event kinds of the core, with the (code, text) pair each is delivered as.
LOGGED_IN, LOGIN_FAILED, CONNECTED, DISCONNECT, MANUAL_DISCONNECT, NOTICE, USER_DEF_TOO_LONG = 0, 1, 3, 4, 5, 8, 9
WAIT = 10  # seconds; a bound on waits, never an assertion on time


class Collector:
    """A callable that records its arguments and signals once `expected` calls came in."""

    def __init__(self, expected=1):
        self.calls = []
        self.expected = expected
        self.done = threading.Event()

    def __call__(self, *args):
        self.calls.append(args)
        if len(self.calls) >= self.expected:
            self.done.set()

    def wait(self):
        assert self.done.wait(WAIT), self.calls
        return self.calls


@pytest.fixture
def delivery(probe):
    return probe.ProbeDelivery()


def flush(delivery):
    """Waits until every message pushed so far has been delivered: a marker event goes last."""
    marker = Collector()
    delivery.set_on_event(marker)
    delivery.push_event(NOTICE, "flush")
    marker.wait()


@pytest.mark.parametrize(
    "kind, payload, expected",
    [
        (LOGGED_IN, None, ("200", "logged in")),
        (LOGIN_FAILED, None, ("303", "login failed")),
        (CONNECTED, None, ("100", "connected")),
        (DISCONNECT, None, ("300", "disconnect")),
        (MANUAL_DISCONNECT, None, ("302", "manual disconnect")),
        (NOTICE, "系統公告", ("201", "系統公告")),
        (USER_DEF_TOO_LONG, "abcdefghijk", ("400", "[委託單資訊] 自訂欄位長度超過10位元，您的文字[abcdefghijk]，系統將進行自動截取；請檢視自訂欄位的長度。")),
    ],
)
def test_event_arrives_as_code_and_text(delivery, kind, payload, expected):
    got = Collector()
    delivery.set_on_event(got)
    assert delivery.push_event(kind, payload)
    assert got.wait() == [expected]
    assert all(type(part) is str for part in got.calls[0])


def test_events_arrive_one_at_a_time_in_channel_order(delivery):
    count = 5000
    got = Collector(count)
    running = []
    threads = set()

    def callback(code, text):
        threads.add(threading.get_ident())
        running.append(threading.get_ident())
        assert len(running) == 1, "callbacks overlap"
        got(code, text)
        running.pop()

    delivery.set_on_event(callback)
    for i in range(count):
        delivery.push_event(NOTICE, str(i))
    assert [text for _, text in got.wait()] == [str(i) for i in range(count)]
    assert len(threads) == 1 and threading.get_ident() not in threads


def test_setters_return_none_and_none_empties_the_slot(delivery):
    for setter in (delivery.set_on_order, delivery.set_on_order_changed, delivery.set_on_filled, delivery.set_on_event):
        assert setter(None) is None
        assert setter(print) is None
        assert setter(callback=None) is None
    dropped = Collector()
    delivery.set_on_event(dropped)
    delivery.set_on_event(None)
    delivery.push_event(LOGGED_IN)
    flush(delivery)
    assert dropped.calls == []


@pytest.mark.parametrize("setter", ["set_on_order", "set_on_order_changed", "set_on_filled", "set_on_event"])
def test_setter_binding_errors_name_the_method(delivery, setter):
    with pytest.raises(TypeError) as error:
        getattr(delivery, setter)()
    assert str(error.value) == f"ProbeDelivery.{setter}() missing 1 required positional argument: 'callback'"


def test_replacing_a_callable_releases_the_old_one_inside_the_setter(delivery):
    class Callable:
        def __call__(self, code, text):
            pass

    old = Callable()
    released = []
    weakref.finalize(old, released.append, "old")
    delivery.set_on_event(old)
    del old
    assert released == []
    delivery.set_on_event(print)
    assert released == ["old"]


@pytest.mark.parametrize(
    "bad",
    [5, lambda only_one: None, "not callable"],
    ids=["not callable", "wrong arity", "text"],
)
def test_failing_callables_are_discarded_and_delivery_goes_on(delivery, bad):
    delivery.set_on_event(bad)
    delivery.push_event(LOGGED_IN)
    flush(delivery)


def test_a_callable_that_raises_is_called_again_for_every_message(delivery):
    calls = []
    done = threading.Event()

    def raises(code, text):
        calls.append(text)
        if len(calls) == 3:
            done.set()
        raise RuntimeError("from the callback")

    delivery.set_on_event(raises)
    for i in range(3):
        delivery.push_event(NOTICE, str(i))
    assert done.wait(WAIT)
    assert calls == ["0", "1", "2"]
    flush(delivery)


def test_a_callable_may_set_callables_of_its_own_object(delivery):
    second = Collector()

    def first(code, text):
        delivery.set_on_event(second)
        delivery.set_on_filled(None)

    delivery.set_on_event(first)
    delivery.push_event(NOTICE, "a")
    delivery.push_event(NOTICE, "b")
    assert second.wait() == [("201", "b")]


def test_a_setter_on_another_thread_during_a_callback_does_not_block(delivery):
    inside = threading.Event()
    go_on = threading.Event()
    set_done = threading.Event()

    def slow(code, text):
        inside.set()
        go_on.wait(WAIT)

    def set_from_other_thread():
        delivery.set_on_event(print)
        set_done.set()

    delivery.set_on_event(slow)
    delivery.push_event(LOGGED_IN)
    assert inside.wait(WAIT)
    worker = threading.Thread(target=set_from_other_thread)
    worker.start()
    assert set_done.wait(WAIT), "the setter waited for the running callback"
    go_on.set()
    worker.join(WAIT)


def test_separate_objects_have_separate_slots(probe):
    one, two = probe.ProbeDelivery(), probe.ProbeDelivery()
    got_one, got_two = Collector(), Collector()
    one.set_on_event(got_one)
    two.set_on_event(got_two)
    one.push_event(LOGGED_IN)
    assert got_one.wait() == [("200", "logged in")]
    flush(two)
    assert got_two.calls == []


def test_release_ends_delivery_and_keeps_the_callable_only_as_long_as_the_thread(probe):
    class Callable:
        def __call__(self, code, text):
            pass

    target = Callable()
    released = threading.Event()
    weakref.finalize(target, released.set)
    delivery = probe.ProbeDelivery()
    delivery.set_on_event(target)
    del target, delivery
    gc.collect()
    assert released.wait(WAIT), "the delivery thread kept the callable after its object was released"


PROBE_PRELUDE = """
import importlib.machinery, importlib.util
import _tavik_oxa
loader = importlib.machinery.ExtensionFileLoader("_tavik_oxa_probe", _tavik_oxa.__file__)
probe = importlib.util.module_from_spec(importlib.util.spec_from_loader("_tavik_oxa_probe", loader))
loader.exec_module(probe)
"""


def run_child(program):
    """Runs the program in a new interpreter that finds the module as this one does."""
    return subprocess.run(
        [sys.executable, "-c", PROBE_PRELUDE + textwrap.dedent(program)],
        capture_output=True,
        text=True,
        timeout=60,
        env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)},
    )


EXIT_CASES = {
    "idle": "",
    "callbacks set, messages streaming": """
        delivery.set_on_event(lambda code, text: None)
        for i in range(20000):
            delivery.push_event(8, str(i))
    """,
    "inside a callback": """
        import threading
        inside = threading.Event()
        def slow(code, text):
            inside.set()
            sum(range(10**6))
        delivery.set_on_event(slow)
        for i in range(100):
            delivery.push_event(8, str(i))
        inside.wait(10)
    """,
    "callback calls sys.exit": """
        import sys, threading
        done = threading.Event()
        def leave(code, text):
            done.set()
            sys.exit(3)
        delivery.set_on_event(leave)
        delivery.push_event(0)
        done.wait(10)
    """,
    "object released": """
        delivery.set_on_event(print)
        del delivery
    """,
}


@pytest.mark.parametrize("body", EXIT_CASES.values(), ids=EXIT_CASES.keys())
def test_interpreter_exits_cleanly_with_delivery_alive(body):
    program = "delivery = probe.ProbeDelivery()\n" + textwrap.dedent(body) + "\nprint('end')\n"
    result = run_child(program)
    assert (result.returncode, result.stdout, result.stderr) == (0, "end\n", "")


def test_a_call_waiting_under_the_sdk_lock_stalls_no_python_thread(probe):
    locked = probe.ProbeLocked()
    results = {}
    inside = threading.Thread(target=lambda: results.setdefault("waited", locked.wait_open()))
    queued = threading.Thread(target=lambda: results.setdefault("touched", locked.touch()))
    inside.start()
    assert locked.wait_entered()
    queued.start()  # waits for the SDK lock, which the first thread holds
    # This thread runs Python meanwhile: both others wait with the interpreter lock released.
    assert locked.open()
    inside.join(WAIT)
    queued.join(WAIT)
    assert results == {"waited": True, "touched": True}


def test_objects_behind_the_sdk_lock_are_closed_as_the_interpreter_exits():
    program = textwrap.dedent(
        """
        import atexit
        # Registered first, so it runs after the module's own exit hook.
        atexit.register(lambda: print("kept", kept.closed(), "released", released))
        kept = probe.ProbeLocked()
        released = probe.ProbeLocked().closed()
        print("before exit", kept.closed())
        """
    )
    result = run_child(program)
    assert (result.returncode, result.stdout, result.stderr) == (0, "before exit False\nkept True released False\n", "")


@pytest.mark.parametrize(
    "setter, kind, text, record_class",
    [
        ("set_on_order", 0, "委託回報", "OrderResult"),
        ("set_on_order_changed", 1, None, "OrderResult"),
        ("set_on_filled", 2, "成交回報", "FilledData"),
    ],
)
def test_notice_arrives_as_text_and_a_new_record_object(delivery, setter, kind, text, record_class):
    got = Collector()
    getattr(delivery, setter)(got)
    assert delivery.push_notice(kind, text)
    ((first, record),) = got.wait()
    assert first == text
    assert type(record).__name__ == record_class


def test_futures_notices_and_notices_without_a_callable_are_dropped(delivery):
    got = Collector()
    delivery.set_on_order(got)
    delivery.set_on_filled(got)
    for kind in (3, 4, 5, 1):
        delivery.push_notice(kind, "dropped")
    delivery.push_notice(0, "kept")
    assert [text for text, _ in got.wait()] == ["kept"]
    flush(delivery)
    assert len(got.calls) == 1
