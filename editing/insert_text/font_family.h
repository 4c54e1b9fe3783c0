// Family keys that font choice matches on: subset tag and one style suffix removed, then only
// ASCII letters and digits, lower-cased ("ABCDEF+Arial-BoldMT" -> "arial").
#pragma once

#include <cstddef>
#include <string>

namespace Corvane {

std::string normalize_font_family(const char* name, size_t length);
inline std::string normalize_font_family(const std::string& name) {
    return normalize_font_family(name.data(), name.size());
}

// A slot family matches a key when it equals it, contains it, or is longer than 3 characters
// and is contained in it.
bool font_family_matches(const std::string& family, const std::string& key);

}  // namespace Corvane
