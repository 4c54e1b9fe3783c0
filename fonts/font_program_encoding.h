// The encoding a simple font's embedded program carries itself: what its codes mean when the
// font dictionary names no encoding of its own. TeX and many symbol fonts rely on it, and their
// codes read as wrong letters when taken for themselves.
#pragma once

#include <map>
#include <string>

namespace CorExtract {

class CorPdfDocument;

// Which table of the program holds its own encoding.
enum class ProgramEncodingKind {
    kNone,
    kAdobe,     // Type 1 or CFF program: its built-in encoding array (CFF: encoding and charset)
    kTrueType,  // symbolic TrueType program: its (3,0) Microsoft symbol cmap, else its (1,0) Mac cmap
    kStandard,  // Type 1 font without a program, not symbolic: the standard Latin encoding such fonts carry
};

// The kind of own encoding a simple font falls back on, from its /Subtype and descriptor text:
// /FontFile or /FontFile3 give kAdobe; /FontFile2 gives kTrueType when the descriptor's /Flags
// mark the font symbolic (bit 3); a Type1 or MMType1 font without a program that is not marked
// symbolic gives kStandard (a symbol font by name is the caller's to exclude); anything else kNone.
ProgramEncodingKind program_encoding_kind(const std::string& subtype, const std::string& descriptor);

// Whether a simple font takes its codes from its program's own encoding: the font dictionary has
// no /Encoding, or an /Encoding dictionary without /BaseEncoding while the descriptor marks the
// font symbolic. `encoding_name` and `encoding_dict` are what the font dictionary gives (a base
// encoding name, the text of the encoding dictionary, either may be empty).
bool uses_program_encoding(const std::string& font_dict, const std::string& descriptor,
                           const std::string& encoding_name, const std::string& encoding_dict);

// Code (0 to 255) -> the character of the glyph the program's own encoding gives it, read from the
// glyph's name (a ligature name gives its one ligature character); a symbolic TrueType glyph
// without a usable name takes the character its Unicode cmap gives it. Codes without a glyph, and
// glyphs whose name reads as no printable character, are left out. Empty when the descriptor names
// no program, FreeType cannot open it or it has no such table. kStandard gives the standard
// encoding's characters without reading anything.
std::map<int, int> program_encoding_unicode(CorPdfDocument& doc, const std::string& descriptor,
                                            ProgramEncodingKind kind);

}  // namespace CorExtract
