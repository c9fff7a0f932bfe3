// Installs the process's logger: three daily log files under "./log".
#pragma once

#include "error.hpp"

namespace sdk_core::logging {

// Creates "./log" (readable by the owner alone; an existing folder is used as it is) and
// installs the file logger with the level of `mode` (0 Error, 1 Info, 2 and above Debug). Fails when the folder cannot be created or a logger is already installed, which
// then stays as it was.
Result<void> setup_logger(unsigned mode);

}  // namespace sdk_core::logging
