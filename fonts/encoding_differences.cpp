// /Differences [ code /name /name ... code /name ... ]: each number sets the running code, each
// name takes the running code and advances it.
#include <cctype>
#include <climits>

#include "document/dict_text.h"
#include "fonts/base_encodings.h"
#include "fonts/glyph_names.h"
#include "fonts/unicode_scalar.h"

namespace CorExtract {

namespace {

bool ends_glyph_name(unsigned char c) {
    return std::isspace(c) || c == '/' || c == '<' || c == '>' || c == '[' || c == ']';
}

}  // namespace

// Changes only the codes that the array names; other entries of both maps stay as they were. For
// [39 /quotesingle 96 /grave /a] the names take codes 39, 96 and 97. Without the key or an opening
// bracket nothing changes, and names may be null.
void apply_differences(const std::string& encoding_dict, std::map<int, int>& encoding,
                       std::map<int, std::string>* names) {
    size_t key = find_top_level_key(encoding_dict, "/Differences");
    if (key == std::string::npos) return;
    size_t open = encoding_dict.find('[', key);
    if (open == std::string::npos) return;

    const std::string& s = encoding_dict;
    // Wide and clamped, so that absurd numbers or long runs of names cannot overflow.
    long long code = -1;
    size_t i = open + 1;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (c == ']') {
            break;
        } else if (c == '/') {
            // A slash followed at once by a delimiter gives an empty name, which still takes up a
            // code.
            size_t start = ++i;
            while (i < s.size() && !ends_glyph_name(static_cast<unsigned char>(s[i]))) ++i;
            // Codes outside one byte are not stored but still counted: in [255 /a /b 65 /c], /a
            // takes 255, /b is dropped at 256 and /c takes 65.
            if (code >= 0 && code <= 255) {
                std::string name = s.substr(start, i - start);
                int cp = glyph_name_to_unicode(name);
                // A name without a storable code point leaves the earlier mapping in place, yet is
                // still recorded in names.
                if (is_storable_code_point(cp)) encoding[static_cast<int>(code)] = cp;
                if (names) (*names)[static_cast<int>(code)] = std::move(name);
            }
            if (code < INT_MAX) ++code;
        } else if ((c >= '0' && c <= '9') || c == '+' || c == '-') {
            bool negative = c == '-';
            if (c == '+' || c == '-') ++i;
            long long v = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                // Growth stops once v reaches INT_MAX, which keeps it far inside long long, while
                // the remaining digits are still consumed. The clamp below then brings it back to
                // INT_MAX.
                if (v < INT_MAX) v = v * 10 + (s[i] - '0');
                ++i;
            }
            if (v > INT_MAX) v = INT_MAX;
            code = negative ? -v : v;
        } else {
            ++i;
        }
    }
}

}  // namespace CorExtract
