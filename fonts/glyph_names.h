// Glyph name -> Unicode code point: the Adobe Glyph List plus the naming conventions of font
// producers (ligature names, "uniXXXX", "uXXXX[XX]", numbered glyphs "a65", "g12", "65").
#pragma once

#include <string>
#include <unordered_map>

namespace CorExtract {

// 0 when the name resolves to nothing. Code-point names are returned as read, without a range
// check: callers that store text filter the value (see unicode_scalar.h).
int glyph_name_to_unicode(std::string name);

// Glyph list name -> code point, built once on first use.
const std::unordered_map<std::string, int>& get_adobe_glyph_map();

}  // namespace CorExtract
