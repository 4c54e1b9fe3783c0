// PDF literal strings "( ... )" with nesting and backslash escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CorExtract {

// Decodes the literal string whose "(" is at pos; pos ends after the closing ")" (or at the end of
// the data when it never closes). Empty result and pos unchanged when no "(" stands at pos.
std::vector<uint8_t> decode_literal_string_at(const std::vector<uint8_t>& data, size_t& pos);
// The same over the bytes data[0, size).
std::vector<uint8_t> decode_literal_string_at(const uint8_t* data, size_t size, size_t& pos);
// The same into `out`, which is emptied first and keeps its storage.
void decode_literal_string_into(const uint8_t* data, size_t size, size_t& pos, std::vector<uint8_t>& out);

}  // namespace CorExtract
