/*
 * Binds the arguments of a Python call to named parameter slots, builds the text signature of a
 * callable, and re-raises conversion TypeErrors under the argument's name. bind_arguments fills
 * the span that convert_arguments then reads. raise_argument_error runs from convert_argument's
 * catch while the conversion error is still set.
 */
#include "class_frame/binding.hpp"

namespace tavik_oxa::class_frame {

namespace {

// Joins one name as "'a'", two as "'a' and 'b'", and three or more as "'a', 'b', and 'c'".
std::string quoted_names(const std::vector<const std::string*>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() == 2) {
                text += " and ";
            } else if (i + 1 == names.size()) {
                text += ", and ";
            } else {
                text += ", ";
            }
        }
        text += "'" + *names[i] + "'";
    }
    return text;
}

}  // namespace

std::string text_signature(const Parameters& parameters, bool with_self) {
    std::string text = "(";
    // With no parameters, "$self" stands alone, so the signature ends "($self)" with no trailing
    // comma.
    if (with_self) text += parameters.names.empty() ? "$self" : "$self, ";
    for (std::size_t i = 0; i < parameters.names.size(); ++i) {
        if (i > 0) text += ", ";
        text += parameters.names[i];
        // Names past `required` default to None: names a, b, c with required 2 give "(a, b,
        // c=None)".
        if (i >= parameters.required) text += "=None";
    }
    return text + ")";
}

void bind_arguments(const Parameters& parameters, PyObject* args, PyObject* kwargs, std::span<PyObject*> bound) {
    const std::size_t count = parameters.names.size();
    // A null args counts as zero positional arguments; a negative size means a Python error is
    // already set.
    const Py_ssize_t given = args != nullptr ? PyTuple_Size(args) : 0;
    if (given < 0) throw_error_set();
    const auto positional = static_cast<std::size_t>(given);

    // For example, required 1, count 3 and 4 given gives "takes from 1 to 3 positional arguments
    // but 4 were given".
    if (positional > count) {
        std::string takes = parameters.required == count
                                ? std::to_string(count)
                                : "from " + std::to_string(parameters.required) + " to " + std::to_string(count);
        raise(PyExc_TypeError, parameters.full_name + " takes " + takes + " positional arguments but " +
                                   std::to_string(positional) + (positional == 1 ? " was given" : " were given"));
    }
    for (std::size_t i = 0; i < positional; ++i) {
        bound[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
    }

    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            // index == count means no match, and a key that is not a string never matches.
            std::size_t index = count;
            if (PyUnicode_Check(key)) {
                for (std::size_t i = 0; i < count; ++i) {
                    if (PyUnicode_CompareWithASCIIString(key, parameters.names[i].c_str()) == 0) {
                        index = i;
                        break;
                    }
                }
            }
            if (index == count) {
                PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'",
                             parameters.full_name.c_str(), key);
                throw_error_set();
            }
            // This relies on `bound` arriving all null, as both callers create it. A keyword can
            // collide only with a positional fill, since dict keys are unique.
            if (bound[index] != nullptr) {
                raise(PyExc_TypeError,
                      parameters.full_name + " got multiple values for argument '" + parameters.names[index] + "'");
            }
            bound[index] = value;
        }
    }

    std::vector<const std::string*> missing;
    // Only leading required slots are checked; optional ones may stay null and later convert to
    // None.
    for (std::size_t i = 0; i < parameters.required; ++i) {
        if (bound[i] == nullptr) missing.push_back(&parameters.names[i]);
    }
    if (!missing.empty()) {
        raise(PyExc_TypeError, parameters.full_name + " missing " + std::to_string(missing.size()) +
                                   (missing.size() == 1 ? " required positional argument: "
                                                        : " required positional arguments: ") +
                                   quoted_names(missing));
    }
}

void raise_argument_error(const std::string& name) {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // The type is compared by identity, so a TypeError subclass is restored unchanged.
    if (type != PyExc_TypeError) {
        PyErr_Restore(type, value, traceback);
        throw_error_set();
    }
    // Normalising makes value an exception instance for PyObject_Str. The steals release the
    // fetched references on every exit path, including a failing check.
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref owned_type = Ref::steal(type);
    Ref error = Ref::steal(value);
    Ref owned_traceback = Ref::steal(traceback);

    Ref text = check(PyObject_Str(error.get()));
    Ref message = check(PyUnicode_FromFormat("argument '%s': %U", name.c_str(), text.get()));
    Ref replacement = check(PyObject_CallFunctionObjArgs(PyExc_TypeError, message.get(), nullptr));
    // The original's cause carries over to the replacement; GetCause returns a new reference that
    // SetCause steals.
    PyException_SetCause(replacement.get(), PyException_GetCause(error.get()));
    PyErr_SetObject(PyExc_TypeError, replacement.get());
    throw ErrorAlreadySet{};
}

}  // namespace tavik_oxa::class_frame
