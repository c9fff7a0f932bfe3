"""What the record classes share beyond the value kinds: setters declared for a whole class, a text
order other than the attribute order, by-value copies of argument objects and lists moved out of
records; through the test-only classes."""
import gc
import sys
import types

import pytest

from _tavik_oxa import BSAction


def attribute_names(cls):
    return [name for name, value in vars(cls).items() if isinstance(value, types.GetSetDescriptorType)]


def test_a_class_declared_writable_has_a_setter_on_every_attribute(probe):
    ordered = probe.ProbeOrdered("a")
    assert attribute_names(probe.ProbeOrdered) == ["first", "second", "items"]
    ordered.first = "b"
    ordered.second = 7
    ordered.items = [probe.ProbeItem("i")]
    assert (ordered.first, ordered.second, [i.label for i in ordered.items]) == ("b", 7, ["i"])
    for name in attribute_names(probe.ProbeOrdered):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(ordered, name)
    with pytest.raises(TypeError, match="^'NoneType' object cannot be converted to 'str'$"):
        ordered.first = None
    assert ordered.first == "b"


def test_the_text_follows_its_own_order(probe):
    ordered = probe.ProbeOrdered("a")
    assert str(ordered) == 'ProbeOrdered {\n    items: [],\n    first: "a",\n    second: None,\n}'
    ordered.items = [probe.ProbeItem("i", BSAction.Buy)]
    ordered.second = -1
    assert repr(ordered) == (
        'ProbeOrdered {\n'
        '    items: [\n'
        '        ProbeItem {\n'
        '            label: "i",\n'
        '            side: Buy,\n'
        '        },\n'
        '    ],\n'
        '    first: "a",\n'
        '    second: -1,\n'
        '}')


def test_a_by_value_copy_is_independent_of_its_object(probe):
    item = probe.ProbeItem("x", BSAction.Sell)
    copy = probe.copy_item(item)
    assert type(copy) is probe.ProbeItem and copy is not item
    assert (copy.label, copy.side) == ("x", BSAction.Sell)

    class Tagged(probe.ProbeItem):
        pass

    assert type(probe.copy_item(Tagged("t"))) is probe.ProbeItem


@pytest.mark.parametrize("value, message", [
    ("x", "'str' object cannot be converted to 'ProbeItem'"),
    (None, "'NoneType' object cannot be converted to 'ProbeItem'"),
    (BSAction.Buy, "'BSAction' object cannot be converted to 'ProbeItem'"),
])
def test_a_by_value_copy_refuses_other_classes(probe, value, message):
    with pytest.raises(TypeError) as info:
        probe.copy_item(value)
    assert str(info.value) == message


def test_a_copy_of_an_object_being_written_is_refused(probe):
    record = probe.ProbeRecord("t", 0, 0, 0.0, False, BSAction.Buy, probe.ProbeItem("x"), [])
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        probe.ProbeRecord.while_writing(record, lambda: probe.copy_record(record))
    assert probe.copy_record(record).text == "t"


@pytest.mark.parametrize("count", [0, 1, 3])
def test_a_list_moved_out_of_records(probe, count):
    items = probe.item_list(count)
    assert type(items) is list
    assert [i.label for i in items] == [str(i) for i in range(count)]
    assert len({id(i) for i in items}) == count


def test_reference_counts_do_not_drift(probe):
    item = probe.ProbeItem("x", BSAction.Sell)
    ordered = probe.ProbeOrdered("a")
    watched = [item, ordered, probe.ProbeItem, probe.ProbeOrdered, BSAction, BSAction.Sell]

    def exercise():
        probe.copy_item(item)
        probe.item_list(2)
        ordered.items = [item, item]
        ordered.items = []
        ordered.second = 3
        str(ordered)
        with pytest.raises(TypeError):
            probe.copy_item("x")
        with pytest.raises(TypeError):
            ordered.items = [item, 1]
        item.side

    # Cyclic garbage (such as the tracebacks of the refused calls) holds references until a
    # collection, which other threads' allocations may start at any moment: both counts are
    # taken right after a collection.
    exercise()
    gc.collect()
    before = [sys.getrefcount(o) for o in watched]
    for _ in range(50):
        exercise()
    gc.collect()
    assert [sys.getrefcount(o) for o in watched] == before
