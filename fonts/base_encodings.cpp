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
        if (is_storable_code_point(cp)) out.emplace(code, cp);
    }
    return out;
}

std::map<int, int> base_encoding_unicode_map(const std::string& name) {
    if (name == "StandardEncoding") return glyph_name_table_to_unicode(cv_glyph_name_from_adobe_standard);
    if (name == "MacRomanEncoding") return glyph_name_table_to_unicode(cv_glyph_name_from_mac_roman);
    if (name == "WinAnsiEncoding") return glyph_name_table_to_unicode(cv_glyph_name_from_win_ansi);
    if (name == "MacExpertEncoding") return glyph_name_table_to_unicode(cv_glyph_name_from_mac_expert);
    return {};
}

std::map<int, int> identity_byte_map() {
    std::map<int, int> out;
    for (int code = 0; code < 256; ++code) out.emplace_hint(out.end(), code, code);
    return out;
}

}  // namespace CorExtract
