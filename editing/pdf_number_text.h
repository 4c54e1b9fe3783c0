// Fixed-point numbers for content streams, written with a period whatever the process locale.
#pragma once

#include <string>

namespace Corvane {

// `value` with `decimals` digits after the point, as printf's "%.Nf" would print it in the C
// locale.
std::string format_fixed(double value, int decimals);

}  // namespace Corvane
