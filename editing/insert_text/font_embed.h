// Embedding of the fonts that inserted text uses: composite (Type0) fonts with Identity-H
// encoding, a ToUnicode CMap and the font program (a subset that keeps the font's glyph ids, or
// the whole file when subsetting fails). Also the small encoders for hex codes and Flate streams
// that the page content uses.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace Corvane {

struct FontObjects {
    std::string resource_name;            // "/" + BaseFont
    std::map<int, std::string> objects;   // number -> complete object text
};

// The five objects of one embedded font, numbered first_id .. first_id + 4 (font file,
// FontDescriptor, CIDFont, ToUnicode CMap, Type0 font).
FontObjects build_font_objects(const std::vector<uint8_t>& embedded, int first_id, FT_Face face,
                               const std::string& base_font,
                               const std::map<uint32_t, std::vector<uint32_t>>& glyph_unicodes);

// The ToUnicode CMap text for glyph id -> code points.
std::string build_tounicode_cmap(const std::map<uint32_t, std::vector<uint32_t>>& glyph_unicodes);

// zlib-wrapped deflate of `data`; empty for empty input. Throws std::runtime_error when zlib
// fails, so that no caller labels unfiltered bytes /FlateDecode.
std::vector<uint8_t> deflate_bytes(const std::vector<uint8_t>& data);

// "<%04X>" of one code.
std::string create_hex_string_single(uint32_t code);
// "<" + "%04X" per code + ">".
std::string create_hex_string(const std::vector<uint32_t>& codes);

// Subset tag of six capital letters derived from the embedded font's bytes and `salt` (0 unless
// the tag is to be moved off a name already taken).
std::string make_subset_tag(const std::vector<uint8_t>& content, uint32_t salt = 0);
// Bytes outside '!'..'~' and the delimiters / ( ) < > [ ] become '-'.
std::string sanitize_font_name(const std::string& name);

}  // namespace Corvane
