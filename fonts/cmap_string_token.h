// Decoding of the string tokens of CMap programs: hex "<...>" and literal "(...)" strings,
// source codes and UTF-16BE destinations.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace CorExtract {

// Appends the token's bytes; true when `out` is non-empty afterwards. Tokens longer than
// kMaxCMapStringTokenChars fail.
bool decode_cmap_string_token(std::string_view token, std::vector<uint8_t>& out);

// Like the hex form of decode_cmap_string_token, without the length limit.
bool decode_cmap_hex_token(std::string_view token, std::vector<uint8_t>& out);

// A hex string read as one big-endian number of at most 31 bits (leading zero bytes allowed).
bool parse_cmap_source_code(std::string_view token, int& code);

// Appends the code points of a destination string (one byte, or UTF-16BE); true on success.
// What was appended before a failure stays in `out`.
bool parse_cmap_destination(std::string_view token, std::vector<int>& out);

}  // namespace CorExtract
