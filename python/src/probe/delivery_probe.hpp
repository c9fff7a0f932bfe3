// ProbeDelivery: the callback delivery of an SDK object without a connection, for the module's
// own test suites; the test pushes the messages a connection would send. ProbeLocked: an object
// behind the SDK lock, to show which locks a waiting call holds. ProbeCoreSDK: CoreSDK operations
// pointed at local stand-ins of the fixed service addresses.
#pragma once

#include <Python.h>

namespace tavik_oxa::probe {

void add_delivery_probe(PyObject* module);

}  // namespace tavik_oxa::probe
