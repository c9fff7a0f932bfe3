// The class object of one Python class of the module: built from its description on first
// use, once per process, under the interpreter lock, and kept for the life of the process.
#pragma once

#include <Python.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "class_frame/py_ref.hpp"

namespace tavik_oxa::class_frame {

// A value set on the class object once it is built (the variants of an enumeration class).
struct ClassAttribute {
    std::string name;
    std::function<Ref()> factory;  // runs with the interpreter lock held
};

// What a class is made of; fixed for the life of the process.
struct ClassDescription {
    std::string name;                           // __name__ and __qualname__
    std::string docstring;                      // after the signature in the documentation
    std::optional<std::string> text_signature;  // "(a, b=None)", for classes with a constructor
    bool subclassable = false;
    int basic_size = 0;
    destructor dealloc = nullptr;
    newfunc constructor = nullptr;  // none: calls raise "No constructor defined"
    reprfunc str = nullptr;
    reprfunc repr = nullptr;
    unaryfunc int_ = nullptr;
    richcmpfunc richcompare = nullptr;
    std::vector<PyGetSetDef> attributes;  // without the terminating entry
    std::vector<PyMethodDef> methods;     // without the terminating entry
    std::vector<ClassAttribute> class_attributes;
};

// The class object points into this object (its name, method and attribute tables) for the life
// of the process, and the interpreter may still run after static destructors have: a program
// that embeds it can finalise it from an exit handler. So every ClassObject, and every text or
// parameter list that a method entry uses, is made once and never destroyed.
class ClassObject {
  public:
    explicit ClassObject(ClassDescription description);
    ClassObject(const ClassObject&) = delete;
    ClassObject& operator=(const ClassObject&) = delete;

    const std::string& name() const noexcept { return description_.name; }

    // The class object (borrowed; it lives as long as the process). A failure unwinds with
    // RuntimeError "An error occurred while initializing class <name>" set.
    PyObject* type_object();

    // As type_object, for instance creation and argument checks: a failure is printed to
    // standard error and unwinds with RuntimeError "failed to create type object for <name>".
    PyObject* type_for_use();

    // The documentation text: "<name><signature>\n--\n\n<docstring>", or the docstring alone.
    const std::string& doc();

    // Appends the name to the module's __all__ and sets the class as a module attribute.
    void add_to_module(PyObject* module);

  private:
    void build();
    void fill_class_attributes();

    ClassDescription description_;
    std::string spec_name_;  // "builtins.<name>"; the class object keeps pointing at it
    std::vector<PyGetSetDef> getset_table_;
    std::vector<PyMethodDef> method_table_;
    std::optional<std::string> doc_;
    PyObject* type_ = nullptr;
    bool attributes_filled_ = false;
    std::vector<std::thread::id> filling_threads_;
};

// Appends a name to the module's __all__ (creating it) and sets the module attribute.
void add_to_module(PyObject* module, const char* name, PyObject* value);

}  // namespace tavik_oxa::class_frame
