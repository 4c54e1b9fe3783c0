/*
 * Turns ASCII85 text back into bytes in one pass, gathering digits into a 32-bit value and writing
 * it out big-endian once five have arrived.
 */
#include "document/filters/ascii85_decoder.h"

#include <algorithm>

#include "document/pdf_lexer.h"

namespace CorExtract {

namespace {

void append_group(uint32_t value, size_t count, std::vector<uint8_t>& out) {
    // Highest byte first; count must be 1 to 4, or the shift would go below zero.
    for (size_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * i)));
}

}  // namespace

std::vector<uint8_t> decode_ascii85(const std::vector<uint8_t>& data, size_t max_output) {
    size_t pos = 0;
    if (data.size() >= 2 && data[0] == '<' && data[1] == '~') {
        if (data.size() == 2) return {};
        pos = 2;
    }
    std::vector<uint8_t> out;
    // Only a starting capacity: each "z" turns one input byte into four, so the output may outgrow
    // it.
    out.reserve(std::min(data.size() / 5 * 4 + 4, max_output));
    uint32_t value = 0;  // wraps on groups above 2^32 - 1, as the digits dictate
    size_t digits = 0;
    for (; pos < data.size(); ++pos) {
        const uint8_t c = data[pos];
        if (c == '~') break;
        if (is_ascii_space(c)) continue;
        if (c == 'z') {
            if (digits != 0) return {};
            if (out.size() + 4 > max_output) return {};
            append_group(0, 4, out);
            continue;
        }
        if (c < '!' || c > 'u') continue;
        value = value * 85 + static_cast<uint32_t>(c - '!');
        if (++digits == 5) {
            if (out.size() + 4 > max_output) return {};
            append_group(value, 4, out);
            value = 0;
            digits = 0;
        }
    }
    if (digits == 1) return {};
    if (digits > 1) {
        // Padding with the highest digit makes up for the cut-off low digits: "5l" is 20 and 75,
        // padded to 1090685999, whose top byte is 65, "A".
        for (size_t i = digits; i < 5; ++i) value = value * 85 + 84;
        if (out.size() + digits - 1 > max_output) return {};
        append_group(value, digits - 1, out);
    }
    return out;
}

}  // namespace CorExtract
