"""Checks that every record class of the module shares: class facts, attribute tables, read-only
and writable attributes, and reference counts that stay put."""
import json
import sys
import types

import pytest


def body(value):
    """A reply body as the gateway writes it."""
    return json.dumps(value, ensure_ascii=False)


def attribute_names(cls):
    return [name for name, value in vars(cls).items() if isinstance(value, types.GetSetDescriptorType)]


def check_class(obj, name, attributes, docs=None, own_text=True, docstring=None):
    """Name, attribute order, doc texts, no constructor, no subclass, and the text form kind."""
    cls = type(obj)
    assert cls.__name__ == cls.__qualname__ == name and cls.__module__ == "builtins"
    assert cls.__doc__ == docstring
    assert attribute_names(cls) == attributes
    docs = docs or {}
    assert {a: getattr(cls, a).__doc__ for a in attributes} == {a: docs.get(a, "") for a in attributes}
    for args in [(), (1,), ("x", "y")]:
        with pytest.raises(TypeError) as info:
            cls(*args)
        assert str(info.value) == "No constructor defined"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(AttributeError):
        obj.not_an_attribute = 1
    if own_text:
        assert str(obj) == repr(obj) and not repr(obj).startswith("<builtins.")
    else:
        assert repr(obj).startswith(f"<builtins.{name} object at 0x") and str(obj) == repr(obj)


def check_read_only(obj):
    """Every attribute refuses assignment and deletion with the interpreter's own error."""
    before = values(obj)
    for name in attribute_names(type(obj)):
        with pytest.raises(AttributeError) as info:
            setattr(obj, name, getattr(obj, name))
        assert str(info.value) != "can't delete attribute"
        with pytest.raises(AttributeError) as info:
            delattr(obj, name)
        assert str(info.value) != "can't delete attribute"
    assert values(obj) == before


def check_no_deletion(obj):
    """A writable attribute refuses deletion with the frame's own text; the record is unchanged."""
    text = str(obj)
    for name in attribute_names(type(obj)):
        with pytest.raises(AttributeError) as info:
            delattr(obj, name)
        assert str(info.value) == "can't delete attribute"
    assert str(obj) == text


def is_record(value):
    """An object of one of the module's record classes."""
    return not isinstance(value, (bool, int, float, str, list, type(None))) and bool(attribute_names(type(value)))


def values(obj):
    """The attributes as plain Python values: records as their own values, enumerations by repr."""
    def plain(v):
        if isinstance(v, list):
            return [plain(i) for i in v]
        if is_record(v):
            return values(v)
        if v is None or isinstance(v, (bool, int, float, str)):
            return v
        return repr(v)
    return {name: plain(getattr(obj, name)) for name in attribute_names(type(obj))}


def check_refused(obj, name, value, error, message):
    """An assignment refused with `error` (and `message`, when given) leaves the record as it was."""
    before = values(obj)
    with pytest.raises(error) as info:
        setattr(obj, name, value)
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message
    assert values(obj) == before


def check_refcounts_stay(exercise, *watched):
    exercise()
    before = [sys.getrefcount(o) for o in watched]
    for _ in range(30):
        exercise()
    assert [sys.getrefcount(o) for o in watched] == before


def read_everything(obj):
    """Reads every attribute, nested ones included, and the text forms."""
    str(obj)
    repr(obj)
    for name in attribute_names(type(obj)):
        v = getattr(obj, name)
        for item in v if isinstance(v, list) else [v]:
            if is_record(item):
                read_everything(item)
