// Small rules on font dictionary values shared by the font map builders.
#pragma once

#include <string>
#include <string_view>

namespace CorExtract {

// Drops one leading '/' and a subset tag of 1 to 7 characters with its '+' ("/ABCDEF+Arial"
// gives "Arial"). Letter case is kept; "#xx" escapes are decoded and the result is UTF-8.
std::string normalize_base_font_name(std::string name);

// "Type3" or "type3", with surrounding white space and one leading '/' allowed.
bool is_type3_font_subtype(const std::string& subtype);

// Whether a lower-cased normalized base font name names a bold style: one of the words bold,
// black, heavy, demi (semibold and extrabold included), or a TeX font name of the form
// <cm|ec|sf|tc><series and shape letters><design size> whose letters hold "bx" (bold extended:
// cmbx12, cmssbx10, sfbx1440), start with "b" (bold: cmb10, cmbsy10; not CM Bright's "br") or end
// in "b" (cmmib10, sfrb1000).
bool font_name_says_bold(const std::string& lower_name);

// Whether a lower-cased normalized base font name names a slanted style: "italic" or "oblique".
bool font_name_says_italic(const std::string& lower_name);

// Whether the readers draw a simple font that has neither /Widths nor a program with the same
// widths: a standard name, or one of the common aliases that PDFium and poppler both take for a
// standard font (`name` normalized, letter case as written). Any other name is drawn from each
// reader's own substitute, at widths of its choosing. The symbol faces are taken for themselves
// only as Type 1 fonts (and a TrueType Symbol marked symbolic), Dingbats only when not marked
// non-symbolic. `flags` is the descriptor's /Flags, -1 without a descriptor.
bool readers_agree_on_widths_by_name(std::string_view name, std::string_view subtype, long long flags);

// A Type3 glyph-space width in em: the width times the first /FontMatrix number.
float scale_type3_width(float width, float scale);

}  // namespace CorExtract
