// Small rules on font dictionary values shared by the font map builders.
#pragma once

#include <string>

namespace CorExtract {

// Drops one leading '/' and a subset tag of 1 to 7 characters with its '+' ("/ABCDEF+Arial"
// gives "Arial"). Letter case is kept; "#xx" escapes are decoded and the result is UTF-8.
std::string normalize_base_font_name(std::string name);

// "Type3" or "type3", with surrounding white space and one leading '/' allowed.
bool is_type3_font_subtype(const std::string& subtype);

// A Type3 glyph-space width in em: the width times the first /FontMatrix number.
float scale_type3_width(float width, float scale);

}  // namespace CorExtract
