// _tavik_oxa_probe: classes that exercise every value kind and path of the class frame, for the
// module's own test suites. It lives in the same shared library as _tavik_oxa (so it runs the
// very machinery that ships), is not an attribute of _tavik_oxa, and is reached only by loading
// the library under this name explicitly:
//
//   importlib.machinery.ExtensionFileLoader("_tavik_oxa_probe", _tavik_oxa.__file__)
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "class_frame/class.hpp"
#include "probe/delivery_probe.hpp"
#include "probe/probe.hpp"
#include "py_model/enums.hpp"
#include "py_model/result.hpp"

namespace tavik_oxa::probe {

namespace {

namespace cf = class_frame;
using sdk_core::tavik::constants::BSAction;

// A small nested record: a text label and a side, which starts as the enumeration's zero value
// when not set.
struct ProbeItem {
    std::string label;
    BSAction side{};
};

// Holds one field of each value kind the class frame converts: text, 32- and 64-bit integers,
// double, bool, an enumeration, a nested record and a list of records. Then come an optional of
// each, and `wrapped`, which its declaration marks wrapped_in_text.
struct ProbeRecord {
    std::string text;
    std::int32_t small = 0;
    std::int64_t big = 0;
    double ratio = 0;
    bool flag = false;
    BSAction side{};
    ProbeItem item;
    std::vector<ProbeItem> items;
    std::optional<std::string> opt_text;
    std::optional<std::int32_t> opt_small;
    std::optional<std::int64_t> opt_big;
    std::optional<double> opt_ratio;
    std::optional<bool> opt_flag;
    std::optional<BSAction> opt_side;
    std::optional<ProbeItem> opt_item;
    std::optional<std::vector<ProbeItem>> opt_items;
    std::optional<std::string> wrapped;
};

// A nested record with the default object text of Python, printed inside ProbeRecord; built by
// a constructor function, and open to subclassing.
struct ProbeItemDecl {
    using Record = ProbeItem;
    static constexpr const char* name = "ProbeItem";
    static constexpr const char* text_name = "ProbeItem";
    // subclassable lets Python classes derive from ProbeItem.
    static constexpr bool subclassable = true;
    static constexpr auto fields = std::tuple{
        cf::field<&Record::label>("label").doc("標籤"),
        cf::field<&Record::side>("side"),
    };
    struct constructor {
        static constexpr std::array parameters{"label", "side"};
        // Only label is required, and a missing side becomes BSAction::UnDefined, so
        // ProbeItem("a") gives label "a" with side UnDefined. The label "refuse" raises
        // ValueError, which gives the tests a constructor that can fail.
        static constexpr std::size_t required = 1;
        static Record call(std::string label, std::optional<BSAction> side) {
            if (label == "refuse") cf::raise(PyExc_ValueError, "refused label");
            return {std::move(label), side.value_or(BSAction::UnDefined)};
        }
    };
};

}  // namespace

}  // namespace tavik_oxa::probe

// Maps the ProbeItem record to its class, so ProbeRecord's item fields and item_list's list can be
// shown as ProbeItem objects. The specialization sits in the frame's namespace, outside the
// anonymous one, and ahead of ProbeRecordDecl, which needs it.
template <>
struct tavik_oxa::class_frame::ClassOf<tavik_oxa::probe::ProbeItem> {
    using type = class_frame::Class<tavik_oxa::probe::ProbeItemDecl>;
};

namespace tavik_oxa::probe {

namespace {

using ProbeItemClass = cf::Class<ProbeItemDecl>;

struct ProbeRecordDecl {
    using Record = ProbeRecord;
    static constexpr const char* name = "ProbeRecord";
    // text_name differs from name, so the record's text form reads ProbeText while the class is
    // called ProbeRecord.
    static constexpr const char* text_name = "ProbeText";
    static constexpr bool own_text_form = true;

    // Backs the item_count attribute: the number of entries in items, converted to a 64-bit
    // integer.
    static std::int64_t item_count(const Record& record) { return static_cast<std::int64_t>(record.items.size()); }

    // Every stored field is marked writable one by one, unlike ProbeOrdered's class-wide switch.
    // item_count is a getter computed from items. The constructor below takes all seventeen stored
    // fields in declaration order.
    static constexpr auto fields = std::tuple{
        cf::field<&Record::text>("text").writable().doc("文字 v"),
        cf::field<&Record::small>("small").writable(),
        cf::field<&Record::big>("big").writable(),
        cf::field<&Record::ratio>("ratio").writable(),
        cf::field<&Record::flag>("flag").writable(),
        cf::field<&Record::side>("side").writable(),
        cf::field<&Record::item>("item").writable(),
        cf::field<&Record::items>("items").writable(),
        cf::field<&Record::opt_text>("opt_text").writable(),
        cf::field<&Record::opt_small>("opt_small").writable(),
        cf::field<&Record::opt_big>("opt_big").writable(),
        cf::field<&Record::opt_ratio>("opt_ratio").writable(),
        cf::field<&Record::opt_flag>("opt_flag").writable(),
        cf::field<&Record::opt_side>("opt_side").writable(),
        cf::field<&Record::opt_item>("opt_item").writable(),
        cf::field<&Record::opt_items>("opt_items").writable(),
        cf::field<&Record::wrapped>("wrapped").writable().wrapped_in_text(),
        cf::getter<&item_count>("item_count"),
    };
    using constructor = cf::FieldConstructor<
        &Record::text, &Record::small, &Record::big, &Record::ratio, &Record::flag, &Record::side, &Record::item,
        &Record::items, &Record::opt_text, &Record::opt_small, &Record::opt_big, &Record::opt_ratio,
        &Record::opt_flag, &Record::opt_side, &Record::opt_item, &Record::opt_items, &Record::wrapped>;

    // An instance method with a required and an optional parameter.
    struct Describe {
        static constexpr const char* name = "describe";
        static constexpr std::array parameters{"count", "label"};
        // count is required and label is optional. For text "x", describe(3) gives "x:3:None" and
        // describe(3, "y") gives "x:3:y".
        static constexpr std::size_t required = 1;
        static constexpr const char* docstring = "Describes the record.";
        static std::string call(const Record& self, std::int64_t count, std::optional<std::string> label) {
            return self.text + ":" + std::to_string(count) + ":" + label.value_or("None");
        }
    };

    // An instance method without parameters.
    struct Size {
        static constexpr const char* name = "size";
        // Gives the same count as item_count, but through a method call.
        static std::int64_t call(const Record& self) { return static_cast<std::int64_t>(self.items.size()); }
    };

    // Holds the exclusive borrow of `target` while `callback` runs; returns what it returns.
    struct WhileWriting {
        static constexpr const char* name = "while_writing";
        static constexpr bool is_static = true;
        static constexpr std::array parameters{"target", "callback"};
        // Only declared here, because its body needs ProbeRecordClass, which can be named only
        // once this declaration is complete.
        static cf::Ref call(cf::Ref target, cf::Ref callback);
    };

    using methods = cf::Methods<Describe, Size, WhileWriting>;
};

using ProbeRecordClass = cf::Class<ProbeRecordDecl>;

cf::Ref ProbeRecordDecl::WhileWriting::call(cf::Ref target, cf::Ref callback) {
    // The exclusive borrow lives in `record` until the function returns, so the callback runs
    // while the record is held. The callback's result, passed through cf::check, is what the
    // method returns.
    auto record = ProbeRecordClass::borrow_mut(target.get());
    return cf::check(PyObject_CallNoArgs(callback.get()));
}

// Every attribute writable by the class's declaration, and a text order other than the
// attribute order.
struct ProbeOrdered {
    std::string first;
    std::optional<std::int32_t> second;
    std::vector<ProbeItem> items;
};

// writable = true makes all three attributes settable at once. text_order prints items, first,
// second, while the attributes keep the order first, second, items. The constructor takes only
// first.
struct ProbeOrderedDecl {
    using Record = ProbeOrdered;
    static constexpr const char* name = "ProbeOrdered";
    static constexpr bool own_text_form = true;
    static constexpr bool writable = true;
    static constexpr auto fields = std::tuple{
        cf::field<&Record::first>("first"),
        cf::field<&Record::second>("second"),
        cf::field<&Record::items>("items"),
    };
    using text_order = cf::TextOrder<&Record::items, &Record::first, &Record::second>;
    using constructor = cf::FieldConstructor<&Record::first>;
};

using ProbeOrderedClass = cf::Class<ProbeOrderedDecl>;

// A list of `count` new ProbeItem objects, moved out of their records.
PyObject* item_list(PyObject*, PyObject* count) {
    return cf::entry([&] {
        // count is read as a 32-bit integer and each label is its index, so count 3 gives items
        // "0", "1" and "2", each with the default side.
        std::vector<ProbeItem> items(static_cast<std::size_t>(cf::Convert<std::int32_t>::from_py(count)));
        for (std::size_t i = 0; i < items.size(); ++i) items[i].label = std::to_string(i);
        return ProbeItemClass::list_into_py(std::move(items)).release();
    });
}

// Results as the operations make them.
PyObject* result_success(PyObject*, PyObject* data) {
    return cf::entry([&] {
        // Under METH_O, `data` arrives as a borrowed reference, so it is wrapped with Ref::borrow,
        // not steal, before it goes into the success result.
        return py_model::CustomReturnTypeClass::into_py(py_model::CustomReturnType::success(cf::Ref::borrow(data)))
            .release();
    });
}

PyObject* result_failure(PyObject*, PyObject* message) {
    return cf::entry([&] {
        // The message must convert to std::string before the failure result is built.
        auto text = cf::Convert<std::string>::from_py(message);
        return py_model::CustomReturnTypeClass::into_py(py_model::CustomReturnType::failure(std::move(text))).release();
    });
}

// A class whose class attribute cannot be made.
struct Nothing {};

// A class whose record type is empty. Its ClassObject is built on the first call of class_object
// and is never deleted, so the reference stays valid for the rest of the process.
struct BrokenClass : cf::PyClass<BrokenClass, Nothing> {
    static cf::ClassObject& class_object() {
        static cf::ClassObject& object = *new cf::ClassObject(describe());
        return object;
    }
    static cf::ClassDescription describe() {
        cf::ClassDescription d;
        d.name = "Broken";
        d.basic_size = basic_size;
        d.dealloc = &dealloc;
        // The maker of the only class attribute always raises ValueError "no value", so any
        // attempt to make that attribute fails.
        d.class_attributes.push_back({"value", []() -> cf::Ref { cf::raise(PyExc_ValueError, "no value"); }});
        return d;
    }
};

PyObject* build_broken(PyObject*, PyObject*) {
    // Asks for the type object, whose class attribute comes from the failing maker above; the
    // returned reference is borrowed and then released to the caller.
    return cf::entry([] { return cf::Ref::borrow(BrokenClass::type_object()).release(); });
}

PyObject* new_broken(PyObject*, PyObject*) {
    // Makes an instance from an empty record, reaching the same broken class through new_object
    // instead.
    return cf::entry([] { return BrokenClass::new_object({}).release(); });
}

// One new instance of each enumeration class that the module does not register.
PyObject* unregistered_enum_values(PyObject*, PyObject*) {
    return cf::entry([] {
        namespace trading = sdk_core::tavik::constants;
        // These enumeration classes are not added to the module, so their instances are made
        // directly. PyTuple_Pack takes its own references, and a, b and c drop theirs when the
        // lambda ends.
        cf::Ref a = py_model::FutOptOrderTypeClass::new_object(trading::FutOptOrderType::New);
        cf::Ref b = py_model::FutOptPriceTypeClass::new_object(trading::FutOptPriceType::RangeMarket);
        cf::Ref c = py_model::FutOptMarketTypeClass::new_object(trading::FutOptMarketType::OptionNight);
        return cf::check(PyTuple_Pack(3, a.get(), b.get(), c.get())).release();
    });
}

// The probe's free functions: METH_NOARGS entries ignore their second argument, METH_O entries get
// their one argument, and the all-null entry ends the table.
PyMethodDef functions[] = {
    {"build_broken", build_broken, METH_NOARGS, nullptr},
    {"new_broken", new_broken, METH_NOARGS, nullptr},
    {"unregistered_enum_values", unregistered_enum_values, METH_NOARGS, nullptr},
    {"copy_item", copy_of<ProbeItemClass>, METH_O, nullptr},
    {"copy_record", copy_of<ProbeRecordClass>, METH_O, nullptr},
    {"item_list", item_list, METH_O, nullptr},
    {"result_success", result_success, METH_O, nullptr},
    {"result_failure", result_failure, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of -1 gives the module no per-module state. Apart from the method table, the remaining
// slots are left null.
PyModuleDef probe_def = {
    PyModuleDef_HEAD_INIT, "_tavik_oxa_probe", nullptr, -1, functions, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace tavik_oxa::probe

PyMODINIT_FUNC PyInit__tavik_oxa_probe() {
    using namespace tavik_oxa;
    // steal takes ownership of the new module, and a null result means creation already failed
    // with the error set.
    class_frame::Ref module = class_frame::Ref::steal(PyModule_Create(&probe::probe_def));
    if (!module) return nullptr;
    // entry_status runs the registrations and reports failure as a negative status. A failure in
    // any class or probe group therefore skips the registrations after it.
    const int status = class_frame::entry_status([&] {
        probe::ProbeRecordClass::add_to_module(module.get());
        probe::ProbeItemClass::add_to_module(module.get());
        probe::ProbeOrderedClass::add_to_module(module.get());
        probe::add_account_probes(module.get());
        probe::add_order_probes(module.get());
        probe::add_futopt_probes(module.get());
        probe::add_delivery_probe(module.get());
    });
    // Returning null lets the `module` Ref release the partly filled module.
    if (status < 0) return nullptr;
    // release passes the module's reference on to the import machinery.
    return module.release();
}
