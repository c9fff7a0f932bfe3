"""Order round trip from Python while another thread's query waits for a reply that does not come:
`sdk.stock.place_order` against the test gateway (a child process, wss), the query held by the
gateway for the whole block. The reference, measured in the same run, is the same order with no
query waiting. Blocks alternate between the two; medians of the mean time per call and their
ratio are printed (near 1 when an order never waits behind a query).

Usage: python bench/python/order_beside_query_bench.py [calls-per-block] [blocks]
"""
from __future__ import annotations

import sys
import threading

from gateway import ChildGateway, report
from order_roundtrip_bench import customer_folder, order_session, sdk_block as order_block


def main() -> None:
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 300
    blocks = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with customer_folder("order-query-bench-") as (p12, _), ChildGateway("--tls") as gw:
        gw("script_reply", oprn="GetXBFTXOrd", none=True)  # every query waits
        sdk, account, stock, order = order_session(gw, p12)
        queries = 0
        query = None
        beside, alone = [], []
        for _ in range(blocks):
            alone.append(order_block(stock, account, order, calls))
            if query is None or not query.is_alive():  # a query gives up after its own limit
                query = threading.Thread(target=stock.get_order_results, args=(account,), daemon=True)
                query.start()
                queries += 1
                gw("wait_request", oprn="GetXBFTXOrd", nth=queries, timeout=30)
            beside.append(order_block(stock, account, order, calls))
        sdk.logout()  # the waiting query ends with the connection
        query.join(30)
    report(f"order round trip from Python over wss beside a query held by the gateway: {calls} calls per block, "
           f"{blocks} blocks each, alternating", "µs/call", beside, alone, "the same order with no query waiting",
           higher_is_better=False)


if __name__ == "__main__":
    main()
