// Lookups on font dictionaries that several font map builders share: descendant fonts, font
// descriptors, stream bytes, embedded font programs and the FreeType face of a font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "document/cor_pdf_object.h"

namespace CorExtract {

class CorPdfDocument;

// Decoded stream bytes of an object, or its raw bytes when decoding gives nothing; empty when the
// object has no stream bytes.
std::vector<uint8_t> object_stream_bytes(CorPdfDocument& doc, const CorPdfObject& obj);

// Object number of the first /DescendantFonts entry, or -1.
int first_descendant_font_id(CorPdfDocument& doc, const std::string& font_dict);

// /FontDescriptor as a reference, else inline; when `descendant_dict` is given and both are empty,
// the same two lookups in it.
std::string font_descriptor_text(CorPdfDocument& doc, const std::string& font_dict,
                                 const std::string* descendant_dict);

// The program of the first of /FontFile2, /FontFile, /FontFile3 that the descriptor names by
// reference (only that one is read), decoded; empty when it has no stream bytes.
std::vector<uint8_t> load_font_program(CorPdfDocument& doc, const std::string& descriptor);
// Whether the descriptor names one of them by reference: without, load_font_program reads nothing.
bool names_font_program(const std::string& descriptor);

// A simple font's /Encoding: the name of its base encoding (the name given, else the encoding
// dictionary's /BaseEncoding) and the text of its encoding dictionary (empty when none).
void read_simple_font_encoding(CorPdfDocument& doc, const std::string& font_dict, std::string& name,
                               std::string& dict);

// A face of the embedded program, else of the first standard-14 substitute file that opens for
// `base_name`; null when none opens. `program` must outlive the face. `substitute_path`, when
// given, receives the path of the substitute file that opened (empty for a program's face).
FT_Face open_font_face(FT_Library library, const std::vector<uint8_t>& program, const std::string& base_name,
                       bool* is_substitute, std::string* substitute_path = nullptr);

// ASCII A-Z lowered copy of the normalized base font name.
std::string lower_base_name(const std::string& base_font);

}  // namespace CorExtract
