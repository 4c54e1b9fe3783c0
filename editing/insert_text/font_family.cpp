/*
 * Turns font names into comparable family keys and decides whether two keys mean the same family.
 * Both sides of a comparison should go through normalize_font_family first, since the match itself
 * is plain, case-sensitive string search.
 */
#include "editing/insert_text/font_family.h"

#include <array>
#include <string_view>

namespace Corvane {

namespace {

bool ends_with_ignoring_case(std::string_view s, std::string_view suffix) {
    if (suffix.size() > s.size()) return false;
    std::string_view tail = s.substr(s.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        char a = tail[i], b = suffix[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

std::string normalize_font_family(const char* name, size_t length) {
    // A null name gives an empty key.
    std::string_view s = name ? std::string_view(name, length) : std::string_view();
    // Subset tag of an embedded font name: "ABCDEF+".
    if (s.size() > 7) {
        size_t plus = s.find('+');
        if (plus != std::string_view::npos && plus <= 7) s.remove_prefix(plus + 1);
    }
    static constexpr std::array<std::string_view, 11> kStyleSuffixes = {
        "-BoldOblique", "-BoldItalic", "-Bold",  "-Oblique", "-Italic", "-BoldMT",
        "-ItalicMT",    "-RomanMT",    "MT",     "PS",       "-Roman"};
    // Longer endings must precede those they contain: were MT tried before -BoldMT, Arial-BoldMT
    // would give arialbold. Only one is removed, so TimesNewRomanPS-BoldMT becomes
    // timesnewromanps.
    for (std::string_view suffix : kStyleSuffixes) {
        if (ends_with_ignoring_case(s, suffix)) {
            s.remove_suffix(suffix.size());
            break;
        }
    }
    std::string key;
    key.reserve(s.size());
    for (char c : s) {
        if (c >= 'A' && c <= 'Z') key.push_back(char(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(c);
    }
    return key;
}

bool font_family_matches(const std::string& family, const std::string& key) {
    if (family == key) return true;
    // An empty key is found in every family, so callers must rule it out beforehand.
    if (family.find(key) != std::string::npos) return true;
    // The length test stops empty or very short families from matching nearly any key; arial still
    // matches arialnarrow.
    return family.size() > 3 && key.find(family) != std::string::npos;
}

}  // namespace Corvane
