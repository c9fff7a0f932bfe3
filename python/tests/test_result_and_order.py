"""CustomReturnType, the result of every operation, and Order, the stock order a program builds."""
import json
import sys
import types

import pytest

from _tavik_oxa import BSAction, MarketType, Order, OrderType, PriceType, TimeInForce

ARGS = (BSAction.Buy, "2881", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD, OrderType.Stock)

PLAIN_ORDER_TEXT = (
    'Order {\n'
    '    buy_sell: Buy,\n'
    '    symbol: "2881",\n'
    '    price: None,\n'
    '    quantity: 1000,\n'
    '    market_type: Common,\n'
    '    price_type: Limit,\n'
    '    time_in_force: ROD,\n'
    '    order_type: Stock,\n'
    '    user_def: None,\n'
    '}')


def attribute_names(cls):
    return [name for name, value in vars(cls).items() if isinstance(value, types.GetSetDescriptorType)]


# Order.

def test_order_class_facts():
    assert Order.__text_signature__ == (
        "(buy_sell, symbol, quantity, market_type, price_type, time_in_force, order_type, price=None, user_def=None)")
    assert Order.__doc__ == ""
    assert Order.__module__ == "builtins" and Order.__name__ == "Order"
    assert attribute_names(Order) == []
    with pytest.raises(TypeError):
        type("Sub", (Order,), {})


def test_an_order_shows_its_content_only_in_its_text_form():
    order = Order(*ARGS)
    assert str(order) == repr(order) == PLAIN_ORDER_TEXT
    with pytest.raises(AttributeError):
        order.symbol
    with pytest.raises(AttributeError):
        order.symbol = "2330"


def test_order_text_with_every_field_given():
    order = Order(BSAction.Sell, "00878", -5, MarketType.IntradayOdd, PriceType.LimitUp, TimeInForce.IOC,
                  OrderType.DayTrade, price="66.5", user_def='my "tag"\n')
    assert str(order) == (
        'Order {\n'
        '    buy_sell: Sell,\n'
        '    symbol: "00878",\n'
        '    price: "66.5",\n'
        '    quantity: -5,\n'
        '    market_type: IntradayOdd,\n'
        '    price_type: LimitUp,\n'
        '    time_in_force: IOC,\n'
        '    order_type: DayTrade,\n'
        '    user_def: "my \\"tag\\"\\n",\n'
        '}')


@pytest.mark.parametrize("kwargs, shown", [
    ({"quantity": 0}, "quantity: 0,"),
    ({"quantity": True}, "quantity: 1,"),
    ({"quantity": -(2 ** 63)}, "quantity: -9223372036854775808,"),
    ({"price": None}, "price: None,"),
    ({"price": "66"}, 'price: "66",'),
    ({"user_def": "委託"}, 'user_def: "委託",'),
])
def test_order_arguments_taken_unchecked(kwargs, shown):
    names = ["buy_sell", "symbol", "quantity", "market_type", "price_type", "time_in_force", "order_type"]
    given = dict(zip(names, ARGS)) | kwargs
    assert "    " + shown in str(Order(**given)).split("\n")


def test_keywords_in_any_order_equal_positions():
    by_keyword = Order(order_type=OrderType.Stock, user_def="u", time_in_force=TimeInForce.ROD, price="1",
                       price_type=PriceType.Limit, market_type=MarketType.Common, quantity=1000, symbol="2881",
                       buy_sell=BSAction.Buy)
    assert str(by_keyword) == str(Order(*ARGS, "1", "u"))


@pytest.mark.parametrize("args, kwargs, error, message", [
    (("Buy",) + ARGS[1:], {}, TypeError, "argument 'buy_sell': 'str' object cannot be converted to 'BSAction'"),
    ((1, 2881) + ARGS[2:], {}, TypeError, "argument 'buy_sell': 'int' object cannot be converted to 'BSAction'"),
    (ARGS[:1] + (2881,) + ARGS[2:], {}, TypeError, "argument 'symbol': 'int' object cannot be converted to 'str'"),
    (ARGS[:2] + (1000.0,) + ARGS[3:], {}, TypeError,
     "argument 'quantity': 'float' object cannot be interpreted as an integer"),
    (ARGS[:2] + ("1000",) + ARGS[3:], {}, TypeError,
     "argument 'quantity': 'str' object cannot be interpreted as an integer"),
    (ARGS[:3] + (None,) + ARGS[4:], {}, TypeError,
     "argument 'market_type': 'NoneType' object cannot be converted to 'MarketType'"),
    (ARGS[:4] + (MarketType.Common,) + ARGS[5:], {}, TypeError,
     "argument 'price_type': 'MarketType' object cannot be converted to 'PriceType'"),
    (ARGS[:5] + (OrderType.Stock,) + ARGS[6:], {}, TypeError,
     "argument 'time_in_force': 'OrderType' object cannot be converted to 'TimeInForce'"),
    (ARGS[:6] + (0,), {}, TypeError, "argument 'order_type': 'int' object cannot be converted to 'OrderType'"),
    (ARGS, {"price": 66}, TypeError, "argument 'price': 'int' object cannot be converted to 'str'"),
    (ARGS, {"user_def": b"u"}, TypeError, "argument 'user_def': 'bytes' object cannot be converted to 'str'"),
    ((), {}, TypeError,
     "Order.__new__() missing 7 required positional arguments: 'buy_sell', 'symbol', 'quantity', 'market_type', "
     "'price_type', 'time_in_force', and 'order_type'"),
    (ARGS[:5], {}, TypeError,
     "Order.__new__() missing 2 required positional arguments: 'time_in_force' and 'order_type'"),
    (ARGS + ("1", "u", "x"), {}, TypeError, "Order.__new__() takes from 7 to 9 positional arguments but 10 were given"),
    (ARGS, {"foo": 1}, TypeError, "Order.__new__() got an unexpected keyword argument 'foo'"),
    (ARGS, {"symbol": "2330"}, TypeError, "Order.__new__() got multiple values for argument 'symbol'"),
    (ARGS[:2] + (2 ** 63,) + ARGS[3:], {}, OverflowError, None),
    (ARGS, {"price": "\ud800"}, UnicodeEncodeError, None),
])
def test_order_construction_errors(args, kwargs, error, message):
    with pytest.raises(error) as info:
        Order(*args, **kwargs)
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message
        assert info.value.__cause__ is None


def test_an_order_copy_is_taken_by_value(probe):
    order = Order(*ARGS, price="66")
    copy = probe.copy_order(order)
    assert copy is not order and type(copy) is Order
    assert str(copy) == str(order)
    with pytest.raises(TypeError) as info:
        probe.copy_order("order")
    assert str(info.value) == "'str' object cannot be converted to 'Order'"


@pytest.mark.parametrize("market, session", [
    (MarketType.Common, None), (MarketType.Odd, "1"), (MarketType.IntradayOdd, "0"), (MarketType.Fixing, None),
])
def test_an_order_becomes_the_core_order_record(probe, market, session):
    order = Order(BSAction.Sell, "2330", 2 ** 40, market, PriceType.Limit, TimeInForce.ROD, OrderType.Stock,
                  price="580.5", user_def="tag")
    params = json.loads(probe.core_order(order))
    assert (params["symb"], params["txsh"], params["txpr"], params["clor"]) == ("2330", 2 ** 40, "580.5", "tag")
    assert params.get("sess") == session
    assert str(order).split("\n")[4] == "    quantity: 1099511627776,"


def test_an_order_without_price_and_tag(probe):
    params = json.loads(probe.core_order(Order(*ARGS)))
    assert "clor" not in params and params["txpr"] is None


# CustomReturnType.

def test_result_class_facts(probe):
    result = probe.result_failure("x")
    cls = type(result)
    assert cls.__name__ == "CustomReturnType" and cls.__module__ == "builtins"
    assert cls.__doc__ is None
    assert attribute_names(cls) == ["is_success", "data", "message"]
    assert all(getattr(cls, name).__doc__ == "" for name in attribute_names(cls))
    with pytest.raises(TypeError, match="^No constructor defined$"):
        cls()
    with pytest.raises(TypeError, match="^No constructor defined$"):
        cls(True, None, None)
    for name in attribute_names(cls):
        with pytest.raises(AttributeError):
            setattr(result, name, None)
        with pytest.raises(AttributeError):
            delattr(result, name)


@pytest.mark.parametrize("message", [
    "Not Login Error",
    "查無資料",
    'quoted "text"\nand a second line\\',
    "",
])
def test_a_failure_prints_its_message_unquoted(probe, message):
    result = probe.result_failure(message)
    assert (result.is_success, result.message, result.data) == (False, message, None)
    assert str(result) == repr(result) == f"Result {{\n  is_success: False,\n  message: {message},\n  data: None\n}}"


def test_a_success_prints_the_data_text_unchanged(probe):
    order = Order(*ARGS)
    result = probe.result_success(order)
    assert result.is_success is True and result.message is None
    assert result.data is order and result.data is result.data
    assert str(result) == repr(result) == (
        "Result {\n  is_success: True,\n  message: None,\n  data: " + PLAIN_ORDER_TEXT + "\n}")


@pytest.mark.parametrize("data, shown", [
    ([], "[]"),
    (None, "None"),
    ("text", "text"),
    (["a", 1], "['a', 1]"),
    (True, "True"),
])
def test_a_success_prints_str_of_its_data(probe, data, shown):
    assert str(probe.result_success(data)) == f"Result {{\n  is_success: True,\n  message: None,\n  data: {shown}\n}}"


def test_a_list_of_records_prints_each_records_text(probe):
    result = probe.result_success([Order(*ARGS), Order(*ARGS)])
    assert str(result).endswith("data: [" + PLAIN_ORDER_TEXT + ", " + PLAIN_ORDER_TEXT + "]\n}")


def test_changes_to_the_data_show_through_every_read(probe):
    data = []
    result = probe.result_success(data)
    result.data.append(1)
    assert result.data == [1] and data == [1]


def test_a_data_text_that_raises_ends_the_text_form(probe):
    class Refusing:
        def __str__(self):
            raise ValueError("no text")

    with pytest.raises(ValueError, match="^no text$"):
        str(probe.result_success(Refusing()))


def test_a_result_holds_one_reference_to_its_data(probe):
    data = object()
    before = sys.getrefcount(data)
    result = probe.result_success(data)
    assert sys.getrefcount(data) == before + 1
    for _ in range(20):
        result.data
        str(result)
        result.message
    assert sys.getrefcount(data) == before + 1
    del result
    assert sys.getrefcount(data) == before
