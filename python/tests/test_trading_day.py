"""A trading day against the test gateway's order book: each operation's result and the callback it
causes, and the queries listing the session's own orders and fills."""
import queue

import pytest

from _tavik_oxa import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce
from test_core_sdk import CERT_PASS, PASSWORD, PERSONAL_ID, WAIT, certificate, log_folder  # noqa: F401


def limit_order(quantity=2000, price="66", symbol="2881", side=BSAction.Buy, user_def=None):
    return Order(side, symbol, quantity, MarketType.Common, PriceType.Limit, TimeInForce.ROD, OrderType.Stock, price,
                 user_def)


class Callbacks:
    """The order, change and fill callbacks, each call kept as (callback name, notice text, record)."""

    def __init__(self, sdk):
        self.calls = queue.Queue()
        for name in ("order", "order_changed", "filled"):
            getattr(sdk, f"set_on_{name}")(lambda text, record, name=name: self.calls.put((name, text, record)))

    def next(self, count=1):
        calls = [self.calls.get(timeout=WAIT) for _ in range(count)]
        return calls[0] if count == 1 else calls


@pytest.fixture
def day(trading_gateway, certificate):  # noqa: F811
    sdk = CoreSDK(url=trading_gateway.url)
    callbacks = Callbacks(sdk)
    login = sdk.login(PERSONAL_ID, PASSWORD, certificate, CERT_PASS)
    assert login.is_success, login.message
    yield sdk, sdk.stock, login.data[0], callbacks
    sdk.logout()


def ok(result):
    assert result.is_success, result.message
    return result.data


def texts(*records):
    """Records compare by identity: the same record read twice has the same text."""
    return [str(r) for r in records]


def fields(record, *names):
    return tuple(getattr(record, name) for name in names)


def test_an_order_placed_changed_and_cancelled_comes_back_in_each_reply_and_callback(day, trading_gateway):
    sdk, stock, account, callbacks = day
    placed = ok(stock.place_order(account, limit_order(user_def="morning")))
    assert fields(placed, "function_type", "status", "stock_no", "quantity", "price", "user_def") == (
        0, 10, "2881", 2000, 66.0, "morning")
    name, text, notified = callbacks.next()
    assert (name, text, texts(notified)) == ("order", "[委託成功]", texts(placed))

    steps = [
        (lambda o: stock.modify_price(account, stock.make_modify_price_obj(o, "65.5")),
         "[改價成功]", {"function_type": 15, "status": 10, "after_price": 65.5, "before_price": 66.0, "after_qty": 2000}),
        (lambda o: stock.modify_quantity(account, stock.make_modify_quantity_obj(o, 1000)),
         "[改量成功]", {"function_type": 20, "status": 10, "after_price": 65.5, "after_qty": 1000, "before_qty": 2000}),
        (lambda o: stock.cancel_order(account, o),
         "[刪單成功]", {"function_type": 30, "status": 30, "after_qty": 0, "before_qty": 1000}),
    ]
    order = placed
    for operation, text, expected in steps:
        order = ok(operation(order))
        assert fields(order, "seq_no", "order_no", "quantity", "price") == fields(placed, "seq_no", "order_no",
                                                                                 "quantity", "price")
        assert fields(order, *expected) == tuple(expected.values())
        name, notice_text, notified = callbacks.next()
        assert (name, notice_text, texts(notified)) == ("order_changed", text, texts(order))

    refused = stock.cancel_order(account, order)
    assert (refused.is_success, refused.message) == (False, "此委託已無法刪改")
    assert texts(*ok(stock.get_order_results(account))) == texts(order)
    [detailed] = ok(stock.get_order_results_detail(account))
    assert [d.function_type for d in detailed.details] == [15, 20, 30]


def test_a_batch_of_three_a_fill_and_the_queries_listing_them(day, trading_gateway):
    sdk, stock, account, callbacks = day
    batch = [limit_order(1000), limit_order(2000, "580", "2330"), limit_order(1000, "67", side=BSAction.Sell)]
    placed = ok(stock.batch_place_order(account, batch))
    assert [fields(o, "function_type", "stock_no", "quantity", "price", "status") for o in placed] == [
        (10, "2881", 1000, 66.0, 10), (10, "2330", 2000, 580.0, 10), (10, "2881", 1000, 67.0, 10)]
    assert len({o.seq_no for o in placed}) == 3
    assert sorted(c[2].seq_no for c in callbacks.next(3)) == sorted(o.seq_no for o in placed)
    [listed_batch] = ok(stock.batch_order_lists(account))
    assert texts(*ok(stock.batch_order_detail(account, listed_batch))) == texts(*placed)

    changed = ok(stock.batch_modify_price(account, [stock.make_modify_price_obj(o, "65") for o in placed[:2]]))
    assert [(o.seq_no, o.function_type, o.after_price) for o in changed] == [
        (o.seq_no, 15, 65.0) for o in placed[:2]]
    assert [c[0] for c in callbacks.next(2)] == ["order_changed"] * 2

    fill = trading_gateway.book.fill(placed[1].seq_no, 1000)
    name, text, filled = callbacks.next()
    assert (name, text) == ("filled", "[成交]")
    assert fields(filled, "seq_no", "order_no", "stock_no", "filled_qty", "filled_price", "filled_no") == (
        placed[1].seq_no, placed[1].order_no, "2330", 1000, 65.0, fill["fxse"])
    assert texts(*ok(stock.filled_history(account))) == texts(filled)
    orders = ok(stock.get_order_results(account))
    assert [(o.seq_no, o.filled_qty) for o in orders] == [(o.seq_no, q) for o, q in zip(placed, (0, 1000, 0))]

    cancelled = ok(stock.batch_cancel_order(account, orders))
    assert [(o.seq_no, o.status, o.after_qty) for o in cancelled] == [
        (placed[0].seq_no, 30, 0), (placed[1].seq_no, 30, 1000), (placed[2].seq_no, 30, 0)]
    assert [c[0] for c in callbacks.next(3)] == ["order_changed"] * 3
