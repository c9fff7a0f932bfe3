"""Stock against the test gateway: its class facts, the order operations with the frames they send
and the replies they wait for, the queries, the change objects, and that no wait stalls Python."""
import collections.abc
import datetime
import threading

import pytest

import _tavik_oxa
from _tavik_oxa import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce
from test_core_sdk import CERT_PASS, PASSWORD, PERSONAL_ID, WAIT, certificate, log_folder, logged_in, login_reply, status  # noqa: F401,E501

SIGNATURE_KEYS = ("_sigf", "_sign", "_sigs")
CLOSED = "Unable to make method calls because underlying connection is closed"
BATCH_LIMIT = ("Exceeded the maximum limit for batch orders per order. Please reduce the number of orders in the "
               "batch order. Max of 100 orders.")
# The request body of every stock operation of the first login account, before the operation's own keys.
ACCOUNT_BODY = {"_json": 1, "clerk": "32800", "comp": "6460", "domn": "1", "sbdm": "0", "sett": "28"}
PLACED = {"comp": 6460, "date": "20261212", "domn": 1, "sett": "28", "txse": "00000001", "comm": "x0001",
          "symb": "2330", "lino": 0, "txpt": 0, "txpr": 580, "txsh": 2000, "losh": 1}


def limit_order(symbol="2330", quantity=2000, user_def=None):
    return Order(BSAction.Buy, symbol, quantity, MarketType.Common, PriceType.Limit, TimeInForce.ROD, OrderType.Stock,
                 "580", user_def)


def order_reply(*records):
    """A single-order reply with the first record, or a batch reply with all of them."""
    if len(records) == 1:
        return {**status(), "XBFTXORD": records[0]}
    return {"XBFTXORDS": {"XBFTXORDS": list(records)}}


def unsigned(request):
    """The request body without its signature fields, after checking that all three are there."""
    body = dict(request.body)
    assert all(body.pop(key) for key in SIGNATURE_KEYS), request.text
    return body


def login_with_futures(sdk, gateway, certificate):
    """Logs in with a stock account "28" and a futures account "29"; returns both."""
    reply = login_reply(("28",))
    parties = reply["XPPPARTYS"]["XPPPARTYS"]
    parties.append(parties[0] | {"ptid": "29", "domn": 2})
    gateway.script_reply("AthMFAAUTHN", reply, once=True)
    gateway.script_reply("AthMFAAUTHN", reply, once=True)
    accounts = sdk.login(PERSONAL_ID, PASSWORD, certificate, CERT_PASS)
    assert [a.account_type for a in accounts.data] == ["stock", "futopt"], accounts.message
    return accounts.data


@pytest.fixture
def session(gateway, certificate):
    """A logged-in CoreSDK, its Stock, its stock account and an order it placed; records cleared."""
    sdk = CoreSDK(url=gateway.url)
    account, _ = login_with_futures(sdk, gateway, certificate)
    stock = sdk.stock
    gateway.script_reply("GetXBFTXOrd", {**status(), "XBFTXORDS": {"XBFTXORDS": [PLACED]}}, once=True)
    placed = stock.get_order_results(account).data[0]
    gateway.clear()
    return sdk, stock, account, placed


# Class facts.

METHODS = {
    "place_order": "($self, account, py_order, unblock=None)",
    "get_order_results": "($self, account)",
    "get_order_results_detail": "($self, account)",
    "cancel_order": "($self, account, order_res, unblock=None)",
    "modify_price": "($self, account, order_res, unblock=None)",
    "modify_quantity": "($self, account, order_res, unblock=None)",
    "order_history": "($self, account, start_date, end_date=None)",
    "filled_history": "($self, account, start_date=None, end_date=None)",
    "make_modify_price_obj": "($self, order, price=None, price_type=None)",
    "make_modify_quantity_obj": "($self, order, quantity)",
    "batch_place_order": "($self, account, orders)",
    "batch_modify_quantity": "($self, account, orders)",
    "batch_modify_price": "($self, account, orders)",
    "batch_cancel_order": "($self, account, orders)",
    "batch_order_lists": "($self, account)",
    "batch_order_detail": "($self, account, batch)",
    "margin_quota": "($self, account, symbol)",
    "daytrade_and_stock_info": "($self, account, symbol)",
}
FIRST_DOC_LINES = {
    "place_order": "Send in a new order",
    "get_order_results": "Get today\u2019s all orders; active, canceled, or filled.",
    "modify_quantity": "Modify order quantity",
    "batch_cancel_order": "Batch cancel  active order",
    "daytrade_and_stock_info": "Check available day trade quota and pre-collected information",
    "make_modify_quantity_obj": "Set quantity change for order",
}


def test_class_facts(gateway, certificate):
    sdk = CoreSDK(url=gateway.url)
    stock = sdk.stock
    cls = type(stock)
    assert (cls.__name__, cls.__module__, cls.__text_signature__) == ("Stock", "builtins", None)
    assert cls.__doc__ == (
        "Stock trading function\n\nFunction include : place_order() ,  modify_price(), cancel_order() \u2026etc")
    assert [name for name in vars(cls) if not name.startswith("__")] == list(METHODS)
    assert {name: getattr(cls, name).__text_signature__ for name in METHODS} == METHODS
    assert {name: getattr(cls, name).__doc__.split("\n")[0] for name in FIRST_DOC_LINES} == FIRST_DOC_LINES
    assert "\n\tArgs:\n\taccount ( Account ) : Ordering account\n" in cls.modify_quantity.__doc__
    assert repr(stock).startswith("<builtins.Stock object at 0x")
    with pytest.raises(TypeError, match="^No constructor defined$"):
        cls()
    assert not hasattr(_tavik_oxa, "Stock") and "Stock" not in _tavik_oxa.__all__
    assert sdk.stock is not sdk.stock and type(sdk.stock) is cls
    with pytest.raises(AttributeError):
        sdk.stock = stock
    # The SDK object outlives its CoreSDK while a Stock holds it.
    accounts = logged_in(sdk, gateway, certificate)
    del sdk
    gateway.script_reply("SetXBFTXOrd", order_reply(PLACED))
    result = stock.place_order(accounts.data[0], limit_order())
    assert (result.is_success, result.data.seq_no) == (True, "00000001")


# Order operations.

ORDER_KEYS = {"_oxtp": "0", "lino": "0", "losh": "1", "symb": "2330", "txcn": "0", "txpr": "580", "txpt": "0",
              "txsh": 2000, "txtr": "0"}
CHANGE_KEYS = {"asty": "1", "comm": "x0001", "date": "20261212", "symb": "2330", "txse": "00000001"}
BATCH_KEYS = {"lino": "0", "sess": "0"}

# name: (operation, method code, request keys besides the account's, whether it is a batch)
ORDER_OPERATIONS = {
    "place_order": (
        lambda s, a, p: s.place_order(a, limit_order()), "SetXBFTXOrd", ORDER_KEYS, False),
    "cancel_order": (
        lambda s, a, p: s.cancel_order(a, p), "SetXBFTXOrd", {"_oxtp": "30", **CHANGE_KEYS}, False),
    "modify_price": (
        lambda s, a, p: s.modify_price(a, s.make_modify_price_obj(p, "581.5")), "SetXBFTXOrd",
        {"_oxtp": "15", "ttpt": "0", "ttra": "581.5", **CHANGE_KEYS}, False),
    "modify_quantity": (
        lambda s, a, p: s.modify_quantity(a, s.make_modify_quantity_obj(p, 1000), unblock=False), "SetXBFTXOrd",
        {"_oxtp": "20", "ttva": 1000, **CHANGE_KEYS}, False),
    "batch_place_order": (
        lambda s, a, p: s.batch_place_order(a, [limit_order(), limit_order("2317", 1000)]), "BatXBFTXOrd",
        {"_oxtp": "10", **{f"{k}1": v for k, v in ORDER_KEYS.items() if k != "_oxtp"}, "sess1": "0",
         **{f"{k}2": v for k, v in ORDER_KEYS.items() if k != "_oxtp"}, "sess2": "0", "symb2": "2317",
         "txsh2": 1000}, True),
    "batch_modify_quantity": (
        lambda s, a, p: s.batch_modify_quantity(a, (s.make_modify_quantity_obj(p, 1000),)), "BatXBFTXOrd",
        {"_oxtp": "20", **BATCH_KEYS, "ttva1": 1000, "txse1": "00000001"}, True),
    "batch_modify_price": (
        lambda s, a, p: s.batch_modify_price(a, [s.make_modify_price_obj(p, price_type=PriceType.LimitUp)]),
        "BatXBFTXOrd", {"_oxtp": "15", **BATCH_KEYS, "ttpt1": "1", "txse1": "00000001"}, True),
    "batch_cancel_order": (
        lambda s, a, p: s.batch_cancel_order(a, [p, p]), "BatXBFTXOrd",
        {"_oxtp": "30", **BATCH_KEYS, "txse1": "00000001", "txse2": "00000001"}, True),
}


@pytest.mark.parametrize("name", ORDER_OPERATIONS)
def test_order_operation_sends_its_signed_frame_and_returns_the_reply(session, gateway, name):
    sdk, stock, account, placed = session
    operation, oprn, keys, batch = ORDER_OPERATIONS[name]
    records = [PLACED | {"txse": "00000007"}, PLACED | {"txse": "00000008"}]
    gateway.script_reply(oprn, order_reply(*records) if batch else order_reply(records[0]))
    result = operation(stock, account, placed)
    assert (result.is_success, result.message) == (True, None), result.message
    if batch:
        assert [type(r).__name__ for r in result.data] == ["OrderResult"] * 2
        assert [r.seq_no for r in result.data] == ["00000007", "00000008"]
    else:
        assert (type(result.data).__name__, result.data.seq_no) == ("OrderResult", "00000007")
    request = gateway.wait_for_request(oprn)
    assert request.header["_intf"] == "ICPXBF"
    assert list(request.body) == sorted(request.body, key=str.encode)
    assert unsigned(request) == {**ACCOUNT_BODY, **keys}
    assert len(gateway.requests) == 1


@pytest.mark.parametrize("name", ORDER_OPERATIONS)
def test_order_operation_failures_come_back_as_results(session, gateway, certificate, name):
    """Refused by the gateway (a single order's status; a batch reply without its list), then before
    any request: a futures account, and a call after logout."""
    sdk, stock, account, placed = session
    operation, oprn, _, batch = ORDER_OPERATIONS[name]
    gateway.script_reply(oprn, status() if batch else status(1, "委託價格超過漲停價"))
    refused = operation(stock, account, placed)
    assert (refused.is_success, refused.message, refused.data) == (False, "查無資料" if batch else "委託價格超過漲停價", None)
    gateway.clear()
    _, futures = login_with_futures(sdk, gateway, certificate)
    gateway.clear()
    wrong_type = operation(stock, futures, placed)
    sdk.logout()
    after = operation(stock, account, placed)
    assert [(r.is_success, r.message, r.data) for r in (wrong_type, after)] == [
        (False, "帳號類別錯誤", None), (False, "Not Login Error", None)]
    assert gateway.requests == []


@pytest.mark.parametrize("name, reply", [
    ("place_order", {**status(), "XBFTXORD": 5}),
    ("batch_cancel_order", order_reply(PLACED, PLACED | {"txse": None})),
], ids=["order record", "list entry"])
def test_unreadable_replies_are_failed_results(session, gateway, name, reply):
    sdk, stock, account, placed = session
    operation, oprn, _, _ = ORDER_OPERATIONS[name]
    gateway.script_reply(oprn, reply)
    result = operation(stock, account, placed)
    assert (result.is_success, result.data) == (False, None)
    assert result.message.startswith("回傳格式解析失敗, 原因 "), result.message


def test_local_refusals_send_nothing(session, gateway):
    sdk, stock, account, placed = session
    zero = Order(BSAction.Buy, "2330", 0, MarketType.Common, PriceType.Limit, TimeInForce.ROD, OrderType.Stock, "580")
    cases = [
        (stock.place_order(account, zero), "Quantity must >= 1, input is 0"),
        (stock.batch_place_order(account, [limit_order()] * 101), BATCH_LIMIT),
        (stock.batch_cancel_order(account, [placed] * 101), BATCH_LIMIT),
    ]
    placed.stock_no = None
    cases.append((stock.cancel_order(account, placed), "此單無法進行刪改，請使用委託查詢此單狀態"))
    for result, message in cases:
        assert (result.is_success, result.data) == (False, None)
        assert result.message.endswith(message), result.message
    assert gateway.requests == []


class UntouchedEntries(collections.abc.Sequence):
    """A sequence of `length` entries (or one claiming `length` and yielding `yields`) that
    counts every entry taken from it."""

    def __init__(self, entry, length, yields=None):
        self.entry, self.length, self.yields, self.taken = entry, length, length if yields is None else yields, 0

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        if index >= self.yields:
            raise IndexError(index)
        self.taken += 1
        return self.entry


BATCHES = {
    "batch_place_order": lambda stock, placed: limit_order(),
    "batch_modify_quantity": lambda stock, placed: stock.make_modify_quantity_obj(placed, 1000),
    "batch_modify_price": lambda stock, placed: stock.make_modify_price_obj(placed, "581"),
    "batch_cancel_order": lambda stock, placed: placed,
}


@pytest.mark.parametrize("name", BATCHES)
def test_an_over_long_batch_is_refused_before_any_entry_is_converted(session, gateway, name):
    sdk, stock, account, placed = session
    operation = getattr(stock, name)
    entry = BATCHES[name](stock, placed)
    million = UntouchedEntries(entry, 10**6)
    # Claims 5 entries and yields 200: refused once the 101st comes, the rest never taken.
    understated = UntouchedEntries(entry, 5, yields=200)
    for entries in (million, [entry] * 10**6, tuple([entry] * 101), understated):
        result = operation(account, entries)
        assert (result.is_success, result.message, result.data) == (False, BATCH_LIMIT, None)
    assert million.taken == 0
    assert understated.taken == 101
    # An entry that cannot be converted is not looked at either.
    assert operation(account, [entry] * 100 + [5]).message == BATCH_LIMIT
    with pytest.raises(TypeError, match="^argument 'orders': 'int' object cannot be converted"):
        operation(account, [entry] * 99 + [5])
    assert gateway.requests == []


@pytest.mark.parametrize(
    "kwargs, marker", [({}, None), ({"unblock": None}, None), ({"unblock": False}, None), ({"unblock": True}, 2)],
    ids=["absent", "None", "False", "True"])
def test_unblock_asks_for_the_asynchronous_mode(session, gateway, kwargs, marker):
    sdk, stock, account, placed = session
    gateway.script_reply("SetXBFTXOrd", order_reply(PLACED))
    assert stock.place_order(account, limit_order(), **kwargs).is_success
    assert gateway.wait_for_request("SetXBFTXOrd").body.get("_asyn") == marker


# Argument errors: each raises before anything is sent.

ARGUMENT_ERRORS = [
    (lambda s, a, p: s.place_order(a), "Stock.place_order() missing 1 required positional argument: 'py_order'"),
    (lambda s, a, p: s.place_order(a, limit_order(), None, 1),
     "Stock.place_order() takes from 2 to 3 positional arguments but 4 were given"),
    (lambda s, a, p: s.cancel_order(a, order=p), "Stock.cancel_order() got an unexpected keyword argument 'order'"),
    (lambda s, a, p: s.batch_cancel_order(a, [p], orders=[p]),
     "Stock.batch_cancel_order() got multiple values for argument 'orders'"),
    (lambda s, a, p: s.batch_order_lists(a, 1), "Stock.batch_order_lists() takes 1 positional arguments but 2 were given"),
    (lambda s, a, p: s.order_history(a), "Stock.order_history() missing 1 required positional argument: 'start_date'"),
    (lambda s, a, p: s.place_order(a, limit_order(), 1), "argument 'unblock': 'int' object cannot be converted to 'bool'"),
    (lambda s, a, p: s.place_order({}, limit_order()), "argument 'account': 'dict' object cannot be converted to 'Account'"),
    (lambda s, a, p: s.place_order(a, {}), "argument 'py_order': 'dict' object cannot be converted to 'Order'"),
    (lambda s, a, p: s.modify_price(a, p), "argument 'order_res': 'OrderResult' object cannot be converted to 'ModifyPrice'"),
    (lambda s, a, p: s.batch_place_order(a, "orders"), "argument 'orders': 'str' object cannot be converted to 'list'"),
    (lambda s, a, p: s.batch_place_order(a, 5), "argument 'orders': 'int' object cannot be converted to 'Sequence'"),
    (lambda s, a, p: s.batch_place_order(a, [limit_order(), limit_order(), s.make_modify_price_obj(p, "1")]),
     "argument 'orders': 'ModifyPrice' object cannot be converted to 'Order'"),
    (lambda s, a, p: s.batch_modify_quantity(a, [s.make_modify_price_obj(p, "1")]),
     "argument 'orders': 'ModifyPrice' object cannot be converted to 'ModifyQuantity'"),
    (lambda s, a, p: s.order_history(a, 20240308), "argument 'start_date': 'int' object cannot be converted to 'str'"),
    (lambda s, a, p: s.batch_order_detail(a, [p]), "argument 'batch': 'list' object cannot be converted to 'BatchResult'"),
    (lambda s, a, p: s.margin_quota(a, 2330), "argument 'symbol': 'int' object cannot be converted to 'str'"),
    (lambda s, a, p: s.make_modify_price_obj(p, price_type="Limit"),
     "argument 'price_type': 'str' object cannot be converted to 'PriceType'"),
    (lambda s, a, p: s.make_modify_price_obj(s.make_modify_price_obj(p, "1")),
     "argument 'order': 'ModifyPrice' object cannot be converted to 'OrderResult'"),
    (lambda s, a, p: s.make_modify_quantity_obj(p, "1000"),
     "argument 'quantity': 'str' object cannot be interpreted as an integer"),
]


@pytest.mark.parametrize("call, text", ARGUMENT_ERRORS)
def test_argument_errors(session, gateway, call, text):
    sdk, stock, account, placed = session
    with pytest.raises(TypeError) as raised:
        call(stock, account, placed)
    assert str(raised.value) == text
    assert gateway.requests == []


# Queries.

BATCH = {"_oxtp": 0, "date": "20261212", "comp": 6460, "sett": "28", "txse": "0042"}
FILL = {"date": "20261212", "comp": 6460, "sett": "28", "comm": "x0001", "symb": "2330", "losh": 1, "txtr": 0,
        "fxse": "00012", "agpr": 580, "agsh": 1000, "fxpr": 580, "fxtm": "090130123"}


def gauges(*records):
    return {**status(), "XBIFSINSS": {"XBIFSINSS": [{"XPIGAUGES": {"XPIGAUGES": list(records)}}]}}


def orders_reply(*records):
    return {**status(), "XBFTXORDS": {"XBFTXORDS": list(records)}}


# name: (query, method code, reply, request keys besides the account's (None: not checked), the data's shape)
QUERIES = {
    "get_order_results": (lambda s, a: s.get_order_results(a), "GetXBFTXOrd", orders_reply(PLACED), None,
                          ["OrderResult"]),
    "get_order_results_detail": (lambda s, a: s.get_order_results_detail(a), "GetXBFTXOrd", orders_reply(), None,
                                 []),
    "order_history": (lambda s, a: s.order_history(a, "20261201"), "GetXBFTXOrd", orders_reply(PLACED, PLACED),
                      {"_verb": 1, "_zero": 0, "date": "20261201"}, ["OrderResult", "OrderResult"]),
    "order_history to a date": (lambda s, a: s.order_history(a, "20261201", end_date="20261211"), "GetXBFTXOrd",
                                orders_reply(), {"_verb": 1, "_zero": 0, "date": "20261201", "date1": "20261211"},
                                []),
    "filled_history": (lambda s, a: s.filled_history(a, "20261201", None), "GetXBFTXFIL",
                       {**status(), "XBFTXFILS": {"XBFTXFILS": [FILL]}}, {"_zero": 0, "date": "20261201"},
                       ["FilledData"]),
    "filled_history from today": (lambda s, a: s.filled_history(a), "GetXBFTXFIL",
                                  {**status(), "XBFTXFILS": {"XBFTXFILS": []}},
                                  {"_zero": 0, "date": datetime.date.today().strftime("%Y%m%d")}, []),
    "batch_order_lists": (lambda s, a: s.batch_order_lists(a), "BatXBFTXOrd", orders_reply(BATCH), None,
                          ["BatchResult"]),
    "margin_quota": (lambda s, a: s.margin_quota(a, "2330"), "RepXBIFSINS", gauges({"ggno": 3, "symb": "2330",
                     "ggdd": "20261212", "ggso": 1000}), {"_mref": "2", "lino": "0", "mark": "TAIEX", "symb": "2330"},
                     "MarginShortQuota"),
    "daytrade_and_stock_info": (lambda s, a: s.daytrade_and_stock_info(a, "2330"), "RepXBIFSINS",
                                gauges({"ggno": 1, "symb": "2330", "ggdd": "20261212", "ggif": 0}), None,
                                "DayTradeStockInfo"),
}


def shape(data):
    return [type(d).__name__ for d in data] if isinstance(data, list) else type(data).__name__


@pytest.mark.parametrize("name", QUERIES)
def test_query_results(session, gateway, name):
    sdk, stock, account, placed = session
    query, oprn, reply, keys, expected = QUERIES[name]
    gateway.script_reply(oprn, reply)
    result = query(stock, account)
    assert (result.is_success, result.message, shape(result.data)) == (True, None, expected)
    if keys is not None:
        assert gateway.wait_for_request(oprn).body == {**ACCOUNT_BODY, **keys}
    # A refusal, a futures account and a call after logout come back as failed results.
    gateway.script_reply(oprn, status(1, "系統忙碌"))
    refused = query(stock, account)
    assert (refused.is_success, refused.message, refused.data) == (False, "系統忙碌", None)
    sdk.logout()
    after = query(stock, account)
    assert (after.is_success, after.message, after.data) == (False, "Not Login Error", None)


def test_batch_order_detail_takes_a_batch_from_the_list(session, gateway):
    sdk, stock, account, placed = session
    gateway.script_reply("BatXBFTXOrd", orders_reply(BATCH), once=True)
    batch = stock.batch_order_lists(account).data[0]
    gateway.script_reply("BatXBFTXOrd", orders_reply(PLACED), once=True)
    detail = stock.batch_order_detail(account, batch=batch)
    assert (detail.is_success, shape(detail.data)) == (True, ["OrderResult"])
    assert gateway.wait_for_request("BatXBFTXOrd", nth=2).body == {
        **ACCOUNT_BODY, "_oxtp": "100", "date": "20261212", "txse": "0042"}


def test_a_quota_query_without_its_record_fails(session, gateway):
    sdk, stock, account, placed = session
    result = stock.margin_quota(account, "2330")  # the gateway's default reply holds no record
    assert (result.is_success, result.message, result.data) == (False, "查無資料", None)


# Change objects.

def test_change_objects(session):
    sdk, stock, account, placed = session
    cases = [
        (stock.make_modify_price_obj(placed, "41.1"), ("41.1", PriceType.Limit)),
        (stock.make_modify_price_obj(placed, price_type=PriceType.Market), (None, PriceType.Market)),
        (stock.make_modify_price_obj(placed), (None, None)),
    ]
    for change, (price, price_type) in cases:
        assert type(change).__name__ == "ModifyPrice"
        assert (change.new_price, change.new_price_type, change.txse, change.order_no, change.asty, change.stock_no) == (
            price, price_type, "00000001", "x0001", "1", "2330")
    quantity = stock.make_modify_quantity_obj(placed, 1000)
    assert (type(quantity).__name__, quantity.new_quantity, quantity.asty) == ("ModifyQuantity", 1000, "1")
    # The change is a copy: changing it leaves the order result as it was, and the other way round.
    quantity.new_quantity = 3000
    placed.stock_no = "1101"
    assert (quantity.stock_no, placed.stock_no) == ("2330", "1101")


@pytest.mark.parametrize("field, builders", [("stock_no", ["price", "quantity"]), ("price_type", ["price"])])
def test_change_objects_need_the_orders_fields(session, field, builders):
    sdk, stock, account, placed = session
    setattr(placed, field, None)
    build = {"price": lambda: stock.make_modify_price_obj(placed, "41"),
             "quantity": lambda: stock.make_modify_quantity_obj(placed, 1000)}
    for name, make in build.items():
        if name in builders:
            with pytest.raises(ValueError, match="^此單無法進行刪改，請使用委託查詢此單狀態$"):
                make()
        else:
            make()


def test_change_objects_need_no_connection(session, gateway):
    sdk, stock, account, placed = session
    gateway.close_connection(1000, "bye")
    gateway.wait_for_disconnect()
    assert stock.make_modify_quantity_obj(placed, 2000).new_quantity == 2000


# Waiting: blocking on the reply, with neither lock held.

def in_thread(call):
    """Runs call() in a daemon thread; returns the thread and the list that gets its result."""
    results = []
    thread = threading.Thread(target=lambda: results.append(call()), daemon=True)
    thread.start()
    return thread, results


def test_an_unanswered_order_ends_when_the_connection_closes(session, gateway):
    sdk, stock, account, placed = session
    gateway.script_reply("SetXBFTXOrd", None)
    thread, results = in_thread(lambda: stock.place_order(account, limit_order()))
    gateway.wait_for_request("SetXBFTXOrd")
    gateway.close_connection(1000, "bye")
    thread.join(WAIT)
    # The order went out: the gateway may have booked it.
    sent = CLOSED + "; the order was sent, check get_order_results"
    assert [(r.is_success, r.message, r.data) for r in results] == [(False, sent, None)]


def test_notices_of_an_order_arrive_while_it_waits(session, gateway):
    """The order's notice is pushed and delivered while the reply is held back: the callback runs,
    and this thread runs Python, before place_order returns."""
    sdk, stock, account, placed = session
    delivered = threading.Event()
    notices = []
    sdk.set_on_order(lambda text, order: (notices.append((text, order.seq_no)), delivered.set()))
    gateway.script_reply("SetXBFTXOrd", None)
    thread, results = in_thread(lambda: stock.place_order(account, limit_order()))
    request = gateway.wait_for_request("SetXBFTXOrd")
    gateway.push_notice("XBFTXORD", {**PLACED, "_oxtp": 10})
    assert delivered.wait(WAIT)
    assert results == [] and notices[0][1] == "00000001"
    gateway.push_reply(request.request_id, order_reply(PLACED | {"txse": "00000002"}))
    thread.join(WAIT)
    assert [(r.is_success, r.data.seq_no) for r in results] == [(True, "00000002")]


def test_other_threads_run_during_a_query(session, gateway):
    sdk, stock, account, placed = session
    gateway.script_reply("GetXBFTXOrd", None)
    thread, results = in_thread(lambda: stock.get_order_results(account))
    request = gateway.wait_for_request("GetXBFTXOrd")
    gateway.push_reply(request.request_id, orders_reply(PLACED))
    thread.join(WAIT)
    assert [shape(r.data) for r in results] == [["OrderResult"]]


def test_concurrent_orders_each_get_their_own_reply(session, gateway):
    """Eight threads wait at once; the replies come back in reverse order and none is misrouted."""
    sdk, stock, account, placed = session
    symbols = [str(1101 + i) for i in range(8)]
    gateway.script_reply("SetXBFTXOrd", lambda header, body: order_reply(PLACED | {"symb": body["symb"]}))
    gateway.set_behaviour(hold_replies=True)
    waiting = [in_thread(lambda symbol=symbol: stock.place_order(account, limit_order(symbol))) for symbol in symbols]
    gateway.wait_for_held(len(symbols))
    gateway.release_replies("reverse")
    for thread, _ in waiting:
        thread.join(WAIT)
    assert [[r.data.stock_no for r in results] for _, results in waiting] == [[symbol] for symbol in symbols]
