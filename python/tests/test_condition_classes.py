import pytest

from _tavik_oxa import (BSAction, Condition, ConditionOrderType, ConditionPriceType, Direction, MarketType, Operator,
                        SplitDescription, StopSign, TimeInForce, TimeSliceOrderType, TPSLOrder, TPSLWrapper,
                        TradingType, TrailOrder, TriggerContent)

SIGNATURES = {
    Condition: "(market_type, symbol, trigger, trigger_value, operator)",
    TPSLOrder: "(target_price, price, time_in_force, price_type, order_type)",
    TPSLWrapper: "(stop_sign, end_date=None, tp=None, sl=None, day_trade=None)",
    SplitDescription: "(method, interval, single_quantity, total_quantity, start_time, end_time=None)",
    TrailOrder: "(symbol, price, direction, percentage, buy_sell, quantity, price_type, diff, time_in_force, "
                "order_type)",
}

ATTRIBUTES = {
    Condition: ["market_type", "symbol", "trigger", "trigger_value", "operator"],
    TPSLOrder: ["time_in_force", "price_type", "order_type", "target_price", "price"],
    TPSLWrapper: ["stop_sign", "tp", "sl", "end_date", "day_trade"],
    SplitDescription: ["method", "interval", "single_quantity", "total_quantity", "start_time", "end_time"],
    TrailOrder: ["symbol", "price", "direction", "percentage", "buy_sell", "quantity", "price_type", "diff",
                 "time_in_force", "order_type"],
}

DOCS = {
    (TPSLOrder, "time_in_force"): "ROD/FOK/IOC",
    (TPSLOrder, "price_type"): "價格別",
    (TPSLOrder, "order_type"): "交易別",
    (TPSLOrder, "target_price"): "價格",
    (TPSLOrder, "price"): "價格",
    (TrailOrder, "symbol"): "交易類別",
}


def tpsl(target="100", price="99"):
    return TPSLOrder(target, price, TimeInForce.ROD, ConditionPriceType.Limit, ConditionOrderType.Stock)


def trail(**changes):
    args = dict(symbol="2330", price="580", direction=Direction.Up, percentage=5, buy_sell=BSAction.Buy,
                quantity=1000, price_type=ConditionPriceType.MatchedPrice, diff=2, time_in_force=TimeInForce.ROD,
                order_type=ConditionOrderType.Stock)
    args.update(changes)
    return TrailOrder(**args)


@pytest.mark.parametrize("cls", list(SIGNATURES))
def test_class_facts(cls):
    assert cls.__module__ == "builtins"
    assert cls.__text_signature__ == SIGNATURES[cls]
    assert cls.__doc__ == ""
    assert [n for n in vars(cls) if not n.startswith("__")] == ATTRIBUTES[cls]
    for name in ATTRIBUTES[cls]:
        assert getattr(cls, name).__doc__ == DOCS.get((cls, name), "")
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_condition():
    c = Condition(TradingType.Index, "TSE", TriggerContent.MatchedPrice, "17000", Operator.GreaterThanOrEqual)
    assert (c.market_type, c.symbol, c.trigger, c.trigger_value, c.operator) == (
        TradingType.Index, "TSE", TriggerContent.MatchedPrice, "17000", Operator.GreaterThanOrEqual)
    assert type(c.market_type) is TradingType
    assert c.market_type == TradingType.Index and c.market_type is not TradingType.Index
    assert c.market_type is not c.market_type
    assert str(c) == repr(c) == (
        'Condition {\n'
        '    market_type: Index,\n'
        '    symbol: "TSE",\n'
        '    trigger: MatchedPrice,\n'
        '    trigger_value: "17000",\n'
        '    operator: GreaterThanOrEqual,\n'
        '}')


def test_tpsl_order_prints_in_declaration_order_whatever_the_argument_order():
    by_keyword = TPSLOrder(order_type=ConditionOrderType.Margin, price_type=ConditionPriceType.Market,
                           time_in_force=TimeInForce.IOC, price="", target_price="88.5")
    by_position = TPSLOrder("88.5", "", TimeInForce.IOC, ConditionPriceType.Market, ConditionOrderType.Margin)
    expected = ('TPSLOrder {\n'
                '    time_in_force: IOC,\n'
                '    price_type: Market,\n'
                '    order_type: Margin,\n'
                '    target_price: "88.5",\n'
                '    price: "",\n'
                '}')
    assert str(by_keyword) == str(by_position) == repr(by_keyword) == expected


def test_tpsl_wrapper_without_options():
    w = TPSLWrapper(StopSign.Full)
    assert (w.tp, w.sl, w.end_date, w.day_trade) == (None, None, None, None)
    assert w.stop_sign == StopSign.Full
    assert str(w) == ('TPSLWrapper {\n'
                      '    stop_sign: Full,\n'
                      '    tp: None,\n'
                      '    sl: None,\n'
                      '    end_date: None,\n'
                      '    day_trade: None,\n'
                      '}')
    assert str(TPSLWrapper(StopSign.Partial, None, None, None, None)) == str(w).replace("Full", "Partial")


def test_tpsl_wrapper_with_children():
    tp, sl = tpsl("110", "109"), tpsl("90", "")
    w = TPSLWrapper(StopSign.UntilEnd, "20240131", tp, sl=sl, day_trade=False)
    assert str(w) == repr(w) == (
        'TPSLWrapper {\n'
        '    stop_sign: UntilEnd,\n'
        '    tp: TPSLOrder { time_in_force: ROD, price_type: Limit, order_type: Stock, target_price: "110", '
        'price: "109" },\n'
        '    sl: TPSLOrder { time_in_force: ROD, price_type: Limit, order_type: Stock, target_price: "90", '
        'price: "" },\n'
        '    end_date: "20240131",\n'
        '    day_trade: False,\n'
        '}')
    first, second = w.tp, w.tp
    assert type(first) is TPSLOrder
    assert first is not second and first is not tp
    assert str(first) == str(second) == str(tp)
    assert w.day_trade is False
    assert TPSLWrapper(StopSign.Full, day_trade=True).day_trade is True


def test_split_description():
    s = SplitDescription(TimeSliceOrderType.Type2, 30, 1000, 10000, "090000")
    assert (s.method, s.interval, s.single_quantity, s.total_quantity, s.start_time, s.end_time) == (
        TimeSliceOrderType.Type2, 30, 1000, 10000, "090000", None)
    lines = str(s).split("\n")
    assert lines[6] == "    end_time: None,"
    s = SplitDescription(TimeSliceOrderType.Type1, -1, -2, 2 ** 62, "090000", end_time="133000")
    assert s.end_time == "133000"
    assert str(s) == repr(s) == (
        'SplitDescription {\n'
        '    method: Type1,\n'
        '    interval: -1,\n'
        '    single_quantity: -2,\n'
        '    total_quantity: 4611686018427387904,\n'
        '    start_time: "090000",\n'
        '    end_time: Some(\n'
        '        "133000",\n'
        '    ),\n'
        '}')


def test_trail_order():
    t = trail()
    assert [getattr(t, n) for n in ATTRIBUTES[TrailOrder]] == [
        "2330", "580", Direction.Up, 5, BSAction.Buy, 1000, ConditionPriceType.MatchedPrice, 2, TimeInForce.ROD,
        ConditionOrderType.Stock]
    assert str(t) == (
        'TrailOrder {\n'
        '    symbol: "2330",\n'
        '    price: "580",\n'
        '    direction: Up,\n'
        '    percentage: 5,\n'
        '    buy_sell: Buy,\n'
        '    quantity: 1000,\n'
        '    price_type: MatchedPrice,\n'
        '    diff: 2,\n'
        '    time_in_force: ROD,\n'
        '    order_type: Stock,\n'
        '}')
    assert str(trail()) == str(TrailOrder("2330", "580", Direction.Up, 5, BSAction.Buy, 1000,
                                          ConditionPriceType.MatchedPrice, 2, TimeInForce.ROD,
                                          ConditionOrderType.Stock))


def test_integer_arguments():
    assert trail(percentage=True).percentage == 1
    assert trail(quantity=2 ** 40).quantity == 2 ** 40
    assert trail(diff=-2 ** 31).diff == -2 ** 31
    assert trail(quantity=-2 ** 63).quantity == -2 ** 63

    class Five:
        def __index__(self):
            return 5

    assert trail(percentage=Five()).percentage == 5
    for changes in [dict(percentage=2 ** 31), dict(diff=-2 ** 31 - 1), dict(quantity=2 ** 63)]:
        with pytest.raises(OverflowError):
            trail(**changes)


@pytest.mark.parametrize("make, message", [
    (lambda: Condition(TradingType.Index, "TSE", TriggerContent.Time, "1"),
     "Condition.__new__() missing 1 required positional argument: 'operator'"),
    (lambda: Condition(TradingType.Index, "TSE"),
     "Condition.__new__() missing 3 required positional arguments: 'trigger', 'trigger_value', and 'operator'"),
    (lambda: TPSLOrder("1", "2", TimeInForce.ROD),
     "TPSLOrder.__new__() missing 2 required positional arguments: 'price_type' and 'order_type'"),
    (lambda: TPSLOrder("1", "2", TimeInForce.ROD, ConditionPriceType.Limit, ConditionOrderType.Stock, 6),
     "TPSLOrder.__new__() takes 5 positional arguments but 6 were given"),
    (lambda: TPSLWrapper(StopSign.Full, None, None, None, None, 6),
     "TPSLWrapper.__new__() takes from 1 to 5 positional arguments but 6 were given"),
    (lambda: TPSLWrapper(),
     "TPSLWrapper.__new__() missing 1 required positional argument: 'stop_sign'"),
    (lambda: SplitDescription(TimeSliceOrderType.Type1, 1, 1, 1, "0", None, 7),
     "SplitDescription.__new__() takes from 5 to 6 positional arguments but 7 were given"),
    (lambda: trail(qty=1),
     "TrailOrder.__new__() got an unexpected keyword argument 'qty'"),
    (lambda: Condition(TradingType.Index, "TSE", symbol="x"),
     "Condition.__new__() got multiple values for argument 'symbol'"),
    (lambda: Condition(MarketType.Common, "TSE", TriggerContent.Time, "1", Operator.LessThan),
     "argument 'market_type': 'MarketType' object cannot be converted to 'TradingType'"),
    (lambda: Condition(None, 1, TriggerContent.Time, "1", Operator.LessThan),
     "argument 'market_type': 'NoneType' object cannot be converted to 'TradingType'"),
    (lambda: Condition(TradingType.Index, 2330, TriggerContent.Time, "1", Operator.LessThan),
     "argument 'symbol': 'int' object cannot be converted to 'str'"),
    (lambda: TPSLOrder("1", None, TimeInForce.ROD, ConditionPriceType.Limit, ConditionOrderType.Stock),
     "argument 'price': 'NoneType' object cannot be converted to 'str'"),
    (lambda: TPSLWrapper(StopSign.Full, day_trade=1),
     "argument 'day_trade': 'int' object cannot be converted to 'bool'"),
    (lambda: TPSLWrapper(StopSign.Full, tp=TPSLWrapper(StopSign.Full)),
     "argument 'tp': 'TPSLWrapper' object cannot be converted to 'TPSLOrder'"),
    (lambda: TPSLWrapper(StopSign.Full, end_date=20240101),
     "argument 'end_date': 'int' object cannot be converted to 'str'"),
    (lambda: trail(diff="2"),
     "argument 'diff': 'str' object cannot be interpreted as an integer"),
    (lambda: trail(quantity=1000.0),
     "argument 'quantity': 'float' object cannot be interpreted as an integer"),
    (lambda: trail(direction=1, buy_sell=2),
     "argument 'direction': 'int' object cannot be converted to 'Direction'"),
])
def test_argument_errors(make, message):
    with pytest.raises(TypeError) as info:
        make()
    assert type(info.value) is TypeError
    assert str(info.value) == message
    assert info.value.__cause__ is None


def test_text_that_has_no_utf8_form_is_refused_unchanged():
    with pytest.raises(UnicodeEncodeError):
        Condition(TradingType.Index, "\ud800", TriggerContent.Time, "1", Operator.LessThan)


def test_str_subclass_is_accepted():
    class Text(str):
        pass

    assert type(tpsl(target=Text("100")).target_price) is str


def test_attributes_are_read_only():
    objects = [Condition(TradingType.Index, "TSE", TriggerContent.Time, "1", Operator.LessThan), tpsl(),
               TPSLWrapper(StopSign.Full), SplitDescription(TimeSliceOrderType.Type1, 1, 1, 1, "0"), trail()]
    for obj in objects:
        name = ATTRIBUTES[type(obj)][0]
        with pytest.raises(AttributeError):
            setattr(obj, name, getattr(obj, name))
        with pytest.raises(AttributeError):
            delattr(obj, name)
        with pytest.raises(AttributeError):
            obj.extra = 1


def test_identity_comparison_and_hash():
    a, b = tpsl(), tpsl()
    assert a != b and a == a
    assert hash(a) != hash(b)
