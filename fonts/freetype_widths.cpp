#include "fonts/freetype_widths.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "fonts/face_glyph_measures.h"
#include "fonts/font_dict_lookup.h"
#include "fonts/font_name_rules.h"
#include "fonts/freetype_tls.h"

namespace CorExtract {

namespace {

constexpr FT_Int32 kAdvanceLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
constexpr int kMaxCid = 65535;

enum class GidMapKind { kNone, kIdentity, kVector };

struct GidMap {
    GidMapKind kind = GidMapKind::kNone;
    std::vector<uint16_t> gids;
};

GidMap read_gid_map(CorPdfDocument& doc, const CorPdfObject& descendant) {
    GidMap map;
    const std::string& d = descendant.dict;
    const std::string name = parse_name_after_key(d, "/CIDToGIDMap");
    if (name == "Identity") {
        map.kind = GidMapKind::kIdentity;
        return map;
    }
    int ref = CorPdfDocument::parse_ref_id_after_key(d, "/CIDToGIDMap");
    if (ref > 0) {
        std::vector<uint8_t> bytes = object_stream_bytes(doc, doc.read_obj(ref));
        if (bytes.size() >= 2) {
            map.kind = GidMapKind::kVector;
            map.gids.resize(bytes.size() / 2);
            for (size_t i = 0; i < map.gids.size(); ++i)
                map.gids[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        }
        return map;
    }
    if (d.find("/CIDToGIDMap") == std::string::npos) map.kind = GidMapKind::kIdentity;
    return map;
}

// Advances come from the kept measures of a substitute file when there are any: they hold the
// result of this same load for every glyph below num_glyphs, and only those are ever measured.
class Measurer {
public:
    Measurer(FT_Face face, const FaceGlyphMeasures* kept, FontWidthMap& widths)
        : face_(face), kept_(kept && kept->num_glyphs > 0 ? kept : nullptr), widths_(widths) {
        upem_ = face->units_per_EM ? face->units_per_EM : 1000;
    }
    void measure(int code, FT_UInt g) {
        if (g == 0) return;
        if (face_->num_glyphs > 0 && g >= static_cast<FT_UInt>(face_->num_glyphs)) return;
        FT_Pos advance;
        if (kept_) {
            if (g >= kept_->loads.size() || !kept_->loads[g]) return;
            advance = kept_->advances[g];
        } else {
            if (FT_Load_Glyph(face_, g, kAdvanceLoadFlags) != 0) return;
            advance = face_->glyph->metrics.horiAdvance;
        }
        widths_[code] = static_cast<float>(advance) / static_cast<float>(upem_);
    }

private:
    FT_Face face_;
    const FaceGlyphMeasures* kept_;
    FontWidthMap& widths_;
    int upem_;
};

FT_UInt char_index_of_text(FT_Face face, const FontUnicodeMap* unicode, int code) {
    if (!unicode) return 0;
    auto it = unicode->find(code);
    if (it == unicode->end() || it->second.empty()) return 0;
    return FT_Get_Char_Index(face, static_cast<FT_ULong>(it->second.front()));
}

// A simple font's code in the current charmap, else in each other charmap in turn; the charmap
// that was current is restored afterwards.
FT_UInt char_index_any_charmap(FT_Face face, int code) {
    FT_UInt g = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (g != 0) return g;
    FT_CharMap original = face->charmap;
    for (int i = 0; i < face->num_charmaps && g == 0; ++i) {
        FT_CharMap cm = face->charmaps[i];
        if (!cm || cm == face->charmap) continue;
        if (FT_Set_Charmap(face, cm) != 0) continue;
        g = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    }
    if (original && face->charmap != original) FT_Set_Charmap(face, original);
    return g;
}

}  // namespace

bool load_descendant_font(CorPdfDocument& doc, const CorPdfObject& font, CorPdfObject& out) {
    out = CorPdfObject{};
    if (parse_name_after_key(font.dict, "/Subtype") != "Type0") return false;
    int id = first_descendant_font_id(doc, font.dict);
    if (id <= 0) return false;
    out = doc.read_obj(id);
    return out.num > 0 || !out.dict.empty() || !out.body.empty();
}

void add_freetype_widths(CorPdfDocument& doc, const CorPdfObject& font, const FontUnicodeMap* unicode,
                         FontWidthMap& widths) {
    FT_Library library = get_thread_freetype_library();
    if (!library) return;
    const bool composite = parse_name_after_key(font.dict, "/Subtype") == "Type0";
    CorPdfObject descendant;
    const bool has_descendant = load_descendant_font(doc, font, descendant);
    GidMap gid_map;
    if (has_descendant) gid_map = read_gid_map(doc, descendant);

    const std::string descriptor =
        font_descriptor_text(doc, font.dict, has_descendant ? &descendant.dict : nullptr);
    std::string base = parse_name_after_key(font.dict, "/BaseFont");
    if (base.empty() && composite) base = parse_name_after_key(descendant.dict, "/BaseFont");
    base = normalize_base_font_name(base);

    const std::vector<uint8_t> program = load_font_program(doc, descriptor);
    std::string substitute_path;
    FT_Face face = open_font_face(library, program, base, nullptr, &substitute_path);
    if (!face) return;
    std::shared_ptr<const FaceGlyphMeasures> kept;
    if (!substitute_path.empty()) kept = substitute_face_measures(substitute_path, face);

    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    Measurer measurer(face, kept.get(), widths);
    const FT_Long num_glyphs = face->num_glyphs;

    auto cid_glyph = [&](int code) -> FT_UInt {
        if (gid_map.kind == GidMapKind::kIdentity)
            return (num_glyphs <= 0 || code < num_glyphs) ? static_cast<FT_UInt>(code) : 0;
        if (gid_map.kind == GidMapKind::kVector)
            return static_cast<size_t>(code) < gid_map.gids.size() ? gid_map.gids[static_cast<size_t>(code)] : 0;
        return 0;
    };

    if (unicode) {
        for (const auto& [code, text] : *unicode) {
            if (code < 0 || text.empty() || widths.count(code)) continue;
            FT_UInt g = composite ? cid_glyph(code) : 0;
            if (g == 0) g = FT_Get_Char_Index(face, static_cast<FT_ULong>(text.front()));
            measurer.measure(code, g);
        }
    }

    int last = composite ? kMaxCid : 255;
    if (composite && gid_map.kind == GidMapKind::kVector && gid_map.gids.size() <= 65536)
        last = static_cast<int>(gid_map.gids.size()) - 1;
    // A composite font walks all 65536 CIDs, most of them past the end of the font: two hash
    // lookups per code dominated that walk. The loop below only ever adds the code it is at, so
    // which codes already had a width, and which have text to look the glyph up by, can be read
    // once from the maps, in the same order of insertion as before.
    std::vector<bool> had_width(static_cast<size_t>(last) + 1, false);
    for (const auto& entry : widths)
        if (entry.first >= 0 && entry.first <= last) had_width[static_cast<size_t>(entry.first)] = true;
    std::vector<bool> has_text(static_cast<size_t>(last) + 1, false);
    if (unicode) {
        for (const auto& [code, text] : *unicode)
            if (code >= 0 && code <= last && !text.empty()) has_text[static_cast<size_t>(code)] = true;
    }
    for (int code = 0; code <= last; ++code) {
        if (had_width[static_cast<size_t>(code)]) continue;
        FT_UInt g = composite ? cid_glyph(code) : char_index_any_charmap(face, code);
        if (g == 0) {
            if (!has_text[static_cast<size_t>(code)]) continue;  // no glyph to measure
            g = char_index_of_text(face, unicode, code);
        }
        measurer.measure(code, g);
    }
    FT_Done_Face(face);
}

}  // namespace CorExtract
