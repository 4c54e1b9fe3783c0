#include "editing/pdf_number_text.h"

#include <charconv>
#include <cmath>

namespace Corvane {

std::string format_fixed(double value, int decimals) {
    // to_chars never consults the locale; 330 characters hold any finite double at 9 decimals.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return "0";
    return std::string(buf, res.ptr);
}

}  // namespace Corvane
