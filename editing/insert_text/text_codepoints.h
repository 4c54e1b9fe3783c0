// Code-point helpers of text insertion: a lenient UTF-8 decoder, the typographic
// normalisation applied to inserted text, and the UTF-8 encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

// Stray bytes are skipped; a truncated final sequence ends the text.
std::vector<uint32_t> utf8_to_utf32(const std::string& text);
// Curly quotes, dashes, full-width digits and punctuation, ellipsis -> ASCII.
void normalize_codepoints(std::vector<uint32_t>& codepoints);
// Values above U+10FFFF are dropped.
std::string utf32_to_utf8(const std::vector<uint32_t>& codepoints);

}  // namespace Corvane
