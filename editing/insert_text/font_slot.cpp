/*
 * Manages the lifetime of a font slot: its FreeType and HarfBuzz handles have one owner, pass on
 * by move, and are released in dependency order. reset_call_state clears what one insertion
 * collected while the loaded font stays ready for the next.
 */
#include "editing/insert_text/font_slot.h"

#include <fstream>
#include <iterator>
#include <utility>

namespace Corvane {

// The member defaults leave the handles null, so the assignment finds nothing to release.
FontSlot::FontSlot(FontSlot&& other) noexcept { *this = std::move(other); }

FontSlot& FontSlot::operator=(FontSlot&& other) noexcept {
    // Without this test, a self-move would destroy the handles it is about to keep.
    if (this == &other) return *this;
    release_handles();
    // Faces read from `bytes`; a moved vector keeps its buffer, so the faces stay valid.
    bytes = std::move(other.bytes);
    path = std::move(other.path);
    // Handles are swapped for null so that the source's destructor does not free them a second
    // time.
    face = std::exchange(other.face, nullptr);
    hb_font = std::exchange(other.hb_font, nullptr);
    resource_name = std::move(other.resource_name);
    type0_id = other.type0_id;
    used = other.used;
    face_name = std::move(other.face_name);
    family = std::move(other.family);
    black = other.black;
    heavy = other.heavy;
    light = other.light;
    thin = other.thin;
    regular = other.regular;
    is_bold = other.is_bold;
    is_italic = other.is_italic;
    used_codepoints = std::move(other.used_codepoints);
    glyph_unicodes = std::move(other.glyph_unicodes);
    coverage = std::move(other.coverage);
    embedded_bytes = std::move(other.embedded_bytes);
    embedded_face = std::exchange(other.embedded_face, nullptr);
    embedded_hb_font = std::exchange(other.embedded_hb_font, nullptr);
    return *this;
}

// Each pointer is cleared after release, so a repeated call does nothing.
void FontSlot::release_handles() noexcept {
    // HarfBuzz fonts first: they reference the faces, which reference the byte buffers.
    if (embedded_hb_font) hb_font_destroy(embedded_hb_font);
    embedded_hb_font = nullptr;
    if (embedded_face) FT_Done_Face(embedded_face);
    embedded_face = nullptr;
    if (hb_font) hb_font_destroy(hb_font);
    hb_font = nullptr;
    if (face) FT_Done_Face(face);
    face = nullptr;
}

// Members are destroyed in reverse declaration order, so `bytes` goes last.
FontSlot::~FontSlot() { release_handles(); }

std::vector<uint8_t> FontSlot::program_bytes() const {
    // Bytes in memory win; with no path either, the result is empty.
    if (!bytes.empty() || path.empty()) return bytes;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void FontSlot::reset_call_state() {
    used_codepoints.clear();
    glyph_unicodes.clear();
    // The HarfBuzz font and the face go before embedded_bytes is cleared, because the face reads
    // from that buffer.
    if (embedded_hb_font) hb_font_destroy(embedded_hb_font);
    embedded_hb_font = nullptr;
    if (embedded_face) FT_Done_Face(embedded_face);
    embedded_face = nullptr;
    embedded_bytes.clear();
    // clear keeps the capacity, so this asks for the subset's memory back.
    embedded_bytes.shrink_to_fit();
    used = false;
}

}  // namespace Corvane
