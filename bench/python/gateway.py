"""The test gateway in a child process, driven through its control channel, so that the process
being measured runs nothing of the gateway; the figures every benchmark prints; and the small
records of the pure-Python reference clients."""
from __future__ import annotations

import contextlib
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GATEWAY_DIR = os.path.join(ROOT, "test-gateway")


class ChildGateway:
    """`python -m gateway_mock` with a control channel; stopped by closing its standard input."""

    def __init__(self, *args: str) -> None:
        self.process = subprocess.Popen(
            [sys.executable, "-m", "gateway_mock", *(args or ("--tls",)), "--control-port", "0"],
            cwd=GATEWAY_DIR, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
        )
        line = self.process.stdout.readline()
        if not line:
            self.process.wait(10)
            raise RuntimeError("the test gateway did not start")
        self.info = json.loads(line)
        host, port = self.info["control"].rsplit(":", 1)
        self.control = socket.create_connection((host, int(port)), timeout=120)
        self.replies = self.control.makefile("r", encoding="utf-8")

    @property
    def url(self) -> str:
        return self.info["url"]

    def __call__(self, cmd: str, **args) -> dict:
        """Runs one control command; a refused command raises."""
        self.control.sendall((json.dumps({"cmd": cmd, **args}) + "\n").encode("utf-8"))
        answer = json.loads(self.replies.readline())
        if not answer.get("ok"):
            raise RuntimeError(f"{cmd}: {answer.get('error')}")
        return answer

    def close(self) -> None:
        self.control.close()
        self.process.stdin.close()
        self.process.wait(30)

    def __enter__(self) -> "ChildGateway":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


@contextlib.contextmanager
def work_folder(prefix: str):
    """A fresh temporary folder, the current one while the block runs (the SDK writes its daily
    log files there); then the one before is current again and the folder is removed."""
    before = os.getcwd()
    with tempfile.TemporaryDirectory(prefix=prefix) as folder:
        os.chdir(folder)
        try:
            yield folder
        finally:
            os.chdir(before)


def report(title: str, unit: str, ours: list, reference: list, reference_name: str, higher_is_better: bool) -> float:
    """Prints the medians of both series and their ratio (ours over the reference); returns the ratio."""
    a, b = statistics.median(ours), statistics.median(reference)
    ratio = a / b if b else float("inf")
    better = "higher" if higher_is_better else "lower"
    print(f"{title}")
    print(f"  SDK        median {a:,.1f} {unit}  (blocks: {', '.join(f'{x:,.0f}' for x in ours)})")
    print(f"  reference  median {b:,.1f} {unit}  ({reference_name}; blocks: {', '.join(f'{x:,.0f}' for x in reference)})")
    print(f"  ratio SDK/reference {ratio:.2f} ({better} is better)")
    return ratio


def record_class(keys) -> type:
    """A small class with a slot per wire key, filled from a record's dict as a hand-written
    client would: one assignment per key."""
    lines = [f"        self.{k} = d.get({k!r})" for k in keys]
    source = "class Record:\n    __slots__ = " + repr(tuple(keys)) + "\n    def __init__(self, d):\n" + "\n".join(lines)
    scope: dict = {}
    exec(source, scope)  # noqa: S102 - the benchmark's own text
    return scope["Record"]
