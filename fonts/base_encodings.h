// Simple-font encodings as maps from byte code to code point: the four base encodings of PDF
// (glyph-name tables of ISO 32000-1 Annex D), the identity byte map, and /Differences.
#pragma once

#include <map>
#include <string>

namespace CorExtract {

// 256 glyph names indexed by byte code; null where the encoding assigns nothing.
extern const char* const cv_glyph_name_from_adobe_standard[256];
extern const char* const cv_glyph_name_from_mac_roman[256];
extern const char* const cv_glyph_name_from_win_ansi[256];
extern const char* const cv_glyph_name_from_mac_expert[256];

// Codes whose names resolve to a storable code point (unicode_scalar.h); the others are absent.
std::map<int, int> glyph_name_table_to_unicode(const char* const (&table)[256]);

// The glyph-name table of "StandardEncoding", "MacRomanEncoding", "WinAnsiEncoding" or
// "MacExpertEncoding", exactly; null for any other name.
const char* const* base_encoding_names(const std::string& name);

// "StandardEncoding", "MacRomanEncoding", "WinAnsiEncoding" or "MacExpertEncoding", exactly;
// any other name gives an empty map. Each map is made once per process: every simple font of
// every document starts from one, and resolving 256 glyph names cost far more than a copy.
const std::map<int, int>& base_encoding_unicode_map(const std::string& name);

// Every code 0 to 255 standing for itself; made once, as the base encodings.
const std::map<int, int>& identity_byte_map();

// Applies the /Differences array of an encoding dictionary's text to `encoding`, and records each
// difference's glyph name in `names` when given. A name that resolves to no storable code point
// leaves the code's earlier entry in place.
void apply_differences(const std::string& encoding_dict, std::map<int, int>& encoding,
                       std::map<int, std::string>* names);

}  // namespace CorExtract
