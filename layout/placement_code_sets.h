// Code-point sets that decide how shown characters are placed and written out.
#pragma once

#include <cstdint>
#include <string_view>

namespace CorExtract {

// Hyphens that may join a word broken across lines (dashes never do).
bool is_hyphen_code(int32_t cp);

// Characters that commonly start a list item.
bool is_bullet_code(int32_t cp);

// Space-like characters that are placed as U+0020.
bool is_space_like_code(int32_t cp);

// Characters of scripts that separate words with spaces, so a visible gap after them is a space.
bool is_space_separated_code(int32_t cp);

// Letters and digits (general categories L and N): what words are made of.
bool is_word_code(int32_t cp);

// Non-spacing and enclosing marks (general categories Mn and Me): drawn on a base glyph, and
// written after it.
bool is_combining_mark_code(int32_t cp);

// Marks of the right-to-left scripts (Hebrew to Arabic Extended): fonts draw them from an origin
// at the start of their base in drawing order, so that their ink lies after that origin.
bool is_rtl_script_mark_code(int32_t cp);

// The letters of a Latin ligature (U+FB00-FB06), or an empty view for any other code point.
std::u32string_view ligature_letters(int32_t cp);

}  // namespace CorExtract
