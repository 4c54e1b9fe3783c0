#include "fonts/font_name_rules.h"

#include <string_view>

#include "document/pdf_lexer.h"
#include "document/pdf_name_text.h"

namespace CorExtract {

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
    if (b < e && subtype[b] == '/') ++b;
    const std::string_view rest(subtype.data() + b, e - b);
    return rest == "Type3" || rest == "type3";
}

float scale_type3_width(float width, float scale) { return width * scale; }

}  // namespace CorExtract
