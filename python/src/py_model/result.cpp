#include "py_model/result.hpp"

namespace tavik_oxa::py_model {

class_frame::Ref result_text(const CustomReturnType& result) {
    namespace cf = class_frame;
    const cf::Ref message = result.message ? cf::Convert<std::string>::to_py(*result.message)
                                           : cf::check(PyUnicode_FromString("None"));
    // %S is the str() of the data object; whatever it raises ends the text form.
    return cf::check(PyUnicode_FromFormat("Result {\n  is_success: %s,\n  message: %U,\n  data: %S\n}",
                                          result.is_success ? "True" : "False", message.get(), result.data.get()));
}

}  // namespace tavik_oxa::py_model
