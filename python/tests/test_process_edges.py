"""A program's process edges with a live SDK object: the interpreter exiting while callbacks run
or an order waits, and a forked child that ends while its parent goes on trading. Each case runs
in an interpreter of its own against the test gateway of this process."""
import base64
import datetime
import json
import os
import subprocess
import sys
import textwrap
import time

import pytest

from test_core_sdk import CERT_PASS, PASSWORD, PERSONAL_ID, certificate, login_reply, status  # noqa: F401

# How long the exit waits for a callback that is running; the README states it.
DRAIN_LIMIT = 5.0
# What an exit may take beyond what it waits for, on a loaded machine: a failure guard, not a figure.
EXIT_SLACK = 4.0

PRELUDE = """
import os, sys, threading, time
import _tavik_oxa
from _tavik_oxa import BSAction, MarketType, Order, OrderType, PriceType, TimeInForce
ORDER = Order(BSAction.Buy, "2330", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD, OrderType.Stock,
              price="580")
def say(*words):
    print(*words, flush=True)
def mark(name):  # "@name time": a moment the test compares with the process's end
    say("@" + name, time.monotonic())
def step(name):  # tells the test, and waits until it has done its part
    say(name)
    sys.stdin.readline()
sdk = _tavik_oxa.CoreSDK({url!r})
account = sdk.login({personal_id!r}, {password!r}, {cert!r}, {cert_pass!r}).data[0]
"""

FILL = {"agpr": 580.5, "agsh": 1000, "comm": "A0001", "comp": 6460, "date": "20240102", "fxpr": 580, "fxse": "F01",
        "fxtm": "090130456", "losh": 1, "sett": "28", "symb": "2330", "txtr": 0}
PLACED = {"comp": 6460, "date": "20261212", "domn": 1, "sett": "28", "txse": "00000001", "comm": "x0001",
          "symb": "2330", "lino": 0, "txpt": 0, "txpr": 580, "txsh": 1000, "losh": 1}


class Program:
    """The program after the prelude (a logged-in `sdk` and its `account`) in a new interpreter.
    At each `step(name)` it waits for the test's `on_step[name]` to run."""

    def __init__(self, body, gateway, certificate, tmp_path, python_options=()):  # noqa: F811
        gateway.script_reply("AthMFAAUTHN", login_reply(), once=True)
        gateway.script_reply("AthMFAAUTHN", login_reply(), once=True)
        prelude = PRELUDE.format(url=gateway.url, personal_id=PERSONAL_ID, password=PASSWORD, cert=certificate,
                                 cert_pass=CERT_PASS)
        self.process = subprocess.Popen(
            [sys.executable, *python_options, "-c", prelude + textwrap.dedent(body)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=tmp_path,
            env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})

    def run(self, on_step):
        """Serves the steps, then waits for the end; returns (exit status, stdout lines, stderr,
        the monotonic time the end was seen)."""
        lines = []
        for line in self.process.stdout:
            line = line.rstrip("\n")
            lines.append(line)
            if line in on_step:
                on_step[line]()
                self.process.stdin.write("go\n")
                self.process.stdin.flush()
        self.process.wait(timeout=120)
        ended = time.monotonic()
        return self.process.returncode, lines, self.process.stderr.read(), ended


def marks(lines):
    """The last time of each "@name time" line."""
    return {line.split()[0][1:]: float(line.split()[1]) for line in lines if line.startswith("@")}


# Each program ends its main code ("@end") while a callback or an order is still busy; a busy
# callback marks "@returned" as it returns, if it ever does before the interpreter is gone.
EXIT_CASES = {
    "a callback computing for 3 s": ("""
        def busy(*args):
            stop = time.monotonic() + 3
            while time.monotonic() < stop:
                pass
            mark("returned")
        """, 1),
    "a callback sleeping past the drain limit": ("""
        def busy(*args):
            time.sleep(10)
            mark("returned")
        """, 1),
    "a callback that never returns": ("""
        def busy(*args):
            threading.Event().wait()
        """, 1),
    "50 queued callbacks of 0.2 s": ("""
        def busy(*args):
            time.sleep(0.2)
            mark("returned")
        """, 50),
}


@pytest.mark.parametrize("callback, fills", EXIT_CASES.values(), ids=EXIT_CASES.keys())
def test_the_exit_waits_for_the_running_callback_only(callback, fills, gateway, certificate, tmp_path):  # noqa: F811
    program = Program(textwrap.dedent(callback) + textwrap.dedent("""
        inside = threading.Event()
        def on_fill(*args):
            inside.set()
            busy(*args)
        sdk.set_on_filled(on_fill)
        step("push")
        inside.wait(60)
        mark("end")
        """), gateway, certificate, tmp_path)
    code, lines, err, ended = program.run({"push": lambda: gateway.push_notices("XBFTXFIL", FILL, fills)})
    assert (code, err) == (0, ""), lines
    times = marks(lines)
    assert "end" in times, lines
    if times.get("returned", 0) > times["end"]:  # it returned during the exit: the exit ended soon after
        assert ended - times["returned"] < EXIT_SLACK, lines
    else:  # it outlived the drain limit: the exit went on without it
        assert ended - times["end"] < DRAIN_LIMIT + EXIT_SLACK, lines


def test_the_exit_ends_an_order_waiting_in_another_thread(gateway, certificate, tmp_path):  # noqa: F811
    gateway.script_reply("SetXBFTXOrd", None)  # never answered
    program = Program("""
        threading.Thread(target=lambda: say("order", sdk.stock.place_order(account, ORDER).message), daemon=True).start()
        step("placing")
        mark("end")
        """, gateway, certificate, tmp_path)
    code, lines, err, ended = program.run({"placing": lambda: gateway.wait_for_request("SetXBFTXOrd", timeout=30)})
    assert (code, err) == (0, ""), lines
    assert ended - marks(lines)["end"] < EXIT_SLACK, lines


def test_a_forked_child_leaves_its_parents_connection_alone(gateway, certificate, tmp_path):  # noqa: F811
    gateway.script_reply("SetXBFTXOrd", {**status(), "XBFTXORD": PLACED})
    program = Program("""
        first = sdk.stock.place_order(account, ORDER)
        started = time.monotonic()
        child = os.fork()
        if child == 0:
            sys.exit(0)  # the child's interpreter exits: its exit actions run
        os.waitpid(child, 0)
        say("child took", time.monotonic() - started)
        step("child ended")
        second = sdk.stock.place_order(account, ORDER)
        say("orders", first.is_success, second.is_success, second.message)
        """, gateway, certificate, tmp_path, python_options=("-W", "ignore::DeprecationWarning"))
    seen = {}

    def after_child():
        seen["stats"] = gateway.stats()

    code, lines, err, _ = program.run({"child ended": after_child})
    assert (code, err) == (0, ""), lines
    assert "orders True True None" in lines, lines
    # Nothing of the child reached the gateway: no Close, the one connection still open.
    stats = seen["stats"]
    assert (stats["close_frames"], stats["open"], stats["connections"]) == (0, 1, 1), stats
    child_took = float(next(line for line in lines if line.startswith("child took")).split()[-1])
    assert child_took < EXIT_SLACK, lines


def logged_lines(folder):
    """Every line of the log files in `folder`, the program log's decoded."""
    lines = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            text = f.read()
        if name.startswith("program.log."):
            lines += [base64.b64decode(line).decode("utf-8") for line in text.split()]
        else:
            lines += text.decode("utf-8").splitlines()
    return lines


def stamp_ns(line):
    """The wall time of a "[2024-03-09 23:59:59.5 +08:00 LEVEL..." line, in nanoseconds since the epoch."""
    day, clock, offset = line[1:].split(" ", 3)[:3]
    whole, _, fraction = clock.partition(".")
    sign = -1 if offset[0] == "-" else 1
    shift = sum(int(part) * unit for part, unit in zip(offset[1:].split(":"), (3600, 60, 1)))
    seconds = datetime.datetime.strptime(f"{day} {whole}", "%Y-%m-%d %H:%M:%S").replace(
        tzinfo=datetime.timezone(datetime.timedelta(seconds=sign * shift))).timestamp()
    return int(seconds) * 10**9 + int(fraction.ljust(9, "0"))


def test_a_forked_child_writes_no_log_line_as_it_exits(gateway, certificate, tmp_path):  # noqa: F811
    # The parent's logger may still be writing what it logged before the fork while the child
    # ends; the lines stamped between the fork and the child's end are the child's alone.
    program = Program("""
        say("forked at", time.time_ns())
        child = os.fork()
        if child == 0:
            sys.exit(0)
        os.waitpid(child, 0)
        say("child ended at", time.time_ns())
        """, gateway, certificate, tmp_path, python_options=("-W", "ignore::DeprecationWarning"))
    code, lines, err, _ = program.run({})
    assert (code, err) == (0, ""), lines
    forked, ended = (int(line.split()[-1]) for line in lines if line.startswith(("forked at", "child ended at")))
    logged = logged_lines(tmp_path / "log")
    assert any("[method call]" in line for line in logged), logged  # the parent's lines are there
    assert [line for line in logged if forked <= stamp_ns(line) <= ended] == []
    # Nor did the child write its copy of what its parent had yet to write.
    assert [line for line in logged if logged.count(line) > 1] == []
