/*
 * Reads facts about a font from its name and subtype text alone: a comparable name, whether it is
 * Type3, its style, and whether its widths are predictable by name. The functions keep no state
 * and open no font. The style and width tests expect a normalized name; the style tests also need
 * it lower-cased, while the width test compares letter case as written.
 */
#include "fonts/font_name_rules.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "document/pdf_lexer.h"
#include "document/pdf_name_text.h"

namespace CorExtract {

// The tag is cut before the escapes are decoded, so a plus sign written as "#2B" does not end a
// tag. A name that starts with '+', or whose first '+' comes after more than seven characters,
// stays whole.
std::string normalize_base_font_name(std::string name) {
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    size_t plus = name.find('+');
    if (plus != std::string::npos && plus >= 1 && plus <= 7) name.erase(0, plus + 1);
    // "Times#20New#20Roman" is the font Times New Roman, and the name is shown to callers as text.
    return pdf_name_text(name);
}

bool is_type3_font_subtype(const std::string& subtype) {
    size_t b = 0, e = subtype.size();
    while (b < e && is_ascii_space(static_cast<unsigned char>(subtype[b]))) ++b;
    while (e > b && is_ascii_space(static_cast<unsigned char>(subtype[e - 1]))) --e;
    // The b < e test covers a blank subtype, which ends up as an empty view and matches neither
    // spelling.
    if (b < e && subtype[b] == '/') ++b;
    const std::string_view rest(subtype.data() + b, e - b);
    return rest == "Type3" || rest == "type3";
}

bool font_name_says_bold(const std::string& n) {
    for (const char* word : {"bold", "black", "heavy", "demi"})
        if (n.find(word) != std::string::npos) return true;
    // The shortest TeX form is a two-letter prefix, one letter and one digit, as in "cmr5".
    if (n.size() < 4 || n.size() > 12) return false;
    const std::string prefix = n.substr(0, 2);
    if (prefix != "cm" && prefix != "ec" && prefix != "sf" && prefix != "tc") return false;
    size_t letters_end = 2;
    while (letters_end < n.size() && n[letters_end] >= 'a' && n[letters_end] <= 'z') ++letters_end;
    // At least one letter and one digit must follow the prefix. This also keeps `letters`
    // non-empty, which letters[0] and letters.back() below rely on.
    if (letters_end == 2 || letters_end == n.size()) return false;
    for (size_t i = letters_end; i < n.size(); ++i)
        if (n[i] < '0' || n[i] > '9') return false;
    const std::string letters = n.substr(2, letters_end - 2);
    // "cmbr10" gives "br": no "bx", the leading b is excused and the last letter is r, so it is
    // not bold.
    return letters.find("bx") != std::string::npos || (letters[0] == 'b' && letters.rfind("br", 0) != 0) ||
           letters.back() == 'b';
}

bool font_name_says_italic(const std::string& n) {
    return n.find("italic") != std::string::npos || n.find("oblique") != std::string::npos;
}

namespace {

// The names both renderers draw with a standard font's widths, sorted. Found by drawing each
// candidate without /Widths or a program and comparing where the glyph after it stands.
constexpr std::string_view kAgreedNames[] = {
    "Arial", "Arial,Bold", "Arial,BoldItalic", "Arial,Italic", "Arial-Bold", "Arial-BoldItalic",
    "Arial-BoldItalicMT", "Arial-BoldMT", "Arial-Italic", "Arial-ItalicMT", "ArialMT", "ArialMT,Italic",
    "Courier", "Courier,Bold", "Courier,BoldItalic", "Courier,Italic", "Courier-Bold", "Courier-BoldOblique",
    "Courier-Oblique", "CourierNew", "CourierNew,Bold", "CourierNew,BoldItalic", "CourierNew,Italic",
    "CourierNew-Bold", "CourierNew-BoldItalic", "CourierNew-Italic", "CourierNewPS-BoldItalicMT",
    "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT", "CourierNewPSMT", "Helvetica", "Helvetica,Bold",
    "Helvetica,BoldItalic", "Helvetica,Italic", "Helvetica-Bold", "Helvetica-BoldItalic", "Helvetica-BoldOblique",
    "Helvetica-Italic", "Helvetica-Oblique", "Symbol", "SymbolMT", "Times-Bold", "Times-BoldItalic",
    "Times-Italic", "Times-Roman", "TimesNewRoman", "TimesNewRoman,Bold", "TimesNewRoman,BoldItalic",
    "TimesNewRoman,Italic", "TimesNewRoman-Bold", "TimesNewRoman-BoldItalic", "TimesNewRoman-Italic",
    "TimesNewRomanPS", "TimesNewRomanPS-Bold", "TimesNewRomanPS-BoldItalic", "TimesNewRomanPS-BoldItalicMT",
    "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-Italic", "TimesNewRomanPS-ItalicMT", "TimesNewRomanPSMT",
    "TimesNewRomanPSMT,Bold", "TimesNewRomanPSMT,BoldItalic", "TimesNewRomanPSMT,Italic", "ZapfDingbats",
};

constexpr long long kSymbolicFlag = 4;

}  // namespace

bool readers_agree_on_widths_by_name(std::string_view name, std::string_view subtype, long long flags) {
    // The binary search needs kAgreedNames in byte order: ',' sorts before '-', and both before
    // letters. A name added out of order can be missed.
    if (!std::binary_search(std::begin(kAgreedNames), std::end(kAgreedNames), name)) return false;
    const bool type1 = subtype == "Type1" || subtype == "MMType1";
    // Without the sign test, -1 (no descriptor) would count as symbolic, since all its bits are
    // set.
    const bool marked_symbolic = flags >= 0 && (flags & kSymbolicFlag) != 0;
    if (name == "ZapfDingbats") return type1 && (flags < 0 || marked_symbolic);
    if (name == "Symbol" || name == "SymbolMT") return type1 || marked_symbolic;
    return true;
}

float scale_type3_width(float width, float scale) { return width * scale; }

}  // namespace CorExtract
