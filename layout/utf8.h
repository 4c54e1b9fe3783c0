// UTF-8 for single code points. Only Unicode scalar values are written: code point 0,
// surrogates (U+D800-DFFF) and values above U+10FFFF produce nothing, so text built from
// placed characters is always valid UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace CorExtract {

// The UTF-8 bytes of one code point, or "" when it is no scalar value (or 0).
std::string codepoint_to_utf8(uint32_t cp);

// Appends the UTF-8 bytes of one code point; U+2028 and U+2029 append "\n".
void append_codepoint_utf8(std::string& out, uint32_t cp);

}  // namespace CorExtract
