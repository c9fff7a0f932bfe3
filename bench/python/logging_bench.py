"""Default logging, on against off, from Python: two worker processes run the same work against
one test gateway (a child process, wss); one writes the SDK's daily log files as every user's
process does, the other cannot (a file named "log" stands where the log folder goes, so the SDK
installs no logger). Blocks alternate between the two workers; medians and the ratio of the
times (on over off) are printed for:
  - fill notices into a Python callback (N notices pushed in one go, until the last call);
  - `filled_history` of 1,000 fills (mean time per call).

Usage: python bench/python/logging_bench.py [notices-per-block] [queries-per-block] [blocks]
"""
from __future__ import annotations

import os
import subprocess
import sys
import threading
import time

from gateway import GATEWAY_DIR, ChildGateway, report, work_folder

PERSONAL_ID, CERT_PASS = "A123456789", "cert-pass"
STATUS = {"TAStatus": {"cause": "", "code": 0, "count": 0, "date": "20261212", "erro": "0", "time": "090000"}}
LOGIN = {**STATUS, "XPSAUTHN": {"ptid": PERSONAL_ID, "ausq": 1, "lmor": "x//10.0.0.1"},
         "XPPPARTYS": {"XPPPARTYS": [{"comp": 6460, "ptid": "0012345", "domn": 1, "mode": 0, "chst_25": 0, "name": "林"}]}}
FILL = {"agpr": 580.5, "agsh": 1000, "comm": "A0001", "comp": 6460, "date": "20240102", "fxpr": 580, "fxse": "F01",
        "fxtm": "090130456", "losh": 1, "sett": "0012345", "symb": "2330", "txtr": 0, "tten": "成交"}
FILLS = {**STATUS, "XBFTXFILS": {"XBFTXFILS": [{**FILL, "fxse": f"F{i:05}"} for i in range(1000)]}}
WAIT = 600  # seconds; a bound on a block, not a measure


def worker(logging_on: bool) -> None:
    """Reads commands from standard input and answers each with one line on standard output."""
    import _tavik_oxa

    with work_folder("logging-bench-") as folder:
        if not logging_on:
            open("log", "w").close()  # the log folder cannot be made: no logger
        from gateway_mock.customer import write_customer_p12
        write_customer_p12(os.path.join(folder, "customer.p12"), PERSONAL_ID, CERT_PASS)
        sdk = _tavik_oxa.CoreSDK(os.environ["BENCH_GATEWAY_URL"])
        login = sdk.login(PERSONAL_ID, "pw", os.path.join(folder, "customer.p12"), CERT_PASS)
        if not login.is_success:
            raise RuntimeError(login.message)
        account, stock = login.data[0], sdk.stock
        count, target, done = [0], [0], threading.Event()

        def on_filled(text, filled) -> None:
            count[0] += 1
            if count[0] == target[0]:
                done.set()

        sdk.set_on_filled(on_filled)
        print("ready", flush=True)
        for line in sys.stdin:
            command, n = line.split()
            n = int(n)
            if command == "notices":
                count[0], target[0] = 0, n
                done.clear()
                print("go", flush=True)
                start = time.perf_counter()
                if not done.wait(WAIT):
                    raise RuntimeError(f"only {count[0]} of {n} fills delivered")
                print(time.perf_counter() - start, flush=True)
            elif command == "fills":
                start = time.perf_counter()
                for _ in range(n):
                    if len(stock.filled_history(account, "20261201", None).data) != 1000:
                        raise RuntimeError("not 1,000 fills")
                print((time.perf_counter() - start) / n, flush=True)
        sdk.logout()


class Worker:
    def __init__(self, gw: ChildGateway, logging_on: bool, number: int) -> None:
        path = os.pathsep.join(p for p in (GATEWAY_DIR, os.environ.get("PYTHONPATH")) if p)
        env = {**os.environ, "BENCH_GATEWAY_URL": gw.url, "PYTHONPATH": path}
        self.process = subprocess.Popen([sys.executable, __file__, "--worker", "on" if logging_on else "off"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        self.expect("ready")
        self.conn = gw("wait_connection", count=number)["conn"]

    def expect(self, word: str) -> None:
        line = self.process.stdout.readline().strip()
        if line != word:
            raise RuntimeError(f"worker said {line!r}, not {word!r}")

    def notices(self, gw: ChildGateway, n: int) -> float:
        self.process.stdin.write(f"notices {n}\n")
        self.process.stdin.flush()
        self.expect("go")
        gw("push_notices", topic="XBFTXFIL", body=FILL, count=n, conn=self.conn)
        return float(self.process.stdout.readline())

    def fills(self, n: int) -> float:
        self.process.stdin.write(f"fills {n}\n")
        self.process.stdin.flush()
        return float(self.process.stdout.readline())

    def close(self) -> None:
        self.process.stdin.close()
        self.process.wait(60)


def main() -> None:
    notices = int(sys.argv[1]) if len(sys.argv) > 1 else 20_000
    queries = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    blocks = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    with ChildGateway("--tls") as gw:
        os.environ["SSL_CERT_FILE"] = gw.info["ca"]
        gw("script_reply", oprn="AthMFAAUTHN", body=LOGIN)
        gw("script_reply", oprn="GetXBFTXFIL", body=FILLS)
        on = Worker(gw, True, 1)
        off = Worker(gw, False, 2)
        on.notices(gw, 100)  # warm up
        off.notices(gw, 100)
        notice_times = {True: [], False: []}
        query_times = {True: [], False: []}
        for _ in range(blocks):
            for w, logging_on in ((on, True), (off, False)):
                notice_times[logging_on].append(w.notices(gw, notices) * 1e3)
                query_times[logging_on].append(w.fills(queries) * 1e6)
        on.close()
        off.close()
    report(f"fill notices into Python, logging on vs off: {notices:,} per block, {blocks} blocks each, alternating",
           "ms/block", notice_times[True], notice_times[False], "the same with logging off", higher_is_better=False)
    report(f"filled_history of 1,000 fills, logging on vs off: {queries} calls per block, {blocks} blocks each",
           "µs/call", query_times[True], query_times[False], "the same with logging off", higher_is_better=False)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--worker":
        worker(sys.argv[2] == "on")
    else:
        main()
