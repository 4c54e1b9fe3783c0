// One loaded font file of text insertion, with the FreeType face and HarfBuzz font over its
// bytes, its style, its family key, its Unicode coverage and the state one insertion call
// collects on it (used code points, glyph-to-text mapping, the embedded subset).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

namespace Corvane {

// Entries of a coverage table: one per code point U+0000..U+10FFFF.
inline constexpr uint32_t kCoverageSize = 0x110000;

// One flag per code point, packed: 136 KB a table rather than 1.1 MB, which matters when every
// font the system has installed is loaded (two tables each, the slot's and font choice's copy).
using CoverageTable = std::vector<bool>;

struct FontSlot {
    // The whole font file, which `face` reads from; empty for a font of the system's folders,
    // whose face maps the file at `path` instead, so that scanning hundreds of installed fonts
    // does not read them all into memory.
    std::vector<uint8_t> bytes;
    std::string path;            // the file the slot was loaded from
    FT_Face face = nullptr;      // face index 0, pixel size = units per em
    hb_font_t* hb_font = nullptr;
    std::string resource_name;  // "/" + BaseFont in the current call
    int32_t type0_id = -1;      // Type0 font object of the current call; -1 until written
    bool used = false;          // chosen for some text in the current call
    std::string face_name;      // family name as FreeType reports it
    std::string family;         // normalize_font_family(face_name): the key font choice matches on
    bool black = false;
    bool heavy = false;
    bool light = false;
    bool thin = false;
    bool regular = true;
    bool is_bold = false;
    bool is_italic = false;
    std::unordered_set<uint32_t> used_codepoints;               // per call
    std::map<uint32_t, std::vector<uint32_t>> glyph_unicodes;  // per call: gid -> code points
    CoverageTable coverage;                                     // kCoverageSize flags
    std::vector<uint8_t> embedded_bytes;                        // per call: subset or whole font
    FT_Face embedded_face = nullptr;                            // per call, over embedded_bytes
    hb_font_t* embedded_hb_font = nullptr;                      // per call, over embedded_face

    FontSlot() = default;
    FontSlot(const FontSlot&) = delete;
    FontSlot& operator=(const FontSlot&) = delete;
    FontSlot(FontSlot&& other) noexcept;
    FontSlot& operator=(FontSlot&& other) noexcept;
    // Releases embedded_hb_font, embedded_face, hb_font, face, then the containers, bytes last.
    ~FontSlot();

    // The font file: `bytes`, or the file at `path` read whole (empty when it cannot be read).
    std::vector<uint8_t> program_bytes() const;

    // Drops what one insertion call collected: used code points, glyph mapping, embedded data
    // (face and HarfBuzz font released), `used` = false. Discovery fields stay.
    void reset_call_state();

  private:
    void release_handles() noexcept;
};

}  // namespace Corvane
