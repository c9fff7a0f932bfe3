// OrderReplies: the stock order results, batches and fills read from reply bodies, and the
// change objects a program makes from an order result.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.hpp"
#include "probe/probe.hpp"
#include "py_model/enums.hpp"
#include "py_model/filled.hpp"
#include "py_model/modify.hpp"
#include "py_model/order.hpp"
#include "py_model/order_result.hpp"

namespace tavik_oxa::probe {

namespace {

namespace cf = class_frame;
namespace stock = sdk_core::tavik::models::stock;
namespace order_result = stock::order_result;
namespace constants = sdk_core::tavik::constants;
namespace builders = sdk_core::tavik::tavik_sdk::stock;

// The change records as the make_modify_*_obj operations make them from an order result.
struct ModifyPriceOf {
    static constexpr const char* name = "modify_price";
    static constexpr bool is_static = true;
    static constexpr std::array parameters{"order", "price", "price_type"};
    // Only `order` must be passed. An omitted price or price_type reaches make_modify_price_record
    // as an empty optional.
    static constexpr std::size_t required = 1;
    static cf::Ref call(order_result::OrderResult order, std::optional<std::string> price,
                        std::optional<constants::PriceType> price_type) {
        auto change = builders::make_modify_price_record(order, std::move(price), price_type);
        // A failed build is raised as ValueError carrying the builder's own message, so the
        // dereference on the next line runs only for a record that was made.
        if (!change) cf::raise(PyExc_ValueError, change.error().message());
        return py_model::ModifyPriceClass::into_py(std::move(*change));
    }
};

struct ModifyQuantityOf {
    static constexpr const char* name = "modify_quantity";
    static constexpr bool is_static = true;
    static constexpr std::array parameters{"order", "quantity"};
    // Without a `required` member, both parameters must be given. This method does no range check
    // on quantity itself, so any rejection comes from make_modify_quantity_record and is raised as
    // ValueError with its message.
    static cf::Ref call(order_result::OrderResult order, std::int64_t quantity) {
        auto change = builders::make_modify_quantity_record(order, quantity);
        if (!change) cf::raise(PyExc_ValueError, change.error().message());
        return py_model::ModifyQuantityClass::into_py(std::move(*change));
    }
};

// The reader names are named arrays because ReadBody takes its name as a const char* template
// argument, and a string literal cannot be one. Each name becomes the Python name of a static
// method that takes the reply body text.
constexpr char order_result_name[] = "order_result";
constexpr char order_results_name[] = "order_results";
constexpr char batch_results_name[] = "batch_results";
constexpr char fills_name[] = "fills";

// With NoRecord as its record, the class only holds static methods. Each ReadBody parses the body,
// runs the listed reader and returns one object or a list of them. while_writing checks for
// OrderResult first, then ModifyPrice, and borrows any other target as ModifyQuantity without a
// further instance check.
struct OrderRepliesDecl {
    using Record = NoRecord;
    static constexpr const char* name = "OrderReplies";
    using methods = cf::Methods<ReadBody<order_result_name, &order_result::OrderResult::from_reply>,
                                ReadBody<order_results_name, &order_result::OrderResult::list_from_reply>,
                                ReadBody<batch_results_name, &stock::batch::BatchResult::list_from_reply>,
                                ReadBody<fills_name, &stock::filled::FilledData::list_from_reply>, ModifyPriceOf,
                                ModifyQuantityOf,
                                WhileWriting<py_model::OrderResultClass, py_model::ModifyPriceClass,
                                             py_model::ModifyQuantityClass>>;
};

// The request parameters of the core order record that a Python Order becomes, as JSON text.
PyObject* core_order(PyObject*, PyObject* object) {
    return cf::entry([&] {
        // The Python Order is read into its record and turned into the core order record, whose
        // request parameters are then rendered as text.
        auto order = sdk_core::tavik::tavik_sdk::stock::to_order_record(py_model::OrderClass::from_py(object));
        auto params = sdk_core::tavik::models::param_text(order);
        // A failed render of the parameters becomes ValueError with the render's message.
        if (!params) cf::raise(PyExc_ValueError, params.error().message());
        // release hands the new str's reference to Python as the function's result.
        return cf::Convert<std::string>::to_py(*params).release();
    });
}

// Each copy_* entry round-trips its argument through from_py and into_py, so it returns a new
// object of the same class. METH_O passes the single argument through, and the all-null entry ends
// the table as the C API requires.
PyMethodDef functions[] = {
    {"copy_order", copy_of<py_model::OrderClass>, METH_O, nullptr},
    {"core_order", core_order, METH_O, nullptr},
    {"copy_order_result", copy_of<py_model::OrderResultClass>, METH_O, nullptr},
    {"copy_batch_result", copy_of<py_model::BatchResultClass>, METH_O, nullptr},
    {"copy_modify_price", copy_of<py_model::ModifyPriceClass>, METH_O, nullptr},
    {"copy_modify_quantity", copy_of<py_model::ModifyQuantityClass>, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void add_order_probes(PyObject* module) {
    // The functions go in before the OrderReplies class, and the status of PyModule_AddFunctions
    // is handed to check_status rather than dropped.
    cf::check_status(PyModule_AddFunctions(module, functions));
    cf::Class<OrderRepliesDecl>::add_to_module(module);
}

}  // namespace tavik_oxa::probe
