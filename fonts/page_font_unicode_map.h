// The Unicode text of each character code of a font: ToUnicode, built-in CMaps, CID collections
// and simple-font encodings, with repairs for C1 bytes, control characters, Type3 fonts and
// symbol fonts.
#pragma once

#include <bitset>
#include <string>
#include <unordered_map>

#include "fonts/font_map_types.h"

namespace CorExtract {

class CorPdfDocument;

// For a map that covers every code 0 to 255: printable ASCII codes whose text is U+FFFD alone
// stand for themselves.
void apply_type3_ascii_fallback(FontUnicodeMap& map);

// "Registry-Ordering" of a /CIDSystemInfo dictionary text, or empty.
std::string collection_name_from_cid_system_info(const std::string& dict);

// The code table of the first symbol-font word in a lower-cased base name, or null.
const std::unordered_map<int, int>* symbol_font_table(const std::string& lower_base_name);

// Codes 0 to 255 whose text is missing, empty, a control character or U+FFFD (or that only the
// identity default gave, listed in `weak_codes`) take the table's code point where it has one.
void apply_symbol_font_table(FontUnicodeMap& map, const std::unordered_map<int, int>& table,
                             const std::bitset<256>* weak_codes);

// The lower-cased normalized base name used for the symbol-font test: /BaseFont, or for a Type0
// font without one the first descendant's.
std::string unicode_base_name(CorPdfDocument& doc, const std::string& font_dict, bool type0);

// Builds the map of one font object (not cached itself). A map the font reads as it is (its
// ToUnicode CMap's, a collection's) is shared with whatever else reads it.
std::shared_ptr<const FontUnicodeMap> build_font_unicode_map(CorPdfDocument& doc, int font_num);

}  // namespace CorExtract
