// The settings file that a DMA login requires: it must exist and hold one JSON value.
#pragma once

#include <string>

#include "error.hpp"

namespace sdk_core::tavik::tavik_sdk::auth {

// True when the file at `path` holds one JSON value, whitespace around it allowed; its
// content is not used. Only a regular file of at most 1 MiB is read. Errors: DmaError
// FileOpenFail (carrying the path) when it cannot be opened or is not a regular file (a
// folder, a FIFO, a device), DmaFileReadError when it cannot be read, is larger than 1 MiB or
// is not UTF-8, the JSON reader's error otherwise.
[[nodiscard]] Result<bool> read_dma_setting(const std::string& path);

}  // namespace sdk_core::tavik::tavik_sdk::auth
