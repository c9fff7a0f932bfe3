"""FutOptOrderResult with its FutOptOrderDetail entries, and FutOptFilledData, on records read from
futures/options notice bodies by the core's readers. No callback hands them to Python, so the
test-only module reads them."""
import pytest

from _tavik_oxa import BSAction, CallPut, TimeInForce
from records import (body, check_class, check_no_deletion, check_read_only, check_refcounts_stay, check_refused,
                     read_everything, values)

ORDER_NOTICE = {
    "XBFTXSTTS": {"XBFTXSTTS": [
        {"tttp": 50, "tttm": "093001", "ttov": 3, "ttva": 2, "ttor": 3000.0, "ttra": 4000.0, "ttck": "9090"},
        {"tttp": 30, "tttm": "093500", "ttov": 2, "ttva": 1, "ttor": 1000, "ttra": 2000},
    ]},
    "_oxtp": 10, "asty": 2, "capu": 1, "clor": "my-tag", "comm": "X0001", "comp": 6460, "curr": "NTD",
    "date": "20241218", "domn": 2, "exdt": 202412, "lino": 2, "losh": 1, "mark": "TAIFEX", "seed": 202501,
    "secp": 2, "sels": 2, "sesp": 180000, "sess": 0, "sesy": "TXO18000A5", "sett": "9876543", "stpr": 175000,
    "symb": "TXO17500L4", "ttck": "0000", "ttec": "tt error", "tten": "新單", "ttor": 55.5, "ttov": 3,
    "ttpt": 0, "ttst": 24, "tttm": "093501", "txcn": 20, "txec": "tx error", "txem": 12.5, "txex": 1,
    "txpr": 55.5, "txpt": 0, "txse": "S0001", "txsh": 3, "txst": 10, "txtm": "093000", "txtr": 0, "txun": 1,
    "txvp": 56.0, "txvs": 2,
}
BARE_ORDER_NOTICE = {"comp": 6460, "date": "20241218", "domn": 2, "lino": 1, "sett": "9876543", "txse": "S0001"}

ORDER_ATTRIBUTES = [
    "function_type", "date", "seq_no", "branch_no", "account", "order_no", "asset_type", "market", "market_type",
    "symbol", "unit", "currency", "expiry_date", "strike_price", "call_put", "buy_sell", "symbol_leg2",
    "expiry_date_leg2", "strike_price_leg2", "call_put_leg2", "buy_sell_leg2", "price_type", "price", "after_price",
    "lot", "after_lot", "time_in_force", "order_type", "status", "is_pre_order", "after_price_type", "filled_lot",
    "filled_money", "before_lot", "before_price", "user_def", "last_time", "details", "error_message",
]
ORDER_DOCS = {
    "date": "日期 v", "branch_no": "帳號", "account": "帳號", "order_no": "委託書號 v", "asset_type": "資產類別",
    "market": "市場 v", "market_type": "市場", "symbol": "商品代碼 v", "unit": "交易單位", "currency": "幣別",
    "expiry_date": "到期日", "strike_price": "履約價", "buy_sell": "買賣別  v", "symbol_leg2": "商品代碼2",
    "expiry_date_leg2": "到期月份2", "strike_price_leg2": "履約價2", "call_put_leg2": "買賣權2", "buy_sell_leg2": "買賣別2",
    "price": "價格 v", "after_price": "有效價格", "after_lot": "有效股數", "time_in_force": "條件別 v",
    "order_type": "交易別", "status": "狀態", "is_pre_order": "是否預約單", "after_price_type": "異動後委託價格別",
    "filled_lot": "成交股/口數 v", "filled_money": "成交價金", "before_lot": "原始有效股數", "before_price": "原始有效價格",
    "last_time": "異動時間",
}

ORDER_TEXT = """FutOptOrderResult {
    function_type: 10,
    date: "20241218",
    seq_no: "S0001",
    branch_no: "6460",
    account: "9876543",
    order_no: "X0001",
    asset_type: 2,
    market: "TAIFEX",
    market_type: Option,
    symbol: "TXO17500L4",
    unit: 1,
    currency: "NTD",
    expiry_date: "202412",
    strike_price: 17500,
    call_put: Call,
    buy_sell: Buy,
    symbol_leg2: "TXO18000A5",
    expiry_date_leg2: "202501",
    strike_price_leg2: 18000,
    call_put_leg2: Put,
    buy_sell_leg2: Sell,
    price_type: Limit,
    price: 55.5,
    after_price: 56,
    lot: 3,
    after_lot: 2,
    time_in_force: IOC,
    order_type: New,
    status: 4,
    is_pre_order: false,
    after_price_type: Limit,
    filled_lot: 1,
    filled_money: 12.5,
    before_lot: 3,
    before_price: 55.5,
    user_def: "my-tag",
    last_time: "093501",
    details: [
        FutOptOrderDetail {
            function_type: 50,
            modified_time: "093001",
            before_lot: 3,
            after_lot: 2,
            before_price: 1000,
            after_price: 2000,
            filled_money: 4000,
            error_message: "交易所穩定價格機制啟動，剩餘口數已取消",
        },
        FutOptOrderDetail {
            function_type: 30,
            modified_time: "093500",
            before_lot: 2,
            after_lot: 1,
            before_price: 1000,
            after_price: 2000,
            filled_money: None,
            error_message: None,
        },
    ],
    error_message: "tx error",
}"""

FILL_NOTICE = {
    "agpr": 55.25, "agsh": 2, "capu": 2, "clor": "tag", "comm": "X0001", "comp": 6460, "date": "20241218",
    "domn": 2, "exdt": 202412, "fxpr": 55.5, "fxse": "F0001", "fxtm": "093001123", "losh": 2, "secp": None,
    "seed": 202501, "sels": 1, "sesp": None, "sesy": "TXO18000A5", "sett": "9876543", "stpr": 175000,
    "symb": "TXO17500X4", "ttck": "0000", "txen": "成交", "txse": "S0001", "txtr": 1,
}

FILL_TEXT = """FutOptFilledData {
    date: "20241218",
    branch_no: "6460",
    account: "9876543",
    order_no: "X0001",
    symbol: "TXO17500X4",
    buy_sell: Sell,
    order_type: Close,
    seq_no: "S0001",
    user_def: "tag",
    filled_no: "F0001",
    filled_avg_price: 55.25,
    filled_lot: 2,
    filled_price: 55.5,
    filled_time: "093001123",
    expiry_date: "202412",
    strike_price: 17500,
    call_put: Put,
    symbol_leg2: "TXO18000A5",
    expiry_date_leg2: "202501",
    strike_price_leg2: None,
    call_put_leg2: None,
    buy_sell_leg2: Buy,
}"""


@pytest.fixture
def replies(probe):
    return probe.FutOptReplies


@pytest.fixture
def order(replies):
    return replies.futopt_order(body(ORDER_NOTICE))


@pytest.fixture
def fill(replies):
    return replies.futopt_fill(body(FILL_NOTICE))


def test_order_class_and_text(order):
    check_class(order, "FutOptOrderResult", ORDER_ATTRIBUTES, ORDER_DOCS)
    check_class(order.details[0], "FutOptOrderDetail", [
        "function_type", "modified_time", "before_lot", "after_lot", "before_price", "after_price", "filled_money",
        "error_message"], own_text=False)
    check_read_only(order.details[0])
    check_no_deletion(order)
    assert str(order) == repr(order) == ORDER_TEXT


def test_a_bare_order_notice(replies):
    bare = replies.futopt_order(body(BARE_ORDER_NOTICE))
    v = values(bare)
    always = ["date", "seq_no", "branch_no", "account", "market_type", "is_pre_order", "last_time"]
    assert [name for name in ORDER_ATTRIBUTES if name not in always and v[name] is not None] == []
    assert "    details: None,\n" in str(bare)


def test_fill_class_and_text(fill, replies):
    check_class(fill, "FutOptFilledData", [
        "date", "branch_no", "account", "order_no", "symbol", "buy_sell", "order_type", "seq_no", "user_def",
        "filled_no", "filled_avg_price", "filled_lot", "filled_price", "filled_time", "expiry_date", "strike_price",
        "call_put", "symbol_leg2", "expiry_date_leg2", "strike_price_leg2", "call_put_leg2", "buy_sell_leg2"],
        {"expiry_date": "到期日", "strike_price": "履約價", "symbol_leg2": "商品代碼2", "expiry_date_leg2": "到期月份2",
         "strike_price_leg2": "履約價2", "call_put_leg2": "買賣權2", "buy_sell_leg2": "買賣別2"})
    check_read_only(fill)
    assert str(fill) == repr(fill) == FILL_TEXT
    whole = replies.futopt_fill(body(FILL_NOTICE | {"fxpr": 3, "agpr": 1e16}))
    assert "    filled_price: 3.0,\n" in str(whole) and "    filled_avg_price: 1e16,\n" in str(whole)


def enum_class(order, name):
    return type(getattr(order, name))


@pytest.mark.parametrize("name, make, shown", [
    ("function_type", lambda o: None, "None"),
    ("symbol", lambda o: None, "None"),
    ("lot", lambda o: 2 ** 40, "1099511627776"),
    ("after_lot", lambda o: -(2 ** 31), "-2147483648"),
    ("strike_price", lambda o: 3, "3"),
    ("call_put", lambda o: CallPut.Put, "Put"),
    ("market_type", lambda o: enum_class(o, "market_type").Future, "Future"),
    ("price_type", lambda o: enum_class(o, "price_type").RangeMarket, "RangeMarket"),
    ("order_type", lambda o: None, "None"),
    ("time_in_force", lambda o: TimeInForce.FOK, "FOK"),
    ("is_pre_order", lambda o: True, "true"),
    ("details", lambda o: [], "[]"),
    ("details", lambda o: (), "[]"),
    ("details", lambda o: None, "None"),
    ("user_def", lambda o: "\x07", '"\\u{7}"'),
])
def test_order_assignments(order, name, make, shown):
    value = make(order)
    setattr(order, name, value)
    assert getattr(order, name) == (list(value) if isinstance(value, tuple) else value)
    assert f"\n    {name}: {shown},\n" in str(order)


def test_an_assigned_float_reads_as_a_float(order):
    order.strike_price = 3
    assert type(order.strike_price) is float
    order.call_put = CallPut.Put
    assert order.call_put == CallPut.Put and order.call_put is not order.call_put


@pytest.mark.parametrize("name, value, error, message", [
    ("date", None, TypeError, "'NoneType' object cannot be converted to 'str'"),
    ("seq_no", None, TypeError, "'NoneType' object cannot be converted to 'str'"),
    ("last_time", None, TypeError, "'NoneType' object cannot be converted to 'str'"),
    ("market_type", None, TypeError, "'NoneType' object cannot be converted to 'FutOptMarketType'"),
    ("is_pre_order", 1, TypeError, "'int' object cannot be converted to 'bool'"),
    ("is_pre_order", None, TypeError, "'NoneType' object cannot be converted to 'bool'"),
    ("after_lot", 2 ** 31, OverflowError, None),
    ("filled_lot", 2 ** 31, OverflowError, None),
    ("lot", 2 ** 63, OverflowError, None),
    ("strike_price", "3", TypeError, "must be real number, not str"),
    ("call_put", BSAction.Buy, TypeError, "'BSAction' object cannot be converted to 'CallPut'"),
    ("details", "x", TypeError, "'str' object cannot be converted to 'list'"),
    ("details", 5, TypeError, "'int' object cannot be converted to 'Sequence'"),
])
def test_refused_order_values_leave_the_record(order, name, value, error, message):
    check_refused(order, name, value, error, message)
    assert str(order) == ORDER_TEXT


def test_details_are_copied_both_ways(order):
    history = order.details
    with pytest.raises(TypeError, match="^'int' object cannot be converted to 'FutOptOrderDetail'$"):
        order.details = [history[0], 1]
    assert len(order.details) == 2
    order.details = [history[1]]
    first = order.details
    assert first[0] is not history[1] and first is not order.details
    first.append(history[0])
    assert [d.function_type for d in order.details] == [30]


def test_a_record_being_written_is_not_read(probe, order):
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        probe.FutOptReplies.while_writing(order, lambda: order.lot)
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        probe.FutOptReplies.while_writing(order, lambda: probe.FutOptReplies.while_writing(order, int))


def test_reference_counts_do_not_drift(order, fill):
    detail = order.details[0]

    def exercise():
        read_everything(order)
        read_everything(fill)
        order.details = [detail]
        order.call_put = CallPut.Call
        with pytest.raises(TypeError):
            order.details = [detail, 1]

    check_refcounts_stay(exercise, order, fill, detail, type(order), type(detail), CallPut, CallPut.Call,
                         type(order.market_type))
