"""OrderResult with its OrderDetail history, BatchResult, FilledData, ModifyPrice and ModifyQuantity,
on records read from gateway-shaped replies by the core's readers."""
import pytest

from _tavik_oxa import BSAction, MarketType, OrderType, PriceType, TimeInForce
from records import (body, check_class, check_no_deletion, check_read_only, check_refcounts_stay, check_refused,
                     read_everything, values)

ORDER = {
    "_oxtp": 15, "asty": 0, "clor": "my-order", "comm": "A0001", "comp": 6460, "date": "20240102",
    "domn": 1, "lino": 0, "losh": 1, "mark": "TSE", "sess": 0, "sett": "0012345", "symb": "2330",
    "ttec": "", "ttor": 580.5, "ttov": 1000, "ttpt": 0, "ttst": 14, "tttm": "090130456", "txcn": 0,
    "txem": 579000.4, "txen": "改價成功", "txex": 1000, "txpr": 580.5, "txpt": 0, "txse": "1234567",
    "txsh": 1000, "txst": 10, "txtm": "090001123", "txtr": 0, "txun": 1000, "txvp": 579, "txvs": 1000,
    "XBFTXSTTS": {"XBFTXSTTS": [
        {"tttm": "090001123", "tttp": 0, "ttov": 0, "ttva": 1000, "ttra": 580.5},
        {"tttm": "090130456", "tttp": 15, "ttor": 580.5, "ttov": 1000, "ttra": 579, "ttva": 1000},
    ]},
}
STATUS = {"cause": "", "code": 0, "count": 1, "date": "20240102", "erro": "0", "time": "090130"}
# Only what an order record must hold.
BARE_ORDER = {"comp": 6460, "date": "20240102", "domn": 1, "sett": "0012345", "txse": "7"}

ORDER_RESULT_ATTRIBUTES = [
    "function_type", "date", "seq_no", "branch_no", "account", "order_no", "asset_type", "market", "market_type",
    "stock_no", "buy_sell", "price_type", "price", "quantity", "time_in_force", "order_type", "is_pre_order",
    "status", "after_price_type", "after_price", "unit", "after_qty", "filled_qty", "filled_money", "before_qty",
    "before_price", "user_def", "last_time", "details", "error_message",
]
ORDER_RESULT_DOCS = {
    "date": "日期 v", "branch_no": "帳號", "account": "帳號", "order_no": "委託書號 v", "asset_type": "資產類別",
    "market": "市場 v", "market_type": "市場", "stock_no": "商品代碼 v", "buy_sell": "買賣別  v", "price": "價格 v",
    "time_in_force": "條件別 v", "order_type": "交易別", "is_pre_order": "是否預約單", "status": "狀態",
    "after_price_type": "異動後委託價格別", "after_price": "有效價格", "unit": "交易單位", "after_qty": "有效股數",
    "filled_qty": "成交股/口數 v", "filled_money": "成交價金", "before_qty": "原始有效股數",
    "before_price": "原始有效價格", "last_time": "異動時間",
}

ORDER_TEXT = """OrderResult {
    function_type: 15,
    date: "20240102",
    seq_no: "1234567",
    branch_no: "6460",
    account: "0012345",
    order_no: "A0001",
    asset_type: 0,
    market: "TSE",
    market_type: Common,
    stock_no: "2330",
    buy_sell: Buy,
    price_type: Limit,
    price: 580.5,
    quantity: 1000,
    time_in_force: ROD,
    order_type: Stock,
    is_pre_order: false,
    status: 4,
    after_price_type: Limit,
    after_price: 579,
    unit: 1000,
    after_qty: 1000,
    filled_qty: 1000,
    filled_money: 579000,
    before_qty: 1000,
    before_price: 580.5,
    user_def: "my-order",
    last_time: "090130456",
    details: [
        OrderDetail {
            function_type: 0,
            modified_time: "090001123",
            before_qty: 0,
            after_qty: 1000,
            before_price: None,
            after_price: 580.5,
            filled_money: None,
        },
        OrderDetail {
            function_type: 15,
            modified_time: "090130456",
            before_qty: 1000,
            after_qty: 1000,
            before_price: 580.5,
            after_price: 579,
            filled_money: None,
        },
    ],
    error_message: "",
}"""


@pytest.fixture
def replies(probe):
    return probe.OrderReplies


@pytest.fixture
def order(replies):
    return replies.order_result(body({"TAStatus": STATUS, "XBFTXORD": ORDER}))


@pytest.fixture
def bare(replies):
    return replies.order_result(body({"XBFTXORD": BARE_ORDER}))


# OrderResult and OrderDetail.

def test_order_result_class(order):
    check_class(order, "OrderResult", ORDER_RESULT_ATTRIBUTES, ORDER_RESULT_DOCS)
    check_class(order.details[0], "OrderDetail", ["function_type", "modified_time", "before_qty", "after_qty",
                                                  "before_price", "after_price", "filled_money"], own_text=False)


def test_order_result_read_from_a_reply(order):
    assert str(order) == repr(order) == ORDER_TEXT
    assert values(order)["details"][1] == {
        "function_type": 15, "modified_time": "090130456", "before_qty": 1000, "after_qty": 1000,
        "before_price": 580.5, "after_price": 579.0, "filled_money": None}
    assert type(order.price) is float and type(order.after_price) is float and type(order.quantity) is int
    assert order.market_type == MarketType.Common and type(order.market_type) is MarketType
    assert order.market_type is not order.market_type


def test_an_order_without_its_optional_keys(bare):
    v = values(bare)
    present = {"date": "20240102", "seq_no": "7", "branch_no": "6460", "account": "0012345", "is_pre_order": False}
    assert {k: v[k] for k in present} == present
    absent = [a for a in ORDER_RESULT_ATTRIBUTES if a not in present and a not in ("market_type", "last_time")]
    assert [a for a in absent if v[a] is not None] == []
    assert "    details: None,\n" in str(bare)
    assert "    buy_sell: None,\n" in str(bare)


def test_order_results_read_as_a_list(replies):
    reply = body({"XBFTXORDS": {"XBFTXORDS": [ORDER, BARE_ORDER]}})
    first, second = replies.order_results(reply)
    assert str(first) == ORDER_TEXT
    assert second.seq_no == "7" and second.details is None


@pytest.mark.parametrize("name, value, shown", [
    ("function_type", None, "None"),
    ("date", "2024\t01", '"2024\\t01"'),
    ("order_no", None, "None"),
    ("asset_type", -(2 ** 31), "-2147483648"),
    ("market_type", MarketType.Odd, "Odd"),
    ("buy_sell", None, "None"),
    ("buy_sell", BSAction.Sell, "Sell"),
    ("price_type", PriceType.UnSupported, "UnSupported"),
    ("price", 66, "66"),
    ("price", 1e16, "10000000000000000"),
    ("quantity", 2 ** 40, "1099511627776"),
    ("time_in_force", TimeInForce.IOC, "IOC"),
    ("order_type", OrderType.DayTrade, "DayTrade"),
    ("is_pre_order", True, "true"),
    ("after_price", 0.5, "0.5"),
    ("unit", True, "1"),
    ("filled_money", -(2 ** 63), "-9223372036854775808"),
    ("user_def", '委託 "x"\u3000', '"委託 \\"x\\"\\u{3000}"'),
    ("details", [], "[]"),
    ("details", None, "None"),
    ("error_message", "a\\b\n", '"a\\\\b\\n"'),
])
def test_order_result_assignments(order, name, value, shown):
    setattr(order, name, value)
    read = getattr(order, name)
    # Numbers read back in their field's kind: an int stored in a float field reads as a float.
    expected = float(value) if name in ("price", "after_price") else int(value) if name == "unit" else value
    assert read == expected and type(read) is type(expected)
    assert f"\n    {name}: {shown},\n" in str(order)


@pytest.mark.parametrize("name, value, error, message", [
    ("date", None, TypeError, "'NoneType' object cannot be converted to 'str'"),
    ("seq_no", 7, TypeError, "'int' object cannot be converted to 'str'"),
    ("market_type", None, TypeError, "'NoneType' object cannot be converted to 'MarketType'"),
    ("market_type", 1, TypeError, "'int' object cannot be converted to 'MarketType'"),
    ("buy_sell", MarketType.Odd, TypeError, "'MarketType' object cannot be converted to 'BSAction'"),
    ("is_pre_order", 1, TypeError, "'int' object cannot be converted to 'bool'"),
    ("is_pre_order", None, TypeError, "'NoneType' object cannot be converted to 'bool'"),
    ("unit", 2 ** 31, OverflowError, None),
    ("quantity", 2 ** 63, OverflowError, None),
    ("status", 1.5, TypeError, "'float' object cannot be interpreted as an integer"),
    ("price", "66", TypeError, "must be real number, not str"),
    ("details", "x", TypeError, "'str' object cannot be converted to 'list'"),
    ("details", 5, TypeError, "'int' object cannot be converted to 'Sequence'"),
    ("details", [1], TypeError, "'int' object cannot be converted to 'OrderDetail'"),
    ("user_def", "\ud800", UnicodeEncodeError, None),
])
def test_refused_order_result_values_leave_the_record(order, name, value, error, message):
    check_refused(order, name, value, error, message)
    assert str(order) == ORDER_TEXT


def test_order_result_attributes_cannot_be_deleted(order):
    check_no_deletion(order)


def test_details_are_copies(order):
    first, second = order.details, order.details
    assert first is not second and first[0] is not second[0]
    first.append(first[0])
    del second[0]
    assert len(order.details) == 2
    order.details = first[1:2]
    assert [d.function_type for d in order.details] == [15]
    assert order.details[0] is not first[1]


def test_details_take_any_sequence_in_order(order):
    history = order.details
    order.details = tuple(reversed(history))
    assert [d.function_type for d in order.details] == [15, 0]
    with pytest.raises(TypeError, match="^'generator' object cannot be converted to 'Sequence'$"):
        order.details = (d for d in history)
    with pytest.raises(TypeError, match="^'int' object cannot be converted to 'OrderDetail'$"):
        order.details = [history[0], 1]
    assert [d.function_type for d in order.details] == [15, 0]


def test_order_detail_is_read_only(order):
    check_read_only(order.details[0])


# BatchResult.

BATCH_REPLY = body({"XBFTXORDS": {"XBFTXORDS": [
    {"_oxtp": 0, "date": "20240102", "comp": 6460, "sett": "1234567", "txse": "9"},
    {"_oxtp": 22, "date": "20240103", "comp": "x", "sett": "7", "txse": ""},
]}})


def test_batch_results(replies):
    first, second = replies.batch_results(BATCH_REPLY.replace('"x"', "6461"))
    check_class(first, "BatchResult", ["function_type", "date", "branch_no", "account", "batch_seq_no"],
                {"branch_no": "帳號", "account": "帳號"})
    check_read_only(first)
    assert str(first) == repr(first) == (
        'BatchResult {\n'
        '    function_type: 0,\n'
        '    date: "20240102",\n'
        '    branch_no: "6460",\n'
        '    account: "1234567",\n'
        '    batch_seq_no: "9",\n'
        '}')
    assert values(second) == {"function_type": 22, "date": "20240103", "branch_no": "6461", "account": "7",
                              "batch_seq_no": ""}


# FilledData.

FILL = {"date": "20240102", "comp": 6460, "sett": "0012345", "comm": "A0001", "symb": "2330", "losh": 2,
        "txtr": 0, "fxse": "00012", "agpr": 66, "agsh": 1000, "fxpr": 35.2, "fxtm": "090130123"}


def test_filled_data(replies):
    full, bare = replies.fills(body({"XBFTXFILS": {"XBFTXFILS": [
        FILL | {"txse": "1234567", "clor": "tag"}, FILL | {"agpr": 1e16, "fxpr": 1e-5}]}}))
    check_class(full, "FilledData", [
        "date", "branch_no", "account", "order_no", "stock_no", "buy_sell", "order_type", "seq_no", "filled_no",
        "filled_avg_price", "filled_qty", "filled_price", "filled_time", "user_def"])
    check_read_only(full)
    assert str(full) == repr(full) == (
        'FilledData {\n'
        '    date: "20240102",\n'
        '    branch_no: "6460",\n'
        '    account: "0012345",\n'
        '    order_no: "A0001",\n'
        '    stock_no: "2330",\n'
        '    buy_sell: Sell,\n'
        '    order_type: Stock,\n'
        '    seq_no: "1234567",\n'
        '    filled_no: "00012",\n'
        '    filled_avg_price: 66.0,\n'
        '    filled_qty: 1000,\n'
        '    filled_price: 35.2,\n'
        '    filled_time: "090130123",\n'
        '    user_def: "tag",\n'
        '}')
    assert type(full.filled_avg_price) is float and full.filled_avg_price == 66.0
    assert (bare.seq_no, bare.user_def) == (None, None)
    shown = str(bare).split("\n")
    assert {"    seq_no: None,", "    user_def: None,", "    filled_avg_price: 1e16,", "    filled_price: 1e-5,"} <= set(
        shown)


# ModifyPrice and ModifyQuantity.

MODIFY_PRICE_DOCS = {"txse": "委託單號", "order_no": "委託書號", "date": "日期", "asty": "資產類別", "stock_no": "商品代碼",
                     "new_price": "異動後有效價格", "new_price_type": "價格別異動"}


def test_modify_price(replies, order, bare):
    change = replies.modify_price(order, "65")
    check_class(change, "ModifyPrice", ["txse", "order_no", "date", "asty", "price_type", "stock_no", "new_price",
                                        "new_price_type"], MODIFY_PRICE_DOCS, own_text=False)
    assert values(change) == {"txse": "1234567", "order_no": "A0001", "date": "20240102", "asty": "1",
                              "price_type": "PriceType.Limit", "stock_no": "2330", "new_price": "65",
                              "new_price_type": "PriceType.Limit"}
    assert values(replies.modify_price(order, None, PriceType.LimitUp))["new_price_type"] == "PriceType.LimitUp"
    assert values(replies.modify_price(order))["new_price_type"] is None
    check_no_deletion(change)


def test_modify_quantity(replies, order):
    change = replies.modify_quantity(order, 2 ** 40)
    check_class(change, "ModifyQuantity", ["txse", "order_no", "date", "asty", "market_type", "stock_no",
                                           "new_quantity"],
                {k: v for k, v in MODIFY_PRICE_DOCS.items() if not k.startswith("new")} | {
                    "new_quantity": "異動後有效總量"}, own_text=False)
    assert values(change) == {"txse": "1234567", "order_no": "A0001", "date": "20240102", "asty": "1",
                              "market_type": "MarketType.Common", "stock_no": "2330", "new_quantity": 2 ** 40}
    check_no_deletion(change)


@pytest.mark.parametrize("name, value, expected", [
    ("txse", "9", "9"),
    ("new_price", None, None),
    ("new_price_type", None, None),
    ("new_price_type", PriceType.Market, "PriceType.Market"),
    ("price_type", PriceType.Reference, "PriceType.Reference"),
])
def test_modify_price_assignments(replies, order, name, value, expected):
    change = replies.modify_price(order, "65")
    setattr(change, name, value)
    assert values(change)[name] == expected


@pytest.mark.parametrize("make, name, value, error, message", [
    ("price", "price_type", None, TypeError, "'NoneType' object cannot be converted to 'PriceType'"),
    ("price", "txse", 1, TypeError, "'int' object cannot be converted to 'str'"),
    ("price", "new_price_type", BSAction.Buy, TypeError, "'BSAction' object cannot be converted to 'PriceType'"),
    ("quantity", "market_type", None, TypeError, "'NoneType' object cannot be converted to 'MarketType'"),
    ("quantity", "new_quantity", "5", TypeError, "'str' object cannot be interpreted as an integer"),
    ("quantity", "new_quantity", 2 ** 63, OverflowError, None),
    ("quantity", "new_quantity", None, TypeError, "'NoneType' object cannot be interpreted as an integer"),
])
def test_refused_change_values_leave_the_record(replies, order, make, name, value, error, message):
    change = replies.modify_price(order, "65") if make == "price" else replies.modify_quantity(order, 5)
    check_refused(change, name, value, error, message)


# By-value copies of argument records.

@pytest.mark.parametrize("kind", ["order_result", "batch_result", "modify_price", "modify_quantity"])
def test_argument_copies_are_taken_by_value(probe, replies, order, kind):
    obj = {"order_result": order, "batch_result": replies.batch_results(BATCH_REPLY.replace('"x"', "1"))[0],
           "modify_price": replies.modify_price(order, "65"),
           "modify_quantity": replies.modify_quantity(order, 5)}[kind]
    copy = getattr(probe, "copy_" + kind)(obj)
    assert type(copy) is type(obj) and copy is not obj and values(copy) == values(obj)
    if kind != "batch_result":
        obj.date = "changed"
        assert copy.date != "changed"
    with pytest.raises(TypeError) as info:
        getattr(probe, "copy_" + kind)(BSAction.Buy)
    assert str(info.value) == f"'BSAction' object cannot be converted to '{type(obj).__name__}'"


@pytest.mark.parametrize("kind", ["order_result", "modify_price", "modify_quantity"])
def test_a_record_being_written_is_neither_read_nor_copied(probe, replies, order, kind):
    obj = {"order_result": order, "modify_price": replies.modify_price(order, "65"),
           "modify_quantity": replies.modify_quantity(order, 5)}[kind]
    for action in [lambda: obj.date, lambda: getattr(probe, "copy_" + kind)(obj)]:
        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            probe.OrderReplies.while_writing(obj, action)
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        probe.OrderReplies.while_writing(obj, lambda: probe.OrderReplies.while_writing(obj, int))
    assert obj.date == "20240102"


def test_a_setter_converts_before_it_borrows(order):
    class Reading:
        def __index__(self):
            return len(order.date)

    order.unit = Reading()
    assert order.unit == 8


def test_reference_counts_do_not_drift(probe, replies, order):
    change = replies.modify_price(order, "65")
    detail = order.details[0]

    def exercise():
        read_everything(order)
        read_everything(change)
        order.details = [detail, detail]
        order.buy_sell = BSAction.Sell
        change.new_price_type = PriceType.Market
        probe.copy_order_result(order)
        with pytest.raises(TypeError):
            order.details = [detail, 1]

    check_refcounts_stay(exercise, order, change, detail, type(order), type(detail), BSAction, PriceType,
                         PriceType.Market)
