"""Fill notices into Python: the test gateway (a child process) pushes N fill notices in one go
over wss; the figure is deliveries per second to the callable set with `set_on_filled`, from the
push until the last call. The reference, measured in the same run on the same gateway, is a pure
Python WebSocket client (the `websockets` library, asyncio) that receives the same N frames and
does for each what the SDK does: splits the header from the body, reads the body with
`json.loads`, makes a small object of it (a slot per wire key) and calls the same callable with
the text and the object. Blocks alternate between the two; medians and their ratio are printed.

Usage: python bench/python/notices_bench.py [notices-per-block] [blocks]
"""
from __future__ import annotations

import asyncio
import json
import os
import ssl
import sys
import threading
import time

from gateway import ChildGateway, record_class, report, work_folder

import _tavik_oxa

# A fill notice as the gateway pushes it; the SDK reads it into a FilledData.
FILL = {"agpr": 580.5, "agsh": 1000, "comm": "A0001", "comp": 6460, "date": "20240102", "fxpr": 580, "fxse": "F01",
        "fxtm": "090130456", "losh": 1, "sett": "0012345", "symb": "2330", "txtr": 0, "tten": "成交"}
WAIT = 600  # seconds; a bound on a block, not a measure


# The reference client's record of a fill.
Fill = record_class(sorted(FILL))


class Counter:
    """The fill callable: counts calls and signals when the block's last one came in."""

    def __init__(self) -> None:
        self.count = 0
        self.target = 0
        self.done = threading.Event()

    def expect(self, n: int) -> None:
        self.count, self.target = 0, n
        self.done.clear()

    def __call__(self, text, filled) -> None:
        self.count += 1
        if self.count == self.target:
            self.done.set()


def sdk_block(gw: ChildGateway, conn: int, counter: Counter, n: int) -> float:
    counter.expect(n)
    start = time.perf_counter()
    gw("push_notices", topic="XBFTXFIL", body=FILL, count=n, conn=conn)
    if not counter.done.wait(WAIT):
        raise RuntimeError(f"only {counter.count} of {n} fills delivered")
    return n / (time.perf_counter() - start)


async def client_block(gw: ChildGateway, conn: int, ws, counter: Counter, n: int) -> float:
    counter.expect(n)
    decoder = json.JSONDecoder()
    start = time.perf_counter()
    await asyncio.get_running_loop().run_in_executor(
        None, lambda: gw("push_notices", topic="XBFTXFIL", body=FILL, count=n, conn=conn))
    for _ in range(n):
        frame = await ws.recv()
        _, end = decoder.raw_decode(frame)
        counter(frame, Fill(json.loads(frame[end:])))
    if counter.count != n:
        raise RuntimeError(f"only {counter.count} of {n} fills read")
    return n / (time.perf_counter() - start)


async def run(gw: ChildGateway, n: int, blocks: int) -> tuple:
    from websockets.asyncio.client import connect

    sdk = _tavik_oxa.CoreSDK(gw.url)
    sdk_conn = gw("wait_connection", count=1)["conn"]
    counter = Counter()
    sdk.set_on_filled(counter)
    context = ssl.create_default_context(cafile=gw.info["ca"])
    ours, reference = [], []
    async with connect(gw.url, ssl=context, compression=None, ping_interval=None, max_queue=None) as ws:
        client_conn = gw("wait_connection", count=2)["conn"]
        for _ in range(blocks):
            ours.append(await asyncio.get_running_loop().run_in_executor(None, sdk_block, gw, sdk_conn, counter, n))
            reference.append(await client_block(gw, client_conn, ws, counter, n))
    del sdk
    return ours, reference


def main() -> None:
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    blocks = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with work_folder("notices-bench-"), ChildGateway("--tls") as gw:
        os.environ["SSL_CERT_FILE"] = gw.info["ca"]
        ours, reference = asyncio.run(run(gw, n, blocks))
    report(f"fill notices into Python: {n:,} per block, {blocks} blocks each, alternating", "notices/s",
           ours, reference, "pure Python client: split, json.loads, an object, the same callable",
           higher_is_better=True)


if __name__ == "__main__":
    main()
