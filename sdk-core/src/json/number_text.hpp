// The one way the system prints a double as text.
#pragma once

#include <string>

namespace sdk_core::json {

// The fewest significant digits that read back as the same double, in plain positional notation:
// never an exponent, no decimal point when the value is whole, "-" for a negative value (also
// negative zero). 1e21 gives "1000000000000000000000", 1.5e-7 gives "0.00000015".
[[nodiscard]] std::string format_shortest(double value);

}  // namespace sdk_core::json
