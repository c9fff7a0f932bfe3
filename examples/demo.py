"""Demo of the trading SDK: one whole session against the local test gateway.

It starts the test gateway (TLS, with a certificate authority made for this run), makes a
customer certificate, and then walks the main road: connect, log in, set the callbacks, place
an order and watch its notices arrive, run each query once, and log out.
"""
import os
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "test-gateway"))

from gateway_mock import Gateway  # noqa: E402
from gateway_mock.customer import write_customer_p12  # noqa: E402
from gateway_mock.scenarios import apply  # noqa: E402

import _tavik_oxa  # noqa: E402
from _tavik_oxa import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce  # noqa: E402

PERSONAL_ID, PASSWORD, CERT_PASS = "A123456789", "demo-password", "demo-cert-pass"
WAIT = 10  # seconds to wait for the order's notices


def section(title: str) -> None:
    print(f"\n== {title}")


def show(what: str, result, whole: bool = False) -> None:
    """A result: its records (whole, or one line each), or why it failed."""
    if not result.is_success:
        print(f"{what}: failed: {result.message}")
        return
    records = result.data if isinstance(result.data, list) else [result.data]
    print(f"{what}: {len(records)} record(s)")
    for record in records:
        text = str(record)
        if whole:
            print("  " + text.replace("\n", "\n  "))
        else:
            line = " ".join(text.split())
            print("  " + (line if len(line) <= 150 else line[:149] + "…"))


def main() -> None:
    folder = tempfile.mkdtemp(prefix="tavik-demo-")
    os.chdir(folder)  # the SDK writes its daily log files under ./log
    print(f"_tavik_oxa {_tavik_oxa.version()}; working folder {folder}")

    with Gateway(tls=True) as gateway:
        apply(gateway, "demo")
        os.environ["SSL_CERT_FILE"] = gateway.ca_pem_path  # trust the test gateway's certificate authority
        certificate = os.path.join(folder, "customer.p12")
        write_customer_p12(certificate, PERSONAL_ID, CERT_PASS)
        print(f"test gateway at {gateway.url}")

        section("connect and log in")
        sdk = CoreSDK(url=gateway.url)
        notices = threading.Semaphore(0)

        events = {"200": threading.Event(), "302": threading.Event()}  # logged in, logged out

        def on_event(code, text):
            print(f"  [event] {code} {text}")
            if code in events:
                events[code].set()

        def on_order(text, order):
            print(f"  [order] {text}: {order.stock_no} {order.buy_sell} {order.quantity} @ {order.price}, "
                  f"order no {order.order_no}, user_def {order.user_def!r}")
            notices.release()

        def on_filled(text, filled):
            print(f"  [filled] {text}: {filled.stock_no} {filled.filled_qty} @ {filled.filled_price}, "
                  f"order no {filled.order_no}")
            notices.release()

        sdk.set_on_event(on_event)
        sdk.set_on_order(on_order)
        sdk.set_on_order_changed(on_order)
        sdk.set_on_filled(on_filled)
        login = sdk.login(PERSONAL_ID, PASSWORD, certificate, CERT_PASS)
        if not login.is_success:
            sys.exit(f"login failed: {login.message}")
        events["200"].wait(WAIT)
        account = login.data[0]
        print(f"logged in; account {account.branch_no}-{account.account} ({account.name}, {account.account_type})")

        section("place an order")
        order = Order(buy_sell=BSAction.Buy, symbol="2881", price="66", quantity=2000, market_type=MarketType.Common,
                      price_type=PriceType.Limit, time_in_force=TimeInForce.ROD, order_type=OrderType.Stock,
                      user_def="demo")
        placed = sdk.stock.place_order(account, order)
        show("place_order", placed, whole=True)
        for _ in range(2):  # its order notice and its fill; they may come before place_order returns
            if not notices.acquire(timeout=WAIT):
                print("  (a notice did not come)")

        section("stock queries")
        stock = sdk.stock
        show("get_order_results", stock.get_order_results(account))
        show("get_order_results_detail", stock.get_order_results_detail(account))
        show("order_history", stock.order_history(account, "20260101"))
        show("filled_history", stock.filled_history(account))
        batches = stock.batch_order_lists(account)
        show("batch_order_lists", batches)
        if batches.is_success and batches.data:
            show("batch_order_detail", stock.batch_order_detail(account, batches.data[0]))
        show("margin_quota", stock.margin_quota(account, "2881"))
        show("daytrade_and_stock_info", stock.daytrade_and_stock_info(account, "2881"))

        section("accounting queries")
        accounting = sdk.accounting
        show("inventories", accounting.inventories(account))
        show("unrealized_gains_and_loses", accounting.unrealized_gains_and_loses(account))
        show("realized_gains_and_loses", accounting.realized_gains_and_loses(account))
        show("realized_gains_and_loses_summary", accounting.realized_gains_and_loses_summary(account))
        show("query_settlement", accounting.query_settlement(account, "0d"))
        show("maintenance", accounting.maintenance(account))
        show("bank_remain", accounting.bank_remain(account))

        section("log out")
        print(f"logout: {sdk.logout()}")
        events["302"].wait(WAIT)
        del sdk


if __name__ == "__main__":
    main()
