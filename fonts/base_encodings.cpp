/*
 * Builds code-to-Unicode maps from 256-entry glyph-name tables and hands out references to shared
 * constant maps. Function-local statics hold them, so they are built on first use, once even when
 * threads race, and a caller that wants to change a map must copy it.
 */
#include "fonts/base_encodings.h"

#include "fonts/glyph_names.h"
#include "fonts/unicode_scalar.h"

namespace CorExtract {

std::map<int, int> glyph_name_table_to_unicode(const char* const (&table)[256]) {
    std::map<int, int> out;
    for (int code = 0; code < 256; ++code) {
        const char* name = table[code];
        if (name == nullptr || name[0] == '\0') continue;
        int cp = glyph_name_to_unicode(name);
        // A name without a storable code point leaves its code out, just as an unassigned code is
        // left out.
        if (is_storable_code_point(cp)) out.emplace(code, cp);
    }
    return out;
}

const char* const* base_encoding_names(const std::string& name) {
    if (name == "StandardEncoding") return cv_glyph_name_from_adobe_standard;
    if (name == "MacRomanEncoding") return cv_glyph_name_from_mac_roman;
    if (name == "WinAnsiEncoding") return cv_glyph_name_from_win_ansi;
    if (name == "MacExpertEncoding") return cv_glyph_name_from_mac_expert;
    return nullptr;
}

const std::map<int, int>& base_encoding_unicode_map(const std::string& name) {
    // The first call builds all four maps, whichever name it asks for.
    static const std::map<int, int> standard = glyph_name_table_to_unicode(cv_glyph_name_from_adobe_standard);
    static const std::map<int, int> mac_roman = glyph_name_table_to_unicode(cv_glyph_name_from_mac_roman);
    static const std::map<int, int> win_ansi = glyph_name_table_to_unicode(cv_glyph_name_from_win_ansi);
    static const std::map<int, int> mac_expert = glyph_name_table_to_unicode(cv_glyph_name_from_mac_expert);
    // The result is a reference, so the empty answer needs an object that outlives the call.
    static const std::map<int, int> none;
    if (name == "StandardEncoding") return standard;
    if (name == "MacRomanEncoding") return mac_roman;
    if (name == "WinAnsiEncoding") return win_ansi;
    if (name == "MacExpertEncoding") return mac_expert;
    return none;
}

const std::map<int, int>& identity_byte_map() {
    static const std::map<int, int> identity = [] {
        std::map<int, int> out;
        // Codes arrive in ascending order, so the end is the right hint and each insertion takes
        // amortized constant time.
        for (int code = 0; code < 256; ++code) out.emplace_hint(out.end(), code, code);
        return out;
    }();
    return identity;
}

}  // namespace CorExtract
