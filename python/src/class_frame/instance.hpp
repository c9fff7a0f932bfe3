// The layout of an instance (object header, the value it owns, the borrow flag) and what every
// class does with its instances: type check, shared and exclusive borrow, creation and release.
#pragma once

#include <Python.h>

#include <cstddef>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "class_frame/class_object.hpp"
#include "class_frame/errors.hpp"
#include "class_frame/py_ref.hpp"

namespace tavik_oxa::class_frame {

template <class T>
struct Instance {
    static_assert(alignof(T) <= alignof(std::max_align_t), "the interpreter's allocator aligns to max_align_t");

    PyObject header;
    alignas(T) std::byte storage[sizeof(T)];
    // 0 free, n > 0 read n times over, -1 being written. Changed only under the interpreter lock.
    Py_ssize_t borrow_flag;

    static Instance* of(PyObject* object) noexcept { return reinterpret_cast<Instance*>(object); }
    T& value() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
};

// A shared borrow of an instance's value, given back when the guard goes.
template <class T>
class SharedBorrow {
  public:
    explicit SharedBorrow(PyObject* object) : object_(Ref::borrow(object)) {
        auto* instance = Instance<T>::of(object);
        if (instance->borrow_flag == -1) raise(PyExc_RuntimeError, "Already mutably borrowed");
        ++instance->borrow_flag;
    }
    SharedBorrow(SharedBorrow&& other) noexcept = default;
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;
    SharedBorrow& operator=(SharedBorrow&&) = delete;
    ~SharedBorrow() {
        if (object_) --Instance<T>::of(object_.get())->borrow_flag;
    }

    const T& operator*() const noexcept { return Instance<T>::of(object_.get())->value(); }
    const T* operator->() const noexcept { return &**this; }

  private:
    Ref object_;
};

// The exclusive borrow of an instance's value, for writing it.
template <class T>
class ExclusiveBorrow {
  public:
    explicit ExclusiveBorrow(PyObject* object) : object_(Ref::borrow(object)) {
        auto* instance = Instance<T>::of(object);
        if (instance->borrow_flag != 0) raise(PyExc_RuntimeError, "Already borrowed");
        instance->borrow_flag = -1;
    }
    ExclusiveBorrow(ExclusiveBorrow&& other) noexcept = default;
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
    ~ExclusiveBorrow() {
        if (object_) Instance<T>::of(object_.get())->borrow_flag = 0;
    }

    T& operator*() const noexcept { return Instance<T>::of(object_.get())->value(); }
    T* operator->() const noexcept { return &**this; }

  private:
    Ref object_;
};

// What every class of the module offers for its instances. `Self` provides
// `static ClassObject& class_object()`; T is the value an instance owns.
template <class Self, class T>
struct PyClass {
    using value_type = T;

    static PyObject* type_object() { return Self::class_object().type_object(); }
    static const std::string& name() { return Self::class_object().name(); }
    static void add_to_module(PyObject* module) { Self::class_object().add_to_module(module); }

    static bool is_instance(PyObject* object) {
        PyObject* type = Self::class_object().type_for_use();
        auto* object_type = Py_TYPE(object);
        return reinterpret_cast<PyObject*>(object_type) == type ||
               PyType_IsSubtype(object_type, reinterpret_cast<PyTypeObject*>(type)) != 0;
    }

    // The type check: the object itself, or TypeError "'T' object cannot be converted to '<name>'".
    static PyObject* downcast(PyObject* object) {
        if (!is_instance(object)) raise_cannot_convert(object, name());
        return object;
    }

    static SharedBorrow<T> borrow(PyObject* object) { return SharedBorrow<T>(downcast(object)); }
    static ExclusiveBorrow<T> borrow_mut(PyObject* object) { return ExclusiveBorrow<T>(downcast(object)); }

    // A copy of the value of an instance of this class: the by-value copy of an argument. The
    // object is neither changed nor kept.
    static T from_py(PyObject* object) { return T(*borrow(object)); }

    // A new instance owning the value.
    static Ref new_object(T value) {
        return construct(reinterpret_cast<PyTypeObject*>(Self::class_object().type_for_use()), std::move(value));
    }
    static Ref into_py(T value) { return new_object(std::move(value)); }

    // A new list of new instances, one per value, in order; the values move into them.
    static Ref list_into_py(std::vector<T> values) {
        Ref list = check(PyList_New(static_cast<Py_ssize_t>(values.size())));
        Py_ssize_t i = 0;
        for (T& value : values) PyList_SetItem(list.get(), i++, new_object(std::move(value)).release());
        return list;
    }

    // A new instance of `type` (this class or a subclass of it) owning the value.
    static Ref construct(PyTypeObject* type, T value) {
        auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
        if (alloc == nullptr) alloc = PyType_GenericAlloc;
        PyObject* object = alloc(type, 0);
        if (object == nullptr) throw_error_set();
        auto* instance = Instance<T>::of(object);
        new (instance->storage) T(std::move(value));
        instance->borrow_flag = 0;
        return Ref::steal(object);
    }

    // The deallocation slot: release the value in place, then the memory and the type reference.
    static void dealloc(PyObject* object) noexcept {
        PyTypeObject* type = Py_TYPE(object);
        Instance<T>::of(object)->value().~T();
        auto free_function = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
        free_function(object);
        Py_DECREF(reinterpret_cast<PyObject*>(type));
    }

    static constexpr int basic_size = static_cast<int>(sizeof(Instance<T>));
    static_assert(std::is_nothrow_move_constructible_v<T>, "values move into new instances without failing");
};

}  // namespace tavik_oxa::class_frame
