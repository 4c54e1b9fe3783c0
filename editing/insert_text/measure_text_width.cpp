#include "editing/insert_text/measure_text_width.h"

#include <cmath>
#include <filesystem>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "editing/insert_text/shaping_mutex.h"

namespace Corvane {

namespace {

// FreeType raises character sizes below one point to one point, and its pixel-per-em values are
// 16-bit; sizes outside this range are measured at its nearest end and scaled, so the width
// stays proportional to the size asked for.
constexpr long kMinChar26_6 = 64;
constexpr long kMaxChar26_6 = 16384L * 64;

float shaped_advance_26_6(const std::string& text, FT_Face face, long char_height) {
    FT_Set_Char_Size(face, 0, char_height, 72, 72);
    hb_font_t* font = hb_ft_font_create(face, nullptr);
    if (!font) return 0.0f;
    hb_buffer_t* buffer = hb_buffer_create();
    // Read as a NUL-terminated string: bytes after an embedded NUL are not measured.
    hb_buffer_add_utf8(buffer, text.c_str(), -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    float sum = 0.0f;
    for (unsigned int i = 0; i < count; ++i) sum += static_cast<float>(pos[i].x_advance);
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    return sum;
}

}  // namespace

float MeasureTextWidth(const std::string& text, const std::string& font_path, float font_size, bool /*is_bold*/,
                       bool /*is_italic*/) {
    if (text.empty() || font_path.empty()) return 0.0f;
    // A size that is not a positive number has no width; truncation toward zero to 26.6 units.
    if (!(font_size > 0.0f) || !std::isfinite(font_size)) return 0.0f;
    const double wanted = std::trunc(static_cast<double>(font_size) * 64.0);
    if (wanted < 1.0) return 0.0f;

    // Only a regular file is opened: a FIFO would block the caller, and a path with a NUL would
    // name another file than the one given.
    if (font_path.find('\0') != std::string::npos) return 0.0f;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(font_path, ec)) return 0.0f;

    std::lock_guard<std::mutex> lock(shaping_mutex);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return 0.0f;
    FT_Face face = nullptr;
    if (FT_New_Face(library, font_path.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return 0.0f;
    }
    long char_height = static_cast<long>(wanted);
    if (char_height < kMinChar26_6) char_height = kMinChar26_6;
    if (char_height > kMaxChar26_6) char_height = kMaxChar26_6;
    float width = shaped_advance_26_6(text, face, char_height) * 0.015625f;
    if (static_cast<double>(char_height) != wanted)
        width = static_cast<float>(width * (wanted / static_cast<double>(char_height)));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return width;
}

}  // namespace Corvane
