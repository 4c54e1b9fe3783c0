// Measuring and decoding UTF-8 text: one rule of what is valid, for every output that checks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace CorExtract {

// What a UTF-8 text holds: its code points, the largest of them, and whether it is valid UTF-8
// (shortest forms of Unicode scalar values; a text that is not has no code point count).
struct Utf8Measure {
    size_t code_points = 0;
    uint32_t max_code_point = 0;
    bool valid = true;
};

Utf8Measure measure_utf8(std::string_view text);

// Writes the code points of `text` (valid UTF-8, every code point fitting in Unit) to `out`;
// returns the number written.
size_t decode_utf8(std::string_view text, uint8_t* out);
size_t decode_utf8(std::string_view text, uint16_t* out);
size_t decode_utf8(std::string_view text, uint32_t* out);

}  // namespace CorExtract
