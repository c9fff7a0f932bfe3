// The settings file that a DMA login requires: it must exist and hold one JSON value.
#pragma once

#include <string>

#include "error.hpp"

namespace sdk_core::tavik::tavik_sdk::auth {

// True when the file at `path` holds one JSON value, whitespace around it allowed; its
// content is not used. Errors: DmaError FileOpenFail (carrying the path) when it cannot be
// opened, DmaFileReadError when it cannot be read or is not UTF-8, the JSON reader's error
// otherwise.
[[nodiscard]] Result<bool> read_dma_setting(const std::string& path);

}  // namespace sdk_core::tavik::tavik_sdk::auth
