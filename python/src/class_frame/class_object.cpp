/*
 * Builds a Python class object lazily from a ClassDescription, then sets its class attributes.
 * type_object and type_for_use return the cached object once it is both built and filled.
 * Otherwise build assembles the slot list, the terminated method and getset tables and a spec
 * named "builtins.<name>", and hands them to PyType_FromSpec. fill_class_attributes then runs each
 * attribute factory and sets the results on the class. The state kept between calls is type_, the
 * tables, doc_, attributes_filled_ and filling_threads_.
 */
#include "class_frame/class_object.hpp"

#include <algorithm>
#include <utility>

#include "class_frame/errors.hpp"

namespace tavik_oxa::class_frame {

namespace {

// Serves as the new slot when the description has no constructor, so calling the class raises
// TypeError instead of creating an instance.
PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "No constructor defined");
    return nullptr;
}

// Slot entries hold untyped pointers; this casts a typed function pointer for them.
template <class F>
void* slot_function(F* function) {
    return reinterpret_cast<void*>(function);
}

}  // namespace

ClassObject::ClassObject(ClassDescription description)
    : description_(std::move(description)), spec_name_("builtins." + description_.name) {}

// Composed once and cached, so Py_tp_doc can point at stable characters. Example: name "Point",
// signature "(x, y)", docstring "A point" give "Point(x, y)\n--\n\nA point", the layout from which
// the interpreter reads a text signature.
const std::string& ClassObject::doc() {
    if (!doc_) {
        std::string text;
        if (description_.text_signature) {
            text = description_.name + *description_.text_signature + "\n--\n\n";
        }
        text += description_.docstring;
        doc_ = std::move(text);
    }
    return *doc_;
}

void ClassObject::build() {
    const std::string& documentation = doc();

    std::vector<PyType_Slot> slots;
    // Deallocation and creation slots are always given; the others only when the description sets
    // them.
    slots.push_back({Py_tp_dealloc, slot_function(description_.dealloc)});
    slots.push_back({Py_tp_new, slot_function(description_.constructor != nullptr ? description_.constructor
                                                                                 : &no_constructor)});
    // With no signature and an empty docstring, no doc slot is added.
    if (!documentation.empty()) {
        slots.push_back({Py_tp_doc, const_cast<char*>(documentation.c_str())});
    }
    if (description_.str != nullptr) slots.push_back({Py_tp_str, slot_function(description_.str)});
    if (description_.repr != nullptr) slots.push_back({Py_tp_repr, slot_function(description_.repr)});
    if (description_.int_ != nullptr) slots.push_back({Py_nb_int, slot_function(description_.int_)});
    if (description_.richcompare != nullptr) {
        slots.push_back({Py_tp_richcompare, slot_function(description_.richcompare)});
    }
    // The class object keeps pointing at these tables; they live as long as this object.
    if (!description_.methods.empty() && method_table_.empty()) {
        // The emptiness check keeps a second build, after a failed one, from appending the entries
        // and terminator again.
        method_table_ = description_.methods;
        // The zeroed entry marks the end of the table.
        method_table_.push_back({nullptr, nullptr, 0, nullptr});
    }
    if (!method_table_.empty()) slots.push_back({Py_tp_methods, method_table_.data()});
    if (!description_.attributes.empty() && getset_table_.empty()) {
        getset_table_ = description_.attributes;
        getset_table_.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    }
    if (!getset_table_.empty()) slots.push_back({Py_tp_getset, getset_table_.data()});
    // The zero slot ends the slot array.
    slots.push_back({0, nullptr});

    unsigned int flags = Py_TPFLAGS_DEFAULT;
    // Without BASETYPE the interpreter refuses to subclass the class.
    if (description_.subclassable) flags |= Py_TPFLAGS_BASETYPE;
    // Item size 0: every instance has the fixed size basic_size.
    PyType_Spec spec{spec_name_.c_str(), description_.basic_size, 0, flags, slots.data()};
    PyObject* type = PyType_FromSpec(&spec);
    // type_ stays null, so the next call builds again.
    if (type == nullptr) throw_error_set();
    // A class object stored meanwhile (by Python code run on another thread) stays in use.
    if (type_ == nullptr) {
        type_ = type;
    } else {
        Py_DECREF(type);
    }
}

// Runs all factories before setting anything, so a failing factory leaves none of the attributes
// on the class. The thread mark is removed on every failing exit through leave.
void ClassObject::fill_class_attributes() {
    if (attributes_filled_) return;
    const auto me = std::this_thread::get_id();
    // A factory of this class building an instance of the class itself: it gets the class
    // object before its attributes are set.
    if (std::find(filling_threads_.begin(), filling_threads_.end(), me) != filling_threads_.end()) return;
    filling_threads_.push_back(me);
    auto leave = [&] {
        auto it = std::find(filling_threads_.begin(), filling_threads_.end(), me);
        if (it != filling_threads_.end()) filling_threads_.erase(it);
    };

    std::vector<std::pair<const std::string*, Ref>> values;
    values.reserve(description_.class_attributes.size());
    for (const ClassAttribute& attribute : description_.class_attributes) {
        try {
            values.emplace_back(&attribute.name, attribute.factory());
        } catch (...) {
            set_error_from_current_exception();
            leave();
            raise_from_current(PyExc_RuntimeError, "An error occurred while initializing `" + description_.name +
                                                       "." + attribute.name + "`");
        }
    }
    // The values built here are dropped.
    if (attributes_filled_) {  // another thread finished first; its values stay
        leave();
        return;
    }
    for (auto& [name, value] : values) {
        // Example: variants A and B are set on the class as A, then B.
        if (PyObject_SetAttrString(type_, name->c_str(), value.get()) < 0) {
            leave();
            raise_from_current(PyExc_RuntimeError,
                               "An error occurred while initializing `" + description_.name + ".__dict__`");
        }
    }
    attributes_filled_ = true;
    // Once filled, no thread needs its mark; the early return above ends later calls.
    filling_threads_.clear();
}

PyObject* ClassObject::type_object() {
    // If building succeeded but filling failed, type_ is kept and a later call retries only the
    // filling.
    if (type_ != nullptr && attributes_filled_) return type_;
    try {
        if (type_ == nullptr) build();
        fill_class_attributes();
    } catch (...) {
        // Any exception, ErrorAlreadySet included, is first made a Python error, which then
        // becomes the cause of the RuntimeError.
        set_error_from_current_exception();
        raise_from_current(PyExc_RuntimeError, "An error occurred while initializing class " + description_.name);
    }
    return type_;
}

PyObject* ClassObject::type_for_use() {
    if (type_ != nullptr && attributes_filled_) return type_;
    try {
        return type_object();
    } catch (const ErrorAlreadySet&) {
        // Prints the wrapped error, with its cause, and clears it before a plain RuntimeError
        // replaces it.
        PyErr_PrintEx(0);
        raise(PyExc_RuntimeError, "failed to create type object for " + description_.name);
    }
}

void ClassObject::add_to_module(PyObject* module) {
    PyObject* type = type_object();
    class_frame::add_to_module(module, description_.name.c_str(), type);
}

void add_to_module(PyObject* module, const char* name, PyObject* value) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        // Only a missing __all__ is created as an empty list; other lookup errors unwind.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_error_set();
        PyErr_Clear();
        all = check(PyList_New(0));
        check_status(PyObject_SetAttrString(module, "__all__", all.get()));
    }
    // An existing __all__ that is not a list gives TypeError.
    if (!PyList_Check(all.get())) raise_cannot_convert(all.get(), "list");
    Ref text = check(PyUnicode_FromString(name));
    // A name added twice appears twice in __all__.
    check_status(PyList_Append(all.get(), text.get()));
    check_status(PyObject_SetAttrString(module, name, value));
}

}  // namespace tavik_oxa::class_frame
