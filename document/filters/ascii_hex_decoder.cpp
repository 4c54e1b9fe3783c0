/*
 * Builds bytes from hex digits, holding the first digit of a pair until the second arrives,
 * whatever skipped bytes lie between.
 */
#include "document/filters/ascii_hex_decoder.h"

#include <algorithm>

#include "document/pdf_lexer.h"

namespace CorExtract {

namespace {


}  // namespace

std::vector<uint8_t> decode_ascii_hex(const std::vector<uint8_t>& data, size_t max_output) {
    std::vector<uint8_t> out;
    out.reserve(std::min(data.size() / 2 + 1, max_output));
    // Negative while no digit waits; 0 is a real digit and could not mark that.
    int high = -1;
    for (uint8_t c : data) {
        if (c == '>') break;
        const int v = hex_digit_value(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
            continue;
        }
        if (out.size() >= max_output) return {};
        out.push_back(static_cast<uint8_t>(high << 4 | v));
        high = -1;
    }
    // "4A7>" gives 0x4A, then 0x70 here.
    if (high >= 0) {
        if (out.size() >= max_output) return {};
        out.push_back(static_cast<uint8_t>(high << 4));
    }
    return out;
}

}  // namespace CorExtract
