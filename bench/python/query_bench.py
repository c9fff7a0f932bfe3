"""Queries of many records from Python: `sdk.stock.filled_history` and `sdk.stock.get_order_results`
answered with 1,000 and with 10,000 records by the test gateway (a child process, wss), from the
call until the records are Python objects. The reference, measured in the same run on the same
gateway, is a minimal Python client (the `websockets` library, asyncio, on a connection of its own)
that sends the same request frame, reads the reply, `json.loads` its body and makes one small
object per record (a class with a slot per wire key). Blocks alternate between the two; medians of
the mean time per call and their ratio are printed, and the SDK's growth time(10,000) ÷ time(1,000).

Reading alone, with no network: the reply body text read into the SDK's Python records against
`json.loads` of the same text and the same small objects. It needs the test build of the module
(its probe classes): put <build>/python/probe first on PYTHONPATH; without it that part is left out.

Usage: python bench/python/query_bench.py [calls-per-block] [blocks]
"""
from __future__ import annotations

import asyncio
import importlib.machinery
import importlib.util
import json
import ssl
import sys
import time

import _tavik_oxa
from gateway import ChildGateway, record_class, report
from logging_bench import FILL
from order_roundtrip_bench import STATUS, customer_folder, order_session

ORDER = {"_oxtp": 0, "asty": 0, "clor": "my-order", "comm": "A0001", "comp": 6460, "date": "20240102", "domn": 1,
         "lino": 0, "losh": 1, "mark": "TSE", "sess": 0, "sett": "0012345", "symb": "2330", "ttor": 580.5, "ttov": 1000,
         "ttpt": 0, "ttst": 10, "tttm": "090130456", "txcn": 0, "txem": 0, "txen": "委託成功", "txex": 0, "txpr": 580.5,
         "txpt": 0, "txse": "0000001", "txsh": 1000, "txst": 10, "txtr": 0, "txun": 1000, "txvp": 579, "txvs": 1000}
SIZES = (1_000, 10_000)


def fills(n: int) -> dict:
    return {**STATUS, "XBFTXFILS": {"XBFTXFILS": [{**FILL, "fxse": f"F{i:05}"} for i in range(n)]}}


def orders(n: int) -> dict:
    return {**STATUS, "XBFTXORDS": {"XBFTXORDS": [{**ORDER, "txse": f"{i:07}"} for i in range(n)]}}


# The queries: the gateway's method, the reply of n records, where the list lies in it, the
# SDK's call, and the probe's reader of the same body.
QUERIES = {
    "filled_history": ("GetXBFTXFIL", fills, ("XBFTXFILS", "XBFTXFILS"),
                       lambda stock, account: stock.filled_history(account, "20261201", None), "fills"),
    "get_order_results": ("GetXBFTXOrd", orders, ("XBFTXORDS", "XBFTXORDS"),
                          lambda stock, account: stock.get_order_results(account), "order_results"),
}


FillRecord = record_class(sorted(FILL))
OrderRecord = record_class(sorted(ORDER))


def objects(text: str, path, record) -> list:
    body = json.loads(text)
    for key in path:
        body = body[key]
    return [record(d) for d in body]


def load_probe():
    """The probe classes of the test build of the module, or None."""
    name = "_tavik_oxa_probe"
    loader = importlib.machinery.ExtensionFileLoader(name, _tavik_oxa.__file__)
    try:
        module = importlib.util.module_from_spec(importlib.util.spec_from_loader(name, loader))
        loader.exec_module(module)
    except ImportError:
        return None
    return module


def timed(f, calls: int) -> float:
    start = time.perf_counter()
    for _ in range(calls):
        f()
    return (time.perf_counter() - start) / calls * 1e6


class MinimalClient:
    """Sends one request frame of the query's method and reads its reply into objects."""

    def __init__(self, ws, oprn: str, path, record) -> None:
        self.ws, self.oprn, self.path, self.record = ws, oprn, path, record
        self.next_id = 1_000_000

    async def call(self, n: int) -> None:
        self.next_id += 1
        await self.ws.send(json.dumps({"_intf": "ICPXBF", "_oprn": self.oprn, "_requestID": str(self.next_id)},
                                      separators=(",", ":")) + '{"_json":1}')
        reply = await self.ws.recv()
        header, end = json.JSONDecoder().raw_decode(reply)
        if header.get("_requestID") != str(self.next_id):
            raise RuntimeError(f"reply to {header.get('_requestID')}, not {self.next_id}")
        if len(objects(reply[end:], self.path, self.record)) != n:
            raise RuntimeError("not every record read")


async def client_block(client: MinimalClient, n: int, calls: int) -> float:
    start = time.perf_counter()
    for _ in range(calls):
        await client.call(n)
    return (time.perf_counter() - start) / calls * 1e6


def main() -> None:
    from websockets.asyncio.client import connect

    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    blocks = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    probe = load_probe()
    with customer_folder("query-bench-") as (p12, _), ChildGateway("--tls") as gw:
        sdk, account, stock, _ = order_session(gw, p12)
        growth = {}
        for name, (oprn, make, path, query, reader) in QUERIES.items():
            record = FillRecord if name == "filled_history" else OrderRecord
            for n in SIZES:
                reply = make(n)
                gw("script_reply", oprn=oprn, body=reply)
                per_block = max(1, calls * SIZES[0] // n)

                def sdk_call(n=n) -> None:
                    result = query(stock, account)
                    if not result.is_success or len(result.data) != n:
                        raise RuntimeError(f"{name}: {result.message}")

                async def run() -> tuple:
                    ours, reference = [], []
                    context = ssl.create_default_context(cafile=gw.info["ca"])
                    async with connect(gw.url, ssl=context, compression=None, ping_interval=None,
                                       max_size=None) as ws:
                        client = MinimalClient(ws, oprn, path, record)
                        sdk_call()
                        await client.call(n)  # warm up both
                        for _ in range(blocks):
                            ours.append(timed(sdk_call, per_block))
                            reference.append(await client_block(client, n, per_block))
                    return ours, reference

                ours, reference = asyncio.run(run())
                growth[(name, n)] = sorted(ours)[len(ours) // 2]
                report(f"{name} of {n:,} records from Python over wss: {per_block} calls per block, {blocks} blocks each",
                       "µs/call", ours, reference, "asyncio client + json.loads + one small object per record",
                       higher_is_better=False)

                if probe is None:
                    continue
                text = json.dumps(reply, ensure_ascii=False, separators=(",", ":"))
                read = getattr(probe.OrderReplies, reader)
                ours, reference = [], []
                for _ in range(blocks):
                    ours.append(timed(lambda: read(text), per_block))
                    reference.append(timed(lambda: objects(text, path, record), per_block))
                report(f"{name} reply of {n:,} records, reading alone (text to Python records, no network)",
                       "µs/call", ours, reference, "json.loads + one small object per record", higher_is_better=False)
        sdk.logout()
    if probe is None:
        print("reading alone: left out (the probe classes of the module's test build are not on PYTHONPATH)")
    for name in QUERIES:
        print(f"{name}: time(10,000) / time(1,000) = {growth[(name, 10_000)] / growth[(name, 1_000)]:.1f}")


if __name__ == "__main__":
    main()
