"""Order round trip from Python: `sdk.stock.place_order` against the test gateway (a child
process, wss), from the call until its result is back in Python. The reference, measured in the
same run on the same gateway, is a minimal Python client (the `websockets` library, asyncio, on
a connection of its own) that pays the same signature cost: per call it writes the SDK's own
request frame again with a new request id, signs the values with the same key (RSA, SHA-1,
through `cryptography`), sends it and reads the JSON reply. Blocks alternate between the two;
medians of the mean time per call and their ratio are printed.

Usage: python bench/python/order_roundtrip_bench.py [calls-per-block] [blocks]
"""
from __future__ import annotations

import asyncio
import base64
import contextlib
import json
import os
import ssl
import sys
import time

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding

from gateway import GATEWAY_DIR, ChildGateway, report, work_folder

sys.path.insert(0, GATEWAY_DIR)
from gateway_mock.customer import write_customer_p12  # noqa: E402

import _tavik_oxa  # noqa: E402
from _tavik_oxa import BSAction, MarketType, Order, OrderType, PriceType, TimeInForce  # noqa: E402

PERSONAL_ID, CERT_PASS = "A123456789", "cert-pass"
STATUS = {"TAStatus": {"cause": "", "code": 0, "count": 0, "date": "20261212", "erro": "0", "time": "090000"}}
LOGIN = {**STATUS, "XPSAUTHN": {"ptid": PERSONAL_ID, "ausq": 1, "lmor": "x//10.0.0.1"},
         "XPPPARTYS": {"XPPPARTYS": [{"comp": 6460, "ptid": "0012345", "domn": 1, "mode": 0, "chst_25": 0, "name": "林"}]}}
PLACED = {**STATUS, "XBFTXORD": {
    "_oxtp": 0, "comm": "x0001", "comp": 6460, "date": "20261212", "domn": 1, "lino": 0, "losh": 1, "mark": "TSE",
    "sett": "0012345", "symb": "2330", "txpr": 580, "txpt": 0, "txse": "00000000001", "txsh": 1000, "txtr": 0}}
SIGNATURE_KEYS = ("_sigs", "_sigf", "_sign")


def compact(value) -> str:
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True)


class MinimalClient:
    """Sends the SDK's order request again, signed anew, and reads the reply."""

    def __init__(self, ws, key, header: dict, body: dict) -> None:
        self.ws, self.key, self.header = ws, key, header
        self.body = {k: v for k, v in body.items() if k not in SIGNATURE_KEYS}
        self.serial = body["_sigs"]
        self.next_id = 1_000_000

    def frame(self) -> str:
        keys = sorted(self.body)
        values = ",".join(v if isinstance(v, str) else compact(v) for v in (self.body[k] for k in keys))
        signature = self.key.sign(values.encode("utf-8"), padding.PKCS1v15(), hashes.SHA1())
        body = {**self.body, "_sigs": self.serial, "_sigf": ",".join(keys),
                "_sign": base64.b64encode(signature).decode("ascii")}
        self.next_id += 1
        return compact({**self.header, "_requestID": str(self.next_id)}) + compact(body)

    async def round_trip(self) -> None:
        await self.ws.send(self.frame())
        reply = await self.ws.recv()
        header, end = json.JSONDecoder().raw_decode(reply)
        json.loads(reply[end:])
        if header.get("_requestID") != str(self.next_id):
            raise RuntimeError(f"reply to {header.get('_requestID')}, not {self.next_id}")


def sdk_block(stock, account, order, calls: int) -> float:
    start = time.perf_counter()
    for _ in range(calls):
        if not stock.place_order(account, order).is_success:
            raise RuntimeError("an order failed")
    return (time.perf_counter() - start) / calls * 1e6


async def client_block(client: MinimalClient, calls: int) -> float:
    start = time.perf_counter()
    for _ in range(calls):
        await client.round_trip()
    return (time.perf_counter() - start) / calls * 1e6


@contextlib.contextmanager
def customer_folder(prefix: str):
    """A fresh folder, the current one while the block runs (the SDK writes its daily logs there),
    holding the customer's certificate; gives the certificate's path and its key. The folder is
    removed at the end."""
    with work_folder(prefix) as folder:
        p12 = os.path.join(folder, "customer.p12")
        yield p12, write_customer_p12(p12, PERSONAL_ID, CERT_PASS)


def order_session(gw, p12: str):
    """Logs a CoreSDK in at the gateway, which accepts every order; gives the SDK, its account,
    its Stock and a limit order, after one order has warmed the path."""
    os.environ["SSL_CERT_FILE"] = gw.info["ca"]
    gw("script_reply", oprn="AthMFAAUTHN", body=LOGIN, once=True)
    gw("script_reply", oprn="AthMFAAUTHN", body=LOGIN, once=True)
    gw("script_reply", oprn="SetXBFTXOrd", body=PLACED)
    sdk = _tavik_oxa.CoreSDK(gw.url)
    login = sdk.login(PERSONAL_ID, "pw", p12, CERT_PASS)
    if not login.is_success:
        raise RuntimeError(login.message)
    account, stock = login.data[0], sdk.stock
    order = Order(BSAction.Buy, "2330", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD,
                  OrderType.Stock, price="580", user_def="bench")
    sdk_block(stock, account, order, 1)
    return sdk, account, stock, order


def main() -> None:
    from websockets.asyncio.client import connect

    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    blocks = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with customer_folder("order-bench-") as (p12, key), ChildGateway("--tls") as gw:
        sdk, account, stock, order = order_session(gw, p12)
        sent = gw("requests", oprn="SetXBFTXOrd")["requests"][-1]

        async def run() -> tuple:
            ours, reference = [], []
            context = ssl.create_default_context(cafile=gw.info["ca"])
            async with connect(gw.url, ssl=context, compression=None, ping_interval=None) as ws:
                client = MinimalClient(ws, key, sent["header"], sent["body"])
                await client_block(client, 1)
                for _ in range(blocks):
                    ours.append(sdk_block(stock, account, order, calls))
                    reference.append(await client_block(client, calls))
            return ours, reference

        ours, reference = asyncio.run(run())
        sdk.logout()
    report(f"order round trip from Python over wss: {calls} calls per block, {blocks} blocks each, alternating",
           "µs/call", ours, reference, "minimal Python client, same frame and signing", higher_is_better=False)


if __name__ == "__main__":
    main()
