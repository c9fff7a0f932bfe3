"""The class machinery, through the test-only classes ProbeRecord and ProbeItem: every value kind,
attribute writing, borrowing, binding of methods, the record text form and class-building
failures."""
import math

import pytest

from _tavik_oxa import BSAction, MarketType


@pytest.fixture
def item(probe):
    return probe.ProbeItem("x", BSAction.Sell)


@pytest.fixture
def record(probe, item):
    return probe.ProbeRecord("text", 1, 2, 1.5, True, BSAction.Buy, item, [item])


def field_line(obj, name):
    prefix = f"    {name}: "
    [line] = [line for line in str(obj).split("\n") if line.startswith(prefix)]
    return line[len(prefix):-1]


# Class facts.

def test_class_facts(probe):
    assert probe.ProbeRecord.__module__ == "builtins"
    assert probe.ProbeItem.__text_signature__ == "(label, side=None)"
    assert probe.ProbeRecord.__text_signature__ == (
        "(text, small, big, ratio, flag, side, item, items, opt_text=None, opt_small=None, opt_big=None, "
        "opt_ratio=None, opt_flag=None, opt_side=None, opt_item=None, opt_items=None, wrapped=None)")
    assert probe.ProbeRecord.text.__doc__ == "文字 v"
    assert probe.ProbeRecord.small.__doc__ == ""
    assert probe.ProbeRecord.describe.__text_signature__ == "($self, count, label=None)"
    assert probe.ProbeRecord.describe.__doc__ == "Describes the record."
    assert probe.ProbeRecord.size.__text_signature__ == "($self)"
    assert probe.ProbeRecord.while_writing.__text_signature__ == "(target, callback)"


def test_function_constructor(probe):
    assert probe.ProbeItem("a").side == BSAction.UnDefined
    assert probe.ProbeItem(side=BSAction.Buy, label="b").side == BSAction.Buy
    with pytest.raises(TypeError, match=r"^ProbeItem.__new__\(\) missing 1 required positional argument: 'label'$"):
        probe.ProbeItem()
    with pytest.raises(TypeError, match=r"^argument 'side': 'int' object cannot be converted to 'BSAction'$"):
        probe.ProbeItem("a", 1)
    with pytest.raises(ValueError, match="^refused label$"):
        probe.ProbeItem("refuse")


def test_a_subclass_is_built_by_the_constructor_as_the_subclass(probe, record):
    class Tagged(probe.ProbeItem):
        pass

    tagged = Tagged("t", BSAction.Sell)
    assert type(tagged) is Tagged and tagged.label == "t"
    tagged.extra = 1
    record.item = tagged
    assert type(record.item) is probe.ProbeItem and record.item.label == "t"
    del tagged
    with pytest.raises(TypeError):
        type("Sub", (probe.ProbeRecord,), {})


def test_default_object_text_without_an_own_text_form(item):
    assert repr(item).startswith("<builtins.ProbeItem object at 0x")
    assert str(item) == repr(item)


# Reading attributes.

def test_reads_build_new_objects(record, item):
    assert record.text == "text" and record.small == 1 and record.big == 2
    assert record.ratio == 1.5 and record.flag is True
    assert record.side == BSAction.Buy and record.side is not record.side
    assert record.item is not item and record.item is not record.item
    assert record.item.label == "x" and record.item.side == BSAction.Sell
    first = record.items
    assert first is not record.items and first[0] is not item
    first.append(item)
    assert len(record.items) == 1
    assert record.opt_text is None and record.opt_items is None and record.opt_item is None
    assert record.item_count == 1


# Writing attributes.

class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Real:
    def __float__(self):
        return 2.5


@pytest.mark.parametrize("name, value, expected", [
    ("text", "新", "新"),
    ("small", True, 1),
    ("small", -2 ** 31, -2 ** 31),
    ("small", 2 ** 31 - 1, 2 ** 31 - 1),
    ("small", Index(7), 7),
    ("big", 2 ** 63 - 1, 2 ** 63 - 1),
    ("big", -2 ** 63, -2 ** 63),
    ("ratio", 3, 3.0),
    ("ratio", Real(), 2.5),
    ("ratio", Index(4), 4.0),
    ("flag", False, False),
    ("side", BSAction.UnDefined, BSAction.UnDefined),
    ("opt_text", "a", "a"),
    ("opt_text", None, None),
    ("opt_small", 5, 5),
    ("opt_flag", True, True),
    ("opt_side", None, None),
    ("opt_items", [], []),
])
def test_assignments(record, name, value, expected):
    setattr(record, name, value)
    read = getattr(record, name)
    assert read == expected and type(read) is type(expected)


@pytest.mark.parametrize("name, value, error, message", [
    ("text", None, TypeError, "'NoneType' object cannot be converted to 'str'"),
    ("text", 1, TypeError, "'int' object cannot be converted to 'str'"),
    ("small", 2 ** 31, OverflowError, None),
    ("small", -2 ** 31 - 1, OverflowError, None),
    ("small", 1.5, TypeError, "'float' object cannot be interpreted as an integer"),
    ("small", "1", TypeError, "'str' object cannot be interpreted as an integer"),
    ("big", 2 ** 63, OverflowError, None),
    ("ratio", "1", TypeError, None),
    ("flag", 1, TypeError, "'int' object cannot be converted to 'bool'"),
    ("flag", None, TypeError, "'NoneType' object cannot be converted to 'bool'"),
    ("opt_flag", 0, TypeError, "'int' object cannot be converted to 'bool'"),
    ("side", 1, TypeError, "'int' object cannot be converted to 'BSAction'"),
    ("side", None, TypeError, "'NoneType' object cannot be converted to 'BSAction'"),
    ("side", MarketType.Odd, TypeError, "'MarketType' object cannot be converted to 'BSAction'"),
    ("item", BSAction.Buy, TypeError, "'BSAction' object cannot be converted to 'ProbeItem'"),
    ("items", "ab", TypeError, "'str' object cannot be converted to 'list'"),
    ("items", {}, TypeError, "'dict' object cannot be converted to 'Sequence'"),
    ("items", (i for i in []), TypeError, "'generator' object cannot be converted to 'Sequence'"),
    ("items", [1], TypeError, "'int' object cannot be converted to 'ProbeItem'"),
    ("opt_items", "ab", TypeError, "'str' object cannot be converted to 'list'"),
    ("text", "\udc80", UnicodeEncodeError, None),
])
def test_refused_assignments_keep_the_field(record, name, value, error, message):
    before = str(record)
    with pytest.raises(error) as info:
        setattr(record, name, value)
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message
    assert str(record) == before


def test_deleting_a_writable_attribute(record):
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del record.text
    assert record.text == "text"


def test_read_only_attributes_and_unknown_attributes(record):
    with pytest.raises(AttributeError):
        record.item_count = 2
    with pytest.raises(AttributeError):
        record.unknown = 2


def test_list_assignment_copies_in_iteration_order(probe, record):
    a, b = probe.ProbeItem("a", BSAction.Buy), probe.ProbeItem("b", BSAction.Sell)
    given = [a, b]
    record.items = given
    given.pop()
    assert [i.label for i in record.items] == ["a", "b"]
    record.items = (b, a)
    assert [i.label for i in record.items] == ["b", "a"]


def test_list_length_is_only_a_hint(probe, record):
    item = probe.ProbeItem("z", BSAction.Buy)

    class Claims(list):
        def __len__(self):
            return 10 ** 18

    class NoLength:
        def __getitem__(self, i):
            if i < 2:
                return item
            raise IndexError

        def __len__(self):
            raise ValueError("no length")

    record.items = Claims([item, item, item])
    assert len(record.items) == 3
    record.items = NoLength()
    assert len(record.items) == 2


def test_an_iteration_error_ends_the_list_conversion(probe, record):
    class Failing:
        def __getitem__(self, i):
            if i == 0:
                return probe.ProbeItem("ok", BSAction.Buy)
            raise KeyError("broken")

        def __len__(self):
            return 2

    with pytest.raises(KeyError):
        record.items = Failing()
    assert [i.label for i in record.items] == ["x"]


# Borrowing.

def test_a_write_during_a_method_call_on_the_same_object_is_refused(record):
    class Mutating:
        def __index__(self):
            record.small = 5
            return 3

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        record.describe(Mutating())
    assert record.small == 1
    record.small = 6
    assert record.small == 6


def test_a_read_during_a_write_is_refused(probe, record):
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        probe.ProbeRecord.while_writing(record, lambda: record.text)
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        probe.ProbeRecord.while_writing(record, lambda: str(record))
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        probe.ProbeRecord.while_writing(record, lambda: probe.ProbeRecord.while_writing(record, int))
    assert probe.ProbeRecord.while_writing(record, lambda: 42) == 42
    assert record.text == "text"


def test_a_setter_converts_before_it_borrows(record):
    class Reading:
        def __index__(self):
            return len(record.text)

    record.small = Reading()
    assert record.small == 4


# Methods.

def test_method_binding(record):
    assert record.describe(3) == "text:3:None"
    assert record.describe(count=3, label="L") == "text:3:L"
    assert record.describe(True, None) == "text:1:None"
    assert record.size() == 1


@pytest.mark.parametrize("call, message", [
    (lambda r: r.describe(), "ProbeRecord.describe() missing 1 required positional argument: 'count'"),
    (lambda r: r.describe(1, "a", 3), "ProbeRecord.describe() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda r: r.describe(1, foo=2), "ProbeRecord.describe() got an unexpected keyword argument 'foo'"),
    (lambda r: r.describe(1, count=2), "ProbeRecord.describe() got multiple values for argument 'count'"),
    (lambda r: r.describe("1"), "argument 'count': 'str' object cannot be interpreted as an integer"),
    (lambda r: r.describe(1, 2), "argument 'label': 'int' object cannot be converted to 'str'"),
    (lambda r: type(r).while_writing(r), "ProbeRecord.while_writing() missing 1 required positional argument: "
                                         "'callback'"),
    (lambda r: type(r).while_writing(1, 2, 3), "ProbeRecord.while_writing() takes 2 positional arguments but 3 were "
                                               "given"),
    (lambda r: type(r).while_writing(1, int), "'int' object cannot be converted to 'ProbeRecord'"),
])
def test_method_errors(record, call, message):
    with pytest.raises(TypeError) as info:
        call(record)
    assert str(info.value) == message


def test_a_conversion_error_keeps_its_cause_under_the_argument_name(record):
    class Chained:
        def __index__(self):
            try:
                raise KeyError("inner")
            except KeyError as inner:
                raise TypeError("outer") from inner

    with pytest.raises(TypeError) as info:
        record.describe(Chained())
    assert str(info.value) == "argument 'count': outer"
    assert isinstance(info.value.__cause__, KeyError)

    class Subclass(TypeError):
        pass

    class Raising:
        def __index__(self):
            raise Subclass("mine")

    with pytest.raises(Subclass, match="^mine$"):
        record.describe(Raising())


def test_methods_refuse_foreign_receivers_and_surplus_arguments(probe, record, item):
    with pytest.raises(TypeError):
        probe.ProbeRecord.describe(item, 1)
    with pytest.raises(TypeError):
        record.size(1)


# Record text form.

def test_record_text_form_layout(probe, item):
    r = probe.ProbeRecord("t", -3, 2 ** 40, 150.0, False, BSAction.Buy, item, [item, item],
                          opt_text="o", opt_small=0, opt_big=-1, opt_ratio=150.0, opt_flag=False,
                          opt_side=BSAction.Sell, opt_item=item, opt_items=[item], wrapped="w")
    assert str(r) == repr(r) == (
        'ProbeText {\n'
        '    text: "t",\n'
        '    small: -3,\n'
        '    big: 1099511627776,\n'
        '    ratio: 150.0,\n'
        '    flag: false,\n'
        '    side: Buy,\n'
        '    item: ProbeItem {\n'
        '        label: "x",\n'
        '        side: Sell,\n'
        '    },\n'
        '    items: [\n'
        '        ProbeItem {\n'
        '            label: "x",\n'
        '            side: Sell,\n'
        '        },\n'
        '        ProbeItem {\n'
        '            label: "x",\n'
        '            side: Sell,\n'
        '        },\n'
        '    ],\n'
        '    opt_text: "o",\n'
        '    opt_small: 0,\n'
        '    opt_big: -1,\n'
        '    opt_ratio: 150,\n'
        '    opt_flag: False,\n'
        '    opt_side: Sell,\n'
        '    opt_item: ProbeItem { label: "x", side: Sell },\n'
        '    opt_items: [\n'
        '        ProbeItem {\n'
        '            label: "x",\n'
        '            side: Sell,\n'
        '        },\n'
        '    ],\n'
        '    wrapped: Some(\n'
        '        "w",\n'
        '    ),\n'
        '}')


def test_empty_and_absent_values(probe, item):
    r = probe.ProbeRecord("", 0, 0, 0.0, True, BSAction.Buy, item, [])
    assert field_line(r, "items") == "[]"
    assert field_line(r, "flag") == "true"
    for name in ["opt_text", "opt_small", "opt_big", "opt_ratio", "opt_flag", "opt_side", "opt_item", "opt_items",
                 "wrapped"]:
        assert field_line(r, name) == "None"
    r.opt_items = []
    r.opt_flag = True
    assert field_line(r, "opt_items") == "[]"
    assert field_line(r, "opt_flag") == "True"
    assert not str(r).endswith("\n")
    assert all(line == line.rstrip() for line in str(r).split("\n"))


@pytest.mark.parametrize("value, required, optional", [
    (150.0, "150.0", "150"),
    (48.8, "48.8", "48.8"),
    (1e16, "1e16", "10000000000000000"),
    (1e15, "1000000000000000.0", "1000000000000000"),
    (1e20, "1e20", "100000000000000000000"),
    (-2.5e20, "-2.5e20", "-250000000000000000000"),
    (1e-5, "1e-5", "0.00001"),
    (1.5e-5, "1.5e-5", "0.000015"),
    (1e-7, "1e-7", "0.0000001"),
    (0.0001, "0.0001", "0.0001"),
    (0.5, "0.5", "0.5"),
    (0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"),
    (123456789.125, "123456789.125", "123456789.125"),
    (-3.0, "-3.0", "-3"),
    (0.0, "0.0", "0"),
    (-0.0, "-0.0", "-0"),
    (5e-324, "5e-324", "0." + "0" * 323 + "5"),
    (1.7976931348623157e308, "1.7976931348623157e308", "17976931348623157" + "0" * 292),
    (math.nan, "NaN", "NaN"),
    (-math.nan, "NaN", "NaN"),
    (math.inf, "inf", "inf"),
    (-math.inf, "-inf", "-inf"),
])
def test_float_forms(record, value, required, optional):
    record.ratio = value
    record.opt_ratio = value
    assert field_line(record, "ratio") == required
    assert field_line(record, "opt_ratio") == optional


@pytest.mark.parametrize("text, shown", [
    ('say "hi"', '"say \\"hi\\""'),
    ("a\\b", '"a\\\\b"'),
    ("line\nnext", '"line\\nnext"'),
    ("\r\t\0", '"\\r\\t\\0"'),
    ("it's", "\"it's\""),
    ("委託 éü 😀 ok", '"委託 éü 😀 ok"'),
    ("\x07\x1b\x7f\x9f", '"\\u{7}\\u{1b}\\u{7f}\\u{9f}"'),
    ("\u00a0\u3000\u2007", '"\\u{a0}\\u{3000}\\u{2007}"'),
    ("\u00ad\u200b\ufeff\u200e", '"\\u{ad}\\u{200b}\\u{feff}\\u{200e}"'),
    ("\u2028\u2029", '"\\u{2028}\\u{2029}"'),
    ("e\u0301\u20dd", '"e\\u{301}\\u{20dd}"'),
    ("\u09be\uff9e\u200c", '"\\u{9be}\\u{ff9e}\\u{200c}"'),
    ("\ue000\U000f0000", '"\\u{e000}\\u{f0000}"'),
    ("\u0378\U0010ffff", '"\\u{378}\\u{10ffff}"'),
    ("\U0001f6dc", '"\\u{1f6dc}"'),
])
def test_text_escapes(record, text, shown):
    record.text = text
    assert field_line(record, "text") == shown


def test_nested_text_is_escaped_in_the_one_line_form(probe, record):
    record.opt_item = probe.ProbeItem('q"\n', BSAction.Buy)
    assert field_line(record, "opt_item") == 'ProbeItem { label: "q\\"\\n", side: Buy }'


# Class-building failures.

def test_a_failing_class_attribute_fails_the_class_build(probe):
    for _ in range(2):
        with pytest.raises(RuntimeError) as info:
            probe.build_broken()
        assert str(info.value) == "An error occurred while initializing class Broken"
        middle = info.value.__cause__
        assert type(middle) is RuntimeError
        assert str(middle) == "An error occurred while initializing `Broken.value`"
        assert type(middle.__cause__) is ValueError and str(middle.__cause__) == "no value"


def test_a_failing_class_build_during_instance_creation(probe, capsys):
    with pytest.raises(RuntimeError, match="^failed to create type object for Broken$"):
        probe.new_broken()
    printed = capsys.readouterr().err
    assert "ValueError: no value" in printed
    assert "RuntimeError: An error occurred while initializing class Broken" in printed
