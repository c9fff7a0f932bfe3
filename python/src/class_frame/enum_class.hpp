// The Python class of a domain enumeration E (one with EnumInfo<E>): named as the enumeration,
// one class attribute per variant in declaration order, repr "<Class>.<Variant>", int() the
// variant's position, == and != against integers (index protocol) and instances of the same
// class, no ordering, no hash, no constructor.
#pragma once

#include <Python.h>

#include <cstddef>
#include <string>

#include "class_frame/class_object.hpp"
#include "class_frame/convert.hpp"
#include "class_frame/errors.hpp"
#include "class_frame/instance.hpp"
#include "tavik/enum_info.hpp"

namespace tavik_oxa::class_frame {

template <sdk_core::tavik::DomainEnum E>
class EnumClass : public PyClass<EnumClass<E>, E> {
    using Base = PyClass<EnumClass<E>, E>;
    using Info = sdk_core::tavik::EnumInfo<E>;

  public:
    static ClassObject& class_object() {
        static ClassObject& object = *new ClassObject(describe());  // never destroyed, see ClassObject
        return object;
    }

  private:
    static ClassDescription describe() {
        ClassDescription d;
        d.name = std::string(Info::type_name);
        d.basic_size = Base::basic_size;
        d.dealloc = &Base::dealloc;
        d.repr = &repr;
        d.int_ = &to_int;
        d.richcompare = &compare;
        for (std::size_t i = 0; i < Info::names.size(); ++i) {
            d.class_attributes.push_back(
                {std::string(Info::names[i]), [i] { return Base::new_object(static_cast<E>(i)); }});
        }
        return d;
    }

    static PyObject* repr(PyObject* self) {
        return entry([&] {
            const E value = *Base::borrow(self);
            std::string text(Info::type_name);
            text += '.';
            text += sdk_core::tavik::name(value);
            return check(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()))).release();
        });
    }

    static PyObject* to_int(PyObject* self) {
        return entry([&] { return check(PyLong_FromLongLong(sdk_core::tavik::position(*Base::borrow(self)))).release(); });
    }

    // The variant of an instance of this class, or nothing (no error left set).
    static bool read_variant(PyObject* object, E& value) {
        try {
            value = *Base::borrow(object);
            return true;
        } catch (const ErrorAlreadySet&) {
            PyErr_Clear();
            return false;
        }
    }

    static PyObject* compare(PyObject* self, PyObject* other, int op) {
        return entry([&]() -> PyObject* {
            E mine{};
            if ((op != Py_EQ && op != Py_NE) || !read_variant(self, mine)) return not_implemented();
            const long long position = sdk_core::tavik::position(mine);
            // An integer through the index protocol; a failure here is not an error.
            if (Ref index = Ref::steal(PyNumber_Index(other))) {
                const long long number = PyLong_AsLongLong(index.get());
                if (!(number == -1 && PyErr_Occurred() != nullptr)) return answer(number == position, op);
            }
            PyErr_Clear();
            E theirs{};
            if (Base::is_instance(other) && read_variant(other, theirs)) {
                return answer(sdk_core::tavik::position(theirs) == position, op);
            }
            return not_implemented();
        });
    }

    static PyObject* answer(bool equal, int op) { return Convert<bool>::to_py(op == Py_EQ ? equal : !equal).release(); }
    static PyObject* not_implemented() { return Ref::borrow(Py_NotImplemented).release(); }
};

template <sdk_core::tavik::DomainEnum E>
struct ClassOf<E> {
    using type = EnumClass<E>;
};

}  // namespace tavik_oxa::class_frame
