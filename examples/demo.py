"""Demo of the trading SDK: a whole trading day against the local test gateway.

It starts the test gateway (TLS, with a certificate authority made for this run) with its order
book, makes a customer certificate, and walks the day: log in, register the callbacks, place a
limit order, change its price and its quantity, cancel it, place a batch of three, see one of
them filled, list the day's orders and fills, read the account, and log out. Each step prints
its result and then the callbacks it caused, so the output reads top to bottom.

The SDK writes its daily log files under ./log; nothing else is left behind.
"""
import os
import queue
import sys
import tempfile

sys.dont_write_bytecode = True  # leave no __pycache__ in the gateway's folder
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "test-gateway"))

from gateway_mock import Gateway  # noqa: E402
from gateway_mock.customer import write_customer_p12  # noqa: E402
from gateway_mock.scenarios import apply  # noqa: E402

import _tavik_oxa  # noqa: E402
from _tavik_oxa import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce  # noqa: E402

PERSONAL_ID, PASSWORD, CERT_PASS = "A123456789", "demo-password", "demo-cert-pass"
SYMBOL = "2881"
WAIT = 10  # seconds to wait for a callback


class Callbacks:
    """The four callbacks: each puts one printable line on a queue, which the demo prints after
    the step that caused it."""

    def __init__(self) -> None:
        self.lines: queue.Queue = queue.Queue()

    def on_event(self, code, text) -> None:
        self.lines.put(f"on_event: {code} {text}")

    def on_order(self, text, order) -> None:
        self.lines.put(f"on_order: {text} {order_line(order)}")

    def on_order_changed(self, text, order) -> None:
        self.lines.put(f"on_order_changed: {text} {order_line(order)}")

    def on_filled(self, text, filled) -> None:
        self.lines.put(f"on_filled: {text} order {filled.order_no} {name(filled.buy_sell)} {filled.stock_no} "
                       f"{filled.filled_qty} @ {filled.filled_price} (fill {filled.filled_no} at {filled.filled_time})")

    def show(self, *expected: str) -> None:
        """Prints the callback lines as they come until one starting with each expected text in
        turn has come."""
        for start in expected:
            while True:
                try:
                    line = self.lines.get(timeout=WAIT)
                except queue.Empty:
                    print(f"  -> ({start} did not come)")
                    return
                print("  -> " + line)
                if line.startswith(start):
                    break


def name(value) -> str:
    """The variant of an enumeration value: Buy for BSAction.Buy."""
    return repr(value).rsplit(".", 1)[-1]


def order_line(o) -> str:
    price = o.after_price if o.after_price is not None else o.price
    line = (f"order {o.order_no} (seq {o.seq_no}) {name(o.buy_sell)} {o.stock_no} {o.after_qty}/{o.quantity} "
            f"@ {price} status {o.status} function {o.function_type}")
    if o.filled_qty:
        line += f" filled {o.filled_qty}"
    return line + (f" user_def {o.user_def!r}" if o.user_def else "")


def section(title: str) -> None:
    print(f"\n== {title}")


def show(what: str, result, line=None):
    """A result in one line per record (or its own text); returns its data, or None on failure."""
    if not result.is_success:
        print(f"{what}: failed: {result.message}")
        return None
    records = result.data if isinstance(result.data, list) else [result.data]
    print(f"{what}: {len(records)} record(s)")
    for record in records:
        text = line(record) if line else " ".join(str(record).split())
        print("  " + (text if len(text) <= 160 else text[:159] + "…"))
    return result.data


def limit_order(side, quantity: int, price: str, user_def: str) -> Order:
    return Order(buy_sell=side, symbol=SYMBOL, price=price, quantity=quantity, market_type=MarketType.Common,
                 price_type=PriceType.Limit, time_in_force=TimeInForce.ROD, order_type=OrderType.Stock,
                 user_def=user_def)


def trading_day(gateway: Gateway, certificate: str) -> None:
    sdk = CoreSDK(url=gateway.url)
    callbacks = Callbacks()

    section("callbacks")
    sdk.set_on_event(callbacks.on_event)
    sdk.set_on_order(callbacks.on_order)
    sdk.set_on_order_changed(callbacks.on_order_changed)
    sdk.set_on_filled(callbacks.on_filled)
    print("registered: on_event, on_order, on_order_changed, on_filled")

    section("log in")
    login = sdk.login(PERSONAL_ID, PASSWORD, certificate, CERT_PASS)
    if not login.is_success:
        sys.exit(f"login failed: {login.message}")
    for a in login.data:
        print(f"account {a.branch_no}-{a.account}: {a.name}, {a.account_type}")
    callbacks.show("on_event: 200")
    account = login.data[0]
    stock, accounting = sdk.stock, sdk.accounting

    section(f"place a limit order: buy {SYMBOL}, 2000 shares at 66")
    placed = show("place_order", stock.place_order(account, limit_order(BSAction.Buy, 2000, "66", "morning")),
                  order_line)
    callbacks.show("on_order:")
    if placed is None:
        return

    section("change its price to 65.5")
    changed = show("modify_price", stock.modify_price(account, stock.make_modify_price_obj(placed, "65.5")),
                   order_line)
    callbacks.show("on_order_changed:")

    section("reduce its quantity to 1000")
    changed = show("modify_quantity",
                   stock.modify_quantity(account, stock.make_modify_quantity_obj(changed or placed, 1000)), order_line)
    callbacks.show("on_order_changed:")

    section("cancel it")
    show("cancel_order", stock.cancel_order(account, changed or placed), order_line)
    callbacks.show("on_order_changed:")

    section("place a batch of three")
    batch = [limit_order(BSAction.Buy, 1000, "66", "batch 1"), limit_order(BSAction.Buy, 2000, "65.5", "batch 2"),
             limit_order(BSAction.Sell, 1000, "67", "batch 3")]
    orders = show("batch_place_order", stock.batch_place_order(account, batch), order_line) or []
    callbacks.show(*["on_order:"] * len(orders))
    batches = show("batch_order_lists", stock.batch_order_lists(account),
                   lambda b: f"batch {b.batch_seq_no} of {b.date}, function {b.function_type}")
    if batches:
        show("batch_order_detail", stock.batch_order_detail(account, batches[-1]), order_line)

    if orders:
        section(f"the exchange fills order {orders[0].order_no}")
        gateway.book.fill(orders[0].seq_no)
        callbacks.show("on_filled:")

    section("the day's orders and fills")
    show("get_order_results", stock.get_order_results(account), order_line)
    show("get_order_results_detail", stock.get_order_results_detail(account),
         lambda o: f"{order_line(o)}, {len(o.details or [])} change(s)")
    show("filled_history", stock.filled_history(account),
         lambda f: f"order {f.order_no} {name(f.buy_sell)} {f.stock_no} {f.filled_qty} @ {f.filled_price}")

    section("account")
    show("inventories", accounting.inventories(account),
         lambda i: f"{i.stock_no} {name(i.order_type)}: yesterday {i.lastday_qty}, today {i.today_qty}, "
                   f"tradable {i.tradable_qty}")
    show("unrealized_gains_and_loses", accounting.unrealized_gains_and_loses(account),
         lambda u: f"{u.stock_no} {name(u.buy_sell)} {u.tradable_qty} at cost {u.cost_price}: "
                   f"profit {u.unrealized_profit}, loss {u.unrealized_loss}")
    show("realized_gains_and_loses", accounting.realized_gains_and_loses(account),
         lambda r: f"{r.stock_no} {name(r.buy_sell)} {r.filled_qty} @ {r.filled_price}: "
                   f"profit {r.realized_profit}, loss {r.realized_loss}")
    show("realized_gains_and_loses_summary", accounting.realized_gains_and_loses_summary(account),
         lambda r: f"{r.stock_no} {r.start_date}-{r.end_date}: {r.realized_profit_and_loss}")
    show("query_settlement", accounting.query_settlement(account, "0d"),
         lambda s: "; ".join(f"{d.date} settles {d.settlement_date}: {d.total_settlement_amount} "
                             f"(bought {d.buy_value}, fees {d.total_fee})" for d in s.details))
    show("bank_remain", accounting.bank_remain(account),
         lambda b: f"{b.currency} balance {b.balance}, available {b.available_balance}")
    show("margin_quota", stock.margin_quota(account, SYMBOL),
         lambda q: f"{q.stock_no}: margin {q.margin_tradable_quota}/{q.margin_orig_quota}, "
                   f"short sale {q.shortsell_tradable_quota}/{q.shortsell_orig_quota}")
    show("daytrade_and_stock_info", stock.daytrade_and_stock_info(account, SYMBOL),
         lambda d: f"{d.stock_no}: day trade {d.daytrade_tradable_quota}/{d.daytrade_orig_quota}")

    section("log out")
    print(f"logout: {sdk.logout()}")
    callbacks.show("on_event: 302")


def main() -> None:
    print(f"_tavik_oxa {_tavik_oxa.version()}; log files under {os.path.join(os.getcwd(), 'log')}")
    with tempfile.TemporaryDirectory(prefix="tavik-demo-") as folder, Gateway(tls=True) as gateway:
        apply(gateway, "demo")
        os.environ["SSL_CERT_FILE"] = gateway.ca_pem_path  # trust the test gateway's certificate authority
        certificate = os.path.join(folder, "customer.p12")
        write_customer_p12(certificate, PERSONAL_ID, CERT_PASS)
        print(f"test gateway at {gateway.url}")
        trading_day(gateway, certificate)


if __name__ == "__main__":
    main()
