/*
 * Reads what is needed to open a font from its dictionaries: the descendant, the descriptor, the
 * embedded program, the encoding and finally a FreeType face. Most lookups accept a value given by
 * reference or written inline, normally trying the reference first. The descriptor text found here
 * is the input for finding the font program, whose bytes in turn go to open_font_face, which falls
 * back to standard font files.
 */
#include "fonts/font_dict_lookup.h"

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/stream_decoder.h"
#include "fonts/font_name_rules.h"
#include "fonts/standard_font_files.h"

namespace CorExtract {

// When decoding yields nothing, the raw stream bytes are returned, so an empty result means that
// the object had no stream data.
std::vector<uint8_t> object_stream_bytes(CorPdfDocument& doc, const CorPdfObject& obj) {
    if (!obj.has_stream || obj.raw.empty()) return {};
    std::vector<uint8_t> decoded = decode_stream(obj.raw, obj.dict, &doc);
    return decoded.empty() ? obj.raw : decoded;
}

// Only the first descendant counts. A dictionary written inline is passed to the document for an
// object number, so callers work with an id in both cases; -1 means that no descendant was found.
int first_descendant_font_id(CorPdfDocument& doc, const std::string& font_dict) {
    std::vector<int> ids = doc.parse_ref_array_after_key(font_dict, "/DescendantFonts");
    if (!ids.empty() && ids.front() > 0) return ids.front();
    // The descendant written inline, in the array or as the value itself.
    std::string array, inline_dict;
    size_t at = 0;
    if (resolve_array_after_key(doc, font_dict, "/DescendantFonts", array)) {
        at = 1;
        skip_ascii_space_and_comments(array, at, array.size());
        // Once the value is an array, its first element must be a dictionary; the search for a
        // direct dictionary is not tried after that.
        if (!extract_dict_at(array, at, inline_dict)) return -1;
    } else {
        extract_dict_after_key(font_dict, "/DescendantFonts", inline_dict);
        if (inline_dict.empty()) return -1;
    }
    return doc.inline_object_number(inline_dict);
}

namespace {

std::string own_descriptor_text(CorPdfDocument& doc, const std::string& dict) {
    std::string out;
    int ref = CorPdfDocument::parse_ref_id_after_key(dict, "/FontDescriptor");
    if (ref > 0) out = doc.read_obj_shared(ref)->dict;
    // Also reached when the referenced object has an empty dictionary.
    if (out.empty()) extract_dict_after_key(dict, "/FontDescriptor", out);
    return out;
}

}  // namespace

// The font's own descriptor wins; the descendant's is read only when that one is empty, and
// descendant_dict may be null.
std::string font_descriptor_text(CorPdfDocument& doc, const std::string& font_dict,
                                 const std::string* descendant_dict) {
    std::string out = own_descriptor_text(doc, font_dict);
    if (out.empty() && descendant_dict) out = own_descriptor_text(doc, *descendant_dict);
    return out;
}

namespace {

// The order matters: the first key holding a reference is the one loaded, and later keys are not
// tried even if its stream turns out empty.
constexpr const char* kFontProgramKeys[] = {"/FontFile2", "/FontFile", "/FontFile3"};

}  // namespace

std::vector<uint8_t> load_font_program(CorPdfDocument& doc, const std::string& descriptor) {
    if (descriptor.empty()) return {};
    for (const char* key : kFontProgramKeys) {
        int ref = CorPdfDocument::parse_ref_id_after_key(descriptor, key);
        if (ref > 0) return object_stream_bytes(doc, *doc.read_obj_shared(ref));
    }
    return {};
}

// A plain name such as /WinAnsiEncoding fills name and the reference is not followed. Otherwise
// name comes from /BaseEncoding, and dict receives the dictionary that may hold /Differences. Both
// outputs are overwritten, and either can end up empty.
void read_simple_font_encoding(CorPdfDocument& doc, const std::string& font_dict, std::string& name,
                               std::string& dict) {
    name = parse_name_after_key(font_dict, "/Encoding");
    dict.clear();
    int ref = CorPdfDocument::parse_ref_id_after_key(font_dict, "/Encoding");
    if (name.empty() && ref > 0) {
        const CorPdfObject enc = doc.read_obj(ref);
        dict = enc.dict;
        name = parse_name_after_key(enc.dict, "/BaseEncoding");
        if (name.empty()) name = parse_name_after_key(enc.body, "/BaseEncoding");
    }
    // Covers the inline dictionary, and also a reference whose object gave no dictionary text.
    if (dict.empty()) {
        extract_dict_after_key(font_dict, "/Encoding", dict);
        if (!dict.empty() && name.empty()) name = parse_name_after_key(dict, "/BaseEncoding");
    }
}

// Checks for a reference without reading the stream, so true does not promise that
// load_font_program returns bytes.
bool names_font_program(const std::string& descriptor) {
    if (descriptor.empty()) return false;
    for (const char* key : kFontProgramKeys)
        if (CorPdfDocument::parse_ref_id_after_key(descriptor, key) > 0) return true;
    return false;
}

// FreeType does not copy memory passed to FT_New_Memory_Face, so program must stay alive and
// unchanged until the returned face is released, which is up to the caller. The optional outputs
// are reset first and set only when a substitute file opens. Null means that there was no library
// or that nothing could be opened.
FT_Face open_font_face(FT_Library library, const std::vector<uint8_t>& program, const std::string& base_name,
                       bool* is_substitute, std::string* substitute_path) {
    if (is_substitute) *is_substitute = false;
    if (substitute_path) substitute_path->clear();
    if (!library) return nullptr;
    FT_Face face = nullptr;
    if (!program.empty() &&
        FT_New_Memory_Face(library, program.data(), static_cast<FT_Long>(program.size()), 0, &face) == 0)
        return face;
    face = nullptr;
    for (const std::string& path : standard_font_file_candidates(base_name.data(), base_name.size())) {
        if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
            if (is_substitute) *is_substitute = true;
            if (substitute_path) *substitute_path = path;
            return face;
        }
        face = nullptr;
    }
    return nullptr;
}

// Lowers ASCII letters only, so the result does not depend on the locale and other bytes pass
// through unchanged.
std::string lower_base_name(const std::string& base_font) {
    std::string s = normalize_base_font_name(base_font);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace CorExtract
