/*
 * Resolves a glyph name in stages: the variant suffix is cut, f-ligatures are matched, other
 * ligatures shrink to their first component, then the glyph list, hexadecimal names and numbered
 * names are tried in turn. A later stage runs only when the earlier ones gave nothing, and 0 means
 * no answer throughout. The only shared state is the glyph list map, built once and read-only
 * afterwards.
 */
#include "fonts/glyph_names.h"

#include <cstdint>

#include "document/pdf_lexer.h"
#include "fonts/adobe_glyph_list_data.h"

namespace CorExtract {

namespace {


bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, at least one, value within int32; else -1.
long long parse_decimal(const std::string& s, size_t from) {
    if (from >= s.size()) return -1;
    long long v = 0;
    for (size_t i = from; i < s.size(); ++i) {
        if (!is_digit(s[i])) return -1;
        v = v * 10 + (s[i] - '0');
        // Checking after each digit keeps v small enough that the next multiplication cannot
        // overflow.
        if (v > INT32_MAX) return -1;
    }
    return v;
}

// Reads four hex digits after "uni" and ignores the rest, so "uni00410042" gives 0x41. The "u"
// form needs four to six digits, all hex, so the value fits an int.
int code_point_name(const std::string& name) {
    if (name.size() >= 7 && name.compare(0, 3, "uni") == 0) {
        int v = 0;
        bool ok = true;
        for (size_t i = 3; i < 7; ++i) {
            int h = hex_digit_value(name[i]);
            if (h < 0) {
                ok = false;
                break;
            }
            v = v * 16 + h;
        }
        if (ok && v != 0) return v;
    }
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        int v = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            int h = hex_digit_value(name[i]);
            if (h < 0) return 0;
            v = v * 16 + h;
        }
        return v;
    }
    return 0;
}

// The number itself becomes the code point: "a65", "g65" and "65" all give 65.
int numbered_glyph(const std::string& name) {
    if (name.size() >= 2) {
        if (name[0] == 'a') {
            long long v = parse_decimal(name, 1);
            if (v >= 0) return static_cast<int>(v);
        } else if (name[0] == 'g') {
            if (!is_digit(name[1])) return 0;
            long long v = parse_decimal(name, 1);
            return v >= 0 ? static_cast<int>(v) : 0;
        }
    }
    long long v = parse_decimal(name, 0);
    return v >= 0 ? static_cast<int>(v) : 0;
}

}  // namespace

const std::unordered_map<std::string, int>& get_adobe_glyph_map() {
    static const std::unordered_map<std::string, int> glyph_map = [] {
        std::unordered_map<std::string, int> m;
        m.reserve(static_cast<size_t>(kAdobeGlyphListSize));
        for (int i = 0; i < kAdobeGlyphListSize; ++i)
            m.emplace(kAdobeGlyphList[i].name, kAdobeGlyphList[i].code_point);
        // emplace keeps the first entry if a name occurs twice.
        return m;
    }();
    return glyph_map;
}

int glyph_name_to_unicode(std::string name) {
    if (name.empty()) return 0;
    // Suffixes such as ".sc" or ".alt" name variants of the same character.
    size_t dot = name.find('.');
    // Cutting first lets "f_i.alt" match the ligatures below; ".notdef" becomes empty and ends as
    // 0.
    if (dot != std::string::npos) name.resize(dot);

    if (name == "fi" || name == "f_i") return 0xFB01;
    if (name == "fl" || name == "f_l") return 0xFB02;
    if (name == "ffi" || name == "f_f_i") return 0xFB03;
    if (name == "ffl" || name == "f_f_l") return 0xFB04;

    // "T_h" style ligatures stand for their first component; f-ligatures were handled above.
    size_t underscore = name.find('_');
    // "T_h" becomes "T", while an unlisted f-ligature such as "f_j" stays whole.
    if (underscore != std::string::npos && name[0] != 'f') name.resize(underscore);

    const auto& glyphs = get_adobe_glyph_map();
    auto it = glyphs.find(name);
    if (it != glyphs.end()) return it->second;

    int cp = code_point_name(name);
    if (cp > 0) return cp;
    return numbered_glyph(name);
}

}  // namespace CorExtract
