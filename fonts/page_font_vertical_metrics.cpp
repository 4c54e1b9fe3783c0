/*
 * Builds the vertical metrics record of a font and hands out such records for the fonts of a page.
 * The builder starts from values chosen by the font's name and puts the descriptor's /Ascent and
 * /Descent over them. When the descriptor gives neither, it turns to a Type3 font's box, and
 * failing that to the outlines of an opened face. Whatever the source, the two numbers are then
 * forced into a usable range before writing mode and style flags are added. The page getter goes
 * through the cached value function, so it doesn't call the builder directly.
 */
#include "fonts/page_font_vertical_metrics.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "fonts/kept_substitute_faces.h"
#include "fonts/font_dict_lookup.h"
#include "fonts/font_name_rules.h"
#include "fonts/font_value_cache.h"
#include "fonts/font_value_memo.h"
#include "fonts/freetype_tls.h"
#include "fonts/predefined_cmap.h"

namespace CorExtract {

namespace {

bool has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// Converting a double outside int's range is undefined behaviour, so NaN becomes 0 and large
// values stop at the limits: 4294967296 gives 2147483647.
int saturating_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Ascent and descent of a face: its ascender and descender, widened by the outlines of every glyph.
void apply_face_measures(const FaceGlyphMeasures& face, float& ascent, float& descent) {
    // A face without an em size is taken as 1000 units, which also avoids dividing by zero.
    const float upem = face.units_per_em ? static_cast<float>(face.units_per_em) : 1000.0f;
    // A zero ascender or descender counts as not stated and takes a default. Otherwise the value
    // is a fraction of the em: 1900 in a 2048-unit face gives about 0.928.
    ascent = face.ascender == 0 ? 0.8f : std::fabs(static_cast<float>(face.ascender) / upem);
    descent = face.descender == 0 ? -0.2f : static_cast<float>(face.descender) / upem;
    // Some faces store the descender as a positive distance. The sign has to be turned before the
    // minimum below is taken.
    if (descent > 0) descent = -descent;
    // Outlines can only widen the extent: a top of 1.1 replaces an ascent of 0.9, while a top of
    // 0.7 leaves it alone.
    if (face.measured) {
        ascent = std::max(ascent, face.top);
        descent = std::min(descent, face.bottom);
    }
}

}  // namespace

// A null name reads as an empty one and ends in the last branch. The tests run in order on the
// lowered name and the first matching word decides.
CorFontVerticalMetrics fallback_font_metrics(const char* base_name, size_t length) {
    const std::string n = lower_base_name(std::string(base_name ? base_name : "", base_name ? length : 0));
    CorFontVerticalMetrics m;
    if (has(n, "courier") || has(n, "nimbusmono")) {
        m.ascent = 0.629f, m.descent = -0.157f;
    } else if (has(n, "times") || has(n, "nimbusroman")) {
        m.ascent = 0.683f, m.descent = -0.217f;
    } else if (has(n, "symbol") || has(n, "standardsymbols")) {
        m.ascent = 0.692f, m.descent = -0.241f;
    } else if (has(n, "zapfdingbats") || has(n, "dingbats")) {
        m.ascent = 0.820f, m.descent = -0.143f;
    } else {
        m.ascent = 0.718f, m.descent = -0.207f;
    }
    return m;
}

// The descendant's text is read for Type0 fonts only; for other fonts, or without a usable
// descendant id, an empty text is passed on.
bool load_font_descriptor_dict(CorPdfDocument& doc, const CorPdfObject& font, std::string& out) {
    std::string descendant;
    if (parse_name_after_key(font.dict, "/Subtype") == "Type0") {
        int id = first_descendant_font_id(doc, font.dict);
        if (id > 0) descendant = doc.read_obj_shared(id)->dict;
    }
    out = font_descriptor_text(doc, font.dict, &descendant);
    return !out.empty();
}

std::string font_encoding_name(CorPdfDocument& doc, const std::string& font_dict) {
    std::string name = parse_name_after_key(font_dict, "/Encoding");
    if (!name.empty()) return name;
    int ref = CorPdfDocument::parse_ref_id_after_key(font_dict, "/Encoding");
    bool found_dict = false;
    // The key may sit in the referenced object's dictionary or in its body, so both are searched.
    // Once the reference gave a dictionary, the inline form is not tried, even if no /BaseEncoding
    // was found.
    if (ref > 0) {
        const CorPdfObject enc = doc.read_obj(ref);
        found_dict = !enc.dict.empty();
        name = parse_name_after_key(enc.dict, "/BaseEncoding");
        if (name.empty()) name = parse_name_after_key(enc.body, "/BaseEncoding");
    }
    if (!found_dict && name.empty()) {
        std::string inline_dict;
        extract_dict_after_key(font_dict, "/Encoding", inline_dict);
        if (!inline_dict.empty()) name = parse_name_after_key(inline_dict, "/BaseEncoding");
    }
    return name;
}

namespace {

// The size test keeps the offset from wrapping below zero on names shorter than the suffix.
bool ends_in_v(const std::string& name) { return name.size() >= 2 && name.compare(name.size() - 2, 2, "-V") == 0; }

int named_cmap_writing_mode(const std::string& name) {
    // The table goes first because the suffix alone would miss a vertical CMap named plain "V".
    if (const PredefinedCMapRecord* cmap = find_predefined_cmap(name)) return cmap->vertical ? 1 : 0;
    return ends_in_v(name) ? 1 : 0;
}

// The integer after the last "/WMode" of a CMap program, or -1: a CMap states its mode once, in
// its own dictionary, after any CMap it uses.
int program_writing_mode(const std::vector<uint8_t>& bytes) {
    static constexpr std::string_view kKey = "/WMode";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t at = text.rfind(kKey);
    if (at == std::string_view::npos) return -1;
    size_t p = at + kKey.size();
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    // Anything but a 0 or 1 right after the key and its white space counts as no answer, so the
    // caller goes on to the next source.
    if (p >= text.size() || (text[p] != '0' && text[p] != '1')) return -1;
    return text[p] - '0';
}

// The name before "usecmap" in a CMap program ("/90ms-RKSJ-H usecmap"), or empty.
std::string program_used_cmap(const std::vector<uint8_t>& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t at = text.find("usecmap");
    if (at == std::string_view::npos) return {};
    // Walks backwards from the operator: first over the white space, then over the name to the
    // character after its slash. "/90ms-RKSJ-H usecmap" gives "90ms-RKSJ-H".
    size_t end = at;
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    size_t start = end;
    while (start > 0 && text[start - 1] != '/' && !std::isspace(static_cast<unsigned char>(text[start - 1]))) --start;
    // A word with no slash directly before it is not a PostScript name and is not returned.
    if (start == 0 || text[start - 1] != '/') return {};
    return std::string(text.substr(start, end - start));
}

}  // namespace

int font_writing_mode(CorPdfDocument& doc, const std::string& font_dict) {
    const std::string name = parse_name_after_key(font_dict, "/Encoding");
    if (parse_name_after_key(font_dict, "/Subtype") != "Type0") return ends_in_v(font_encoding_name(doc, font_dict));
    if (!name.empty()) return named_cmap_writing_mode(name);
    const int ref = CorPdfDocument::parse_ref_id_after_key(font_dict, "/Encoding");
    if (ref <= 0) return 0;
    const std::shared_ptr<const CorPdfObject> cmap = doc.read_obj_shared(ref);
    const int in_dict = parse_int_after_key(cmap->dict, "/WMode", -1);
    // The default of -1 and any other odd value fall through to the program text, whose bytes are
    // fetched only from here on.
    if (in_dict == 0 || in_dict == 1) return in_dict;
    const std::vector<uint8_t> program = object_stream_bytes(doc, *cmap);
    const int in_program = program_writing_mode(program);
    if (in_program >= 0) return in_program;
    // The used CMap is asked last, since a mode stated by the embedded CMap itself overrides the
    // one it inherits.
    std::string used = parse_name_after_key(cmap->dict, "/UseCMap");
    if (used.empty()) used = program_used_cmap(program);
    return used.empty() ? 0 : named_cmap_writing_mode(used);
}

CorFontVerticalMetrics build_font_vertical_metrics(CorPdfDocument& doc, int font_num) {
    const CorPdfObject font = doc.read_obj(font_num);
    const std::string& d = font.dict;
    const std::string base = normalize_base_font_name(parse_name_after_key(d, "/BaseFont"));
    const bool type3 = is_type3_font_subtype(parse_name_after_key(d, "/Subtype"));
    CorFontVerticalMetrics m = fallback_font_metrics(base.data(), base.size());
    m.base_font = base;

    std::string descriptor;
    bool taken = false;
    bool slanted = false;
    if (load_font_descriptor_dict(doc, font, descriptor)) {
        // NaN as the default lets the finite test below reject a missing key along with an
        // unusable number.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        double a = parse_number_after_key(descriptor, "/Ascent", nan);
        // Values are in thousandths of the em, so 718 becomes 0.718; one of about zero counts as
        // absent. Either key alone sets `taken`, which rules out the box and the face, and the
        // other measure then keeps its family value.
        if (std::isfinite(a) && std::fabs(a) > 0.001) {
            m.ascent = static_cast<float>(std::fabs(a / 1000.0));
            taken = true;
        }
        double de = parse_number_after_key(descriptor, "/Descent", nan);
        if (std::isfinite(de) && std::fabs(de) > 0.001) {
            double v = de / 1000.0;
            // A descent written as positive is turned below the baseline: 207 and -207 both give
            // -0.207.
            m.descent = static_cast<float>(v > 0 ? -v : v);
            taken = true;
        }
        m.flags = saturating_int(parse_number_after_key(descriptor, "/Flags", 0));
        m.weight = static_cast<float>(parse_number_after_key(descriptor, "/FontWeight", 400));
        const double angle = parse_number_after_key(descriptor, "/ItalicAngle", 0);
        slanted = std::isfinite(angle) && angle != 0.0;
    }

    bool boxed = false;
    if (!taken && type3) {
        std::string array;
        std::array<float, 4> box;
        if (resolve_array_after_key(doc, d, "/FontBBox", array) && parse_rect_array(array, box)) {
            const std::array<float, 6> fm = font_matrix_value(doc, font_num);
            const float b = fm[1], dd = fm[3], f = fm[5];
            // The y of all four box corners through the font matrix, since a flipped or rotated
            // matrix can make any of them the highest. With the matrix 0.001 0 0 0.001 0 0, the
            // box 0 -200 1000 800 gives -0.2 and 0.8.
            float ys[4] = {b * box[0] + dd * box[1] + f, b * box[0] + dd * box[3] + f, b * box[2] + dd * box[1] + f,
                           b * box[2] + dd * box[3] + f};
            m.ascent = *std::max_element(ys, ys + 4);
            m.descent = *std::min_element(ys, ys + 4);
            boxed = true;
        }
    }
    if (!taken && !boxed) {
        if (FT_Library library = get_thread_freetype_library()) {
            const std::vector<uint8_t> program = load_font_program(doc, descriptor);
            bool applied = false;
            // Without an embedded program, a substitute already measured for this name serves
            // directly and no face is opened.
            if (program.empty()) {
                if (auto kept = find_kept_substitute_face(base)) {
                    std::lock_guard<std::mutex> lock(kept->mutex);
                    if (kept->glyphs.extent_ready) {
                        apply_face_measures(kept->glyphs, m.ascent, m.descent);
                        applied = true;
                    }
                }
            }
            std::string substitute_path;
            FT_Face face = applied ? nullptr : open_font_face(library, program, base, nullptr, &substitute_path);
            if (face) {
                // Measures are kept only for a face opened from a substitute's path; a face
                // without such a path is measured for this font alone.
                auto kept = substitute_path.empty() ? nullptr : kept_substitute_face(substitute_path, face);
                if (kept) {
                    std::lock_guard<std::mutex> lock(kept->mutex);
                    // Checked and filled under the kept face's mutex, so threads sharing a
                    // substitute don't measure it at the same time, and later fonts reuse the
                    // result.
                    if (!kept->glyphs.extent_ready) measure_all_glyphs(kept->glyphs, face);
                    apply_face_measures(kept->glyphs, m.ascent, m.descent);
                } else {
                    apply_face_measures(measure_face_glyphs(face), m.ascent, m.descent);
                }
                FT_Done_Face(face);
            }
        }
    }

    // Past this point ascent lies above 0.01 and up to 3, and descent mirrors it below zero. An
    // /Ascent of 4500 ends as 3, while a Type3 box lying wholly above the baseline gets a descent
    // of -0.2.
    if (!std::isfinite(m.ascent) || m.ascent <= 0.01f) m.ascent = 0.8f;
    else if (m.ascent > 3.0f) m.ascent = 3.0f;
    if (!std::isfinite(m.descent) || m.descent >= -0.01f) m.descent = -0.2f;
    else if (m.descent < -3.0f) m.descent = -3.0f;

    m.wmode = font_writing_mode(doc, d);

    const std::string n = to_lower_ascii(base);
    // The descriptor's ForceBold flag (bit 19) or a weight of semibold and up, its Italic flag
    // (bit 7) or a slant, else what the name says.
    m.bold = (m.flags & (1 << 18)) != 0 || m.weight >= 600 || font_name_says_bold(n);
    m.italic = (m.flags & (1 << 6)) != 0 || slanted || font_name_says_italic(n);
    m.serif = true;
    // Serif is the assumption, and a single one of these words in the name clears it; the
    // descriptor's flags are not asked.
    for (const char* w : {"sans", "arial", "helvetica", "calibri", "tahoma", "verdana", "futura", "optima", "segoe", "gill"})
        if (has(n, w)) m.serif = false;
    // The lowest flag bit is FixedPitch. A name can add monospace to it but not take it away.
    m.monospace = (m.flags & 1) != 0;
    for (const char* w : {"courier", "mono", "consolas", "lucida console"}) m.monospace = m.monospace || has(n, w);
    return m;
}

CorFontVerticalMetrics font_vertical_metrics_value(CorPdfDocument& doc, int font_num, WaitForBuild wait) {
    return font_value_once(doc, FontValueKind::VerticalMetrics, font_num, doc.font_vertical_metrics_cache,
                           [&] { return build_font_vertical_metrics(doc, font_num); }, wait);
}

// Keyed by resource name, so two names for one font object each get an entry with that object's
// values.
PageFontVerticalMetricsMap font_vertical_metrics_of(CorPdfDocument& doc, const std::map<std::string, int>& entries) {
    PageFontVerticalMetricsMap out;
    for (const auto& [name, num] : entries) out[name] = font_vertical_metrics_value(doc, num);
    return out;
}

PageFontVerticalMetricsMap CorPdfDocument::get_page_font_vertical_metrics_map(int page_index) {
    return font_vertical_metrics_of(*this, page_font_entries(*this, page_index));
}

}  // namespace CorExtract
