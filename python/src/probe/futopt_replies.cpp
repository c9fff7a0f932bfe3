// FutOptReplies: the futures/options order results and fills read from notice bodies, which no
// callback hands to Python.
#include <Python.h>

#include "probe/probe.hpp"
#include "py_model/futopt.hpp"

namespace tavik_oxa::probe {

namespace {

namespace cf = class_frame;
namespace models = sdk_core::tavik::models;

constexpr char order_name[] = "futopt_order";
constexpr char fill_name[] = "futopt_fill";

sdk_core::Result<models::futopt::FutOptFilledData> read_fill(const sdk_core::json::Document& body) {
    return models::deserialize<models::futopt::FutOptFilledData>(body);
}

struct FutOptRepliesDecl {
    using Record = NoRecord;
    static constexpr const char* name = "FutOptReplies";
    using methods = cf::Methods<ReadBody<order_name, &models::futopt::order_result::FutOptOrderResult::from_value>,
                                ReadBody<fill_name, &read_fill>,
                                WhileWriting<py_model::FutOptOrderResultClass>>;
};

}  // namespace

void add_futopt_probes(PyObject* module) { cf::Class<FutOptRepliesDecl>::add_to_module(module); }

}  // namespace tavik_oxa::probe
