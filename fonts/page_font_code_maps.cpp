/*
 * Works out, for each font object, how shown strings split into codes and which matrix the font
 * has, reading the font dictionaries as text. The build functions do the reading, and the value
 * functions wrap that work in font_value_once with a kind, the font number and one of the
 * document's caches. The functions that take entries turn a page's names and font numbers into
 * maps, and the CorPdfDocument getters supply those entries. Code lengths come from the codespace
 * ranges, so building one value asks for the other.
 */
#include "fonts/page_font_code_maps.h"

#include <algorithm>
#include <mutex>

#include "document/cor_pdf_document.h"
#include "document/shared_apart.h"
#include "document/dict_text.h"
#include "fonts/cmap_codespace_parser.h"
#include "fonts/font_dict_lookup.h"
#include "fonts/font_value_cache.h"
#include "fonts/font_value_memo.h"
#include "fonts/predefined_cmap.h"

namespace CorExtract {

namespace {

constexpr std::array<float, 6> kIdentityMatrix = {1, 0, 0, 1, 0, 0};

// Empty when there is no reference, no stream data or no range in it, which the caller takes as a
// sign to try its next source.
std::vector<CorCodeSpaceRange> ranges_of_stream(CorPdfDocument& doc, int ref) {
    if (ref <= 0) return {};
    std::vector<uint8_t> bytes = object_stream_bytes(doc, *doc.read_obj_shared(ref));
    if (bytes.empty()) return {};
    return parse_cmap_codespace_ranges(bytes);
}

}  // namespace

std::vector<CorCodeSpaceRange> build_font_codespace_ranges(CorPdfDocument& doc, int font_num, bool& type0) {
    const std::string d = doc.read_obj_shared(font_num)->dict;
    type0 = parse_name_after_key(d, "/Subtype") == "Type0";
    if (!type0) return {};
    std::vector<CorCodeSpaceRange> ranges =
        ranges_of_stream(doc, CorPdfDocument::parse_ref_id_after_key(d, "/Encoding"));
    // An embedded CMap that yields no range falls through to the tests by name.
    if (!ranges.empty()) return ranges;
    const std::string encoding = parse_name_after_key(d, "/Encoding");
    // One range of two-byte codes covers 0 to 0xFFFF, so a string of four bytes splits into two
    // codes.
    if (encoding == "Identity-H" || encoding == "Identity-V") return {CorCodeSpaceRange{2, 0, 0xFFFF}};
    if (const PredefinedCMapRecord* cmap = find_predefined_cmap(encoding)) return predefined_cmap_codespaces(*cmap);
    // A ToUnicode CMap is keyed by the same codes the strings hold, so its ranges can stand in
    // when /Encoding gives none. The result may still be empty.
    return ranges_of_stream(doc, CorPdfDocument::parse_ref_id_after_key(d, "/ToUnicode"));
}

std::array<float, 6> build_font_matrix(CorPdfDocument& doc, int font_num, bool* read_from_file) {
    const std::string d = doc.read_obj_shared(font_num)->dict;
    std::array<float, 6> m = kIdentityMatrix;
    std::string array;
    bool read = resolve_array_after_key(doc, d, "/FontMatrix", array) && parse_matrix_array(array, m);
    // Only a Type0 font looks to its descendant, and only when its own matrix is missing or does
    // not parse.
    if (!read && parse_name_after_key(d, "/Subtype") == "Type0") {
        int id = first_descendant_font_id(doc, d);
        if (id > 0) {
            const std::string dd = doc.read_obj_shared(id)->dict;
            // The first lookup may have left text here.
            array.clear();
            read = resolve_array_after_key(doc, dd, "/FontMatrix", array) && parse_matrix_array(array, m);
        }
    }
    // The matrix alone cannot tell a default from a file that states the identity.
    if (read_from_file) *read_from_file = read;
    return m;
}

std::shared_ptr<const std::vector<CorCodeSpaceRange>> font_codespace_value(CorPdfDocument& doc, int font_num,
                                                                           WaitForBuild wait) {
    // A simple font's null is stored as well: every page asks for it, and without an entry each
    // request claimed the font anew, so threads on pages sharing the font queued behind each other.
    return font_value_once(
        doc, FontValueKind::Codespace, font_num, doc.font_codespace_cache,
        [&]() -> std::shared_ptr<const std::vector<CorCodeSpaceRange>> {
            bool type0 = false;
            std::vector<CorCodeSpaceRange> ranges = build_font_codespace_ranges(doc, font_num, type0);
            // Null stands for a simple font; a composite font without ranges gets an empty vector
            // instead.
            if (!type0) return nullptr;
            return make_shared_apart(std::move(ranges));
        },
        wait);
}

int font_code_bytes_value(CorPdfDocument& doc, int font_num, WaitForBuild wait) {
    return font_value_once(
        doc, FontValueKind::CodeBytes, font_num, doc.font_code_bytes_cache,
        [&] {
            // This inner request leaves the wait at its default; the caller's choice governs the
            // outer value only.
            auto ranges = font_codespace_value(doc, font_num);
            int bytes = 1;
            if (CorPdfDocument::is_type0_font_dict(doc.read_obj_shared(font_num)->dict)) {
                // Composite fonts start at two, so ranges of one and three bytes give 3, while
                // one-byte ranges alone, or none, give 2.
                bytes = 2;
                if (ranges)
                    for (const CorCodeSpaceRange& r : *ranges) bytes = std::max(bytes, r.nbytes);
            }
            return bytes;
        },
        wait);
}

// Whether the matrix was read from the file is not kept with the value.
std::array<float, 6> font_matrix_value(CorPdfDocument& doc, int font_num, WaitForBuild wait) {
    return font_value_once(doc, FontValueKind::Matrix, font_num, doc.font_matrix_cache,
                           [&] { return build_font_matrix(doc, font_num); }, wait);
}

PageFontCodeSpaceMap font_codespaces_of(CorPdfDocument& doc, const std::map<std::string, int>& entries) {
    PageFontCodeSpaceMap out;
    // A simple font gets no entry, so a reader must expect names to be absent.
    for (const auto& [name, num] : entries)
        if (auto ranges = font_codespace_value(doc, num)) out[name] = ranges;
    return out;
}

// The entries include fonts set by graphics states, under keys that begin with a zero byte, so
// names can appear that the page's /Font dictionary lacks.
PageFontCodeSpaceMap CorPdfDocument::get_page_font_codespace_map(int page_index) {
    return font_codespaces_of(*this, page_font_entries(*this, page_index));
}

PageFontCodeBytesMap font_code_bytes_of(CorPdfDocument& doc, const std::map<std::string, int>& entries) {
    PageFontCodeBytesMap out;
    // Here simple fonts are listed too, with a length of 1.
    for (const auto& [name, num] : entries) out[name] = font_code_bytes_value(doc, num);
    return out;
}

PageFontCodeBytesMap CorPdfDocument::get_page_font_code_bytes_map(int page_index) {
    return font_code_bytes_of(*this, page_font_entries(*this, page_index));
}

PageFontMatrixMap font_matrices_of(CorPdfDocument& doc, const std::map<std::string, int>& entries) {
    PageFontMatrixMap out;
    // Names that share a font number read the same value, and a font that states no matrix is
    // listed with the identity.
    for (const auto& [name, num] : entries) out[name] = font_matrix_value(doc, num);
    return out;
}

PageFontMatrixMap CorPdfDocument::get_page_font_matrix_map(int page_index) {
    return font_matrices_of(*this, page_font_entries(*this, page_index));
}

}  // namespace CorExtract
