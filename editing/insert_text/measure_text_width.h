// Width of a text shaped with HarfBuzz in one font file at one size; opens the file on every
// call and keeps nothing.
#pragma once

#include <string>

namespace Corvane {

// Total horizontal advance in the unit of font_size; 0 for an empty text or path and on every
// FreeType or HarfBuzz failure. is_bold and is_italic do not change the result.
float MeasureTextWidth(const std::string& text, const std::string& font_path, float font_size, bool is_bold,
                       bool is_italic);

}  // namespace Corvane
