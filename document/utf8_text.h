// UTF-8 checks of bytes that come from outside (files, callers), and a way to quote such bytes in
// a message that must itself be valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace CorExtract {

// Length of the well-formed UTF-8 sequence starting at s[i] (1 to 4), or 0 when none starts
// there: overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
size_t utf8_sequence_length(std::string_view s, size_t i);

bool valid_utf8(std::string_view s);

// The bytes as they are where they are UTF-8, each other byte as "\xNN".
std::string utf8_with_escapes(std::string_view s);

}  // namespace CorExtract
