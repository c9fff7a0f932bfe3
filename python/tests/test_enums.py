import pytest

import _tavik_oxa
from _tavik_oxa import BSAction, CallPut, ConditionStatus, Direction, OrderType, TimeInForce, TimeSliceOrderType

REGISTERED_ENUMS = {
    "TimeInForce": ["ROD", "FOK", "IOC", "UnSupported", "UnDefined"],
    "OrderType": ["Stock", "Margin", "Short", "SBL", "DayTrade", "UnSupported", "UnDefined"],
    "PriceType": ["Limit", "Market", "LimitUp", "LimitDown", "Reference", "UnSupported", "UnDefined"],
    "MarketType": ["Common", "Fixing", "Odd", "IntradayOdd", "Emg", "EmgOdd", "UnSupported", "UnDefined"],
    "BSAction": ["Buy", "Sell", "UnSupported", "UnDefined"],
    "CallPut": ["Call", "Put", "UnDefined"],
    "TriggerContent": ["BidPrice", "AskPrice", "MatchedPrice", "TotalQuantity", "Time", "LimitUp", "LimitDown",
                       "ReferencePrice"],
    "TradingType": ["Reference", "Index", "Scheduled"],
    "Operator": ["GreaterThanOrEqual", "LessThanOrEqual", "GreaterThan", "LessThan"],
    "TimeSliceOrderType": ["Type1", "Type2", "Type3"],
    "StopSign": ["Full", "Partial", "UntilEnd"],
    "ConditionOrderType": ["Stock", "Margin", "Short", "New", "Close"],
    "ConditionPriceType": ["Limit", "Market", "BidPrice", "AskPrice", "MatchedPrice", "LimitUp", "LimitDown",
                           "FlatPrice", "RangeMarket"],
    "Direction": ["Up", "Down"],
    "ConditionStatus": [f"Type{i}" for i in range(1, 12)],
}

UNREGISTERED_ENUMS = {
    "FutOptOrderType": ["New", "Close", "Auto", "FdayTrade", "UnSupported", "UnDefined"],
    "FutOptPriceType": ["Limit", "Market", "RangeMarket", "Reference", "UnSupported", "UnDefined"],
    "FutOptMarketType": ["Future", "Option", "FutureNight", "OptionNight", "UnSupported", "UnDefined"],
}


@pytest.fixture(scope="module")
def all_enums(probe):
    classes = {name: getattr(_tavik_oxa, name) for name in REGISTERED_ENUMS}
    for value in probe.unregistered_enum_values():
        classes[type(value).__name__] = type(value)
    return classes


def check_enum_class(cls, name, variants):
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__module__ == "builtins"
    assert repr(cls) == f"<class 'builtins.{name}'>"
    assert cls.__doc__ is None
    assert cls.__text_signature__ is None
    assert cls.__hash__ is None
    assert [n for n in vars(cls) if not n.startswith("__")] == variants
    for position, variant in enumerate(variants):
        value = getattr(cls, variant)
        assert type(value) is cls
        assert getattr(cls, variant) is value
        assert int(value) == position
        assert repr(value) == str(value) == f"{name}.{variant}"
        assert value == position and not value != position
    with pytest.raises(TypeError, match="^No constructor defined$"):
        cls()
    with pytest.raises(TypeError, match="^No constructor defined$"):
        cls(0)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("name", list(REGISTERED_ENUMS) + list(UNREGISTERED_ENUMS))
def test_enumeration_class(all_enums, name):
    check_enum_class(all_enums[name], name, {**REGISTERED_ENUMS, **UNREGISTERED_ENUMS}[name])


def test_unregistered_classes_are_built_on_first_use(probe):
    first = probe.unregistered_enum_values()
    second = probe.unregistered_enum_values()
    assert [type(v) for v in first] == [type(v) for v in second]
    order_type = first[0]
    assert order_type == type(order_type).New and order_type is not type(order_type).New
    assert [repr(v) for v in first] == ["FutOptOrderType.New", "FutOptPriceType.RangeMarket",
                                        "FutOptMarketType.OptionNight"]


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class BadIndex:
    def __index__(self):
        raise ValueError("no index")


@pytest.mark.parametrize("left, right, equal", [
    (BSAction.Sell, 1, True),
    (1, BSAction.Sell, True),
    (BSAction.Sell, True, True),
    (BSAction.Buy, False, True),
    (BSAction.Sell, Index(1), True),
    (BSAction.Sell, 2, False),
    (BSAction.Sell, -1, False),
    (BSAction.Sell, 1.0, False),
    (BSAction.Sell, "1", False),
    (BSAction.Sell, None, False),
    (BSAction.Sell, 2 ** 70, False),
    (BSAction.Sell, BadIndex(), False),
    (BSAction.Sell, BSAction.Sell, True),
    (BSAction.Buy, BSAction.Sell, False),
    (BSAction.Buy, TimeInForce.ROD, False),
    (BSAction.Buy, OrderType.Stock, False),
])
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)


def test_ordering_is_refused():
    for left, right in [(BSAction.Buy, BSAction.Sell), (BSAction.Buy, 1), (1, BSAction.Buy)]:
        for op in ("<", "<=", ">", ">="):
            with pytest.raises(TypeError):
                eval(f"left {op} right", {"left": left, "right": right})
    with pytest.raises(TypeError):
        sorted([BSAction.Sell, BSAction.Buy])


def test_hashing_and_index_use_are_refused():
    with pytest.raises(TypeError):
        hash(BSAction.Buy)
    with pytest.raises(TypeError):
        {BSAction.Buy: 1}
    with pytest.raises(TypeError):
        {BSAction.Buy}
    with pytest.raises(TypeError):
        range(BSAction.Sell)
    with pytest.raises(TypeError):
        [1, 2][BSAction.Sell]
    with pytest.raises(TypeError):
        float(BSAction.Sell)


def test_instances_take_no_attributes():
    with pytest.raises(AttributeError):
        BSAction.Buy.name = "x"
    with pytest.raises(AttributeError):
        BSAction.Buy.value


def test_named_examples():
    assert repr(TimeSliceOrderType.Type1) == "TimeSliceOrderType.Type1"
    assert str(Direction.Up) == "Direction.Up"
    assert int(ConditionStatus.Type11) == 10
    assert int(CallPut.UnDefined) == 2
    assert int(BSAction.Sell) == 1
