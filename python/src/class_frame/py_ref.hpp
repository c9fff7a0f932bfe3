// An owned reference to a Python object. Copies and releases need the interpreter lock.
#pragma once

#include <Python.h>

#include <utility>

namespace tavik_oxa::class_frame {

class Ref {
  public:
    Ref() noexcept = default;
    // Takes over a new reference (the result of most C API calls).
    static Ref steal(PyObject* object) noexcept {
        Ref r;
        r.object_ = object;
        return r;
    }
    // Adds a reference to a borrowed one.
    static Ref borrow(PyObject* object) noexcept {
        Py_XINCREF(object);
        return steal(object);
    }

    Ref(const Ref& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    // Hands the reference to the caller.
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

  private:
    PyObject* object_ = nullptr;
};

}  // namespace tavik_oxa::class_frame
