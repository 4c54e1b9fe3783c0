#include "fonts/freetype_widths.h"

#include <cstdint>
#include <memory>
#include <mutex>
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

// Advances of a substitute file come from what is kept of it: a glyph not known yet is loaded
// from the face and kept, or, when there is no face, the walk is marked as missing it.
class Measurer {
public:
    // `face` may be null when `kept` holds a face with glyphs.
    Measurer(FT_Face face, FaceGlyphMeasures* kept, FontWidthMap& widths)
        : face_(face), kept_(kept && kept->num_glyphs > 0 ? kept : nullptr), widths_(widths) {
        const FT_UShort upem = kept_ ? kept_->units_per_em : face->units_per_EM;
        upem_ = upem ? upem : 1000;
        num_glyphs_ = kept_ ? kept_->num_glyphs : face->num_glyphs;
    }
    FT_Long num_glyphs() const { return num_glyphs_; }
    bool missed() const { return missed_; }
    void measure(int code, FT_UInt g) {
        if (g == 0) return;
        if (num_glyphs_ > 0 && g >= static_cast<FT_UInt>(num_glyphs_)) return;
        FT_Pos advance;
        if (kept_) {
            GlyphLoadState state = static_cast<GlyphLoadState>(kept_->state[g]);
            if (state == kGlyphUnknown) {
                if (!face_) {
                    missed_ = true;
                    return;
                }
                state = measure_glyph(*kept_, face_, g);
            }
            if (state != kGlyphLoads) return;
            advance = kept_->advances[g];
        } else {
            if (FT_Load_Glyph(face_, g, kAdvanceLoadFlags) != 0) return;
            advance = face_->glyph->metrics.horiAdvance;
        }
        widths_[code] = static_cast<float>(advance) / static_cast<float>(upem_);
    }

private:
    FT_Face face_;
    FaceGlyphMeasures* kept_;
    FontWidthMap& widths_;
    int upem_;
    FT_Long num_glyphs_;
    bool missed_ = false;
};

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

// The two glyph lookups of the width walk, made in an open face (after the Unicode charmap was
// selected) ...
struct FaceLookups {
    FT_Face face;
    FT_UInt of_text(FT_ULong c) { return FT_Get_Char_Index(face, c); }
    FT_UInt of_code(int code) { return char_index_any_charmap(face, code); }
};

// ... or read back from a kept substitute file, which holds every answer the walk will ask for
// (see lookups_cover); the caller holds the entry's mutex.
struct KeptLookups {
    const KeptSubstituteFace& kept;
    FT_UInt of_text(FT_ULong c) {
        auto it = kept.by_text.find(c);
        return it == kept.by_text.end() ? 0 : it->second;
    }
    FT_UInt of_code(int code) { return kept.any_charmap[static_cast<size_t>(code)]; }
};

// Past this many characters a file's lookups stop growing, and fonts needing others open the face.
constexpr size_t kMaxKeptTextLookups = 65536;

template <class Visit>
void for_each_text_lookup(const FontUnicodeMap* unicode, Visit visit) {
    if (!unicode) return;
    for (const auto& [code, text] : *unicode)
        if (code >= 0 && !text.empty()) visit(static_cast<FT_ULong>(text.front()));
}

bool lookups_cover(const KeptSubstituteFace& kept, bool composite, const FontUnicodeMap* unicode) {
    if (!composite && !kept.any_charmap_ready) return false;
    bool all = true;
    for_each_text_lookup(unicode, [&](FT_ULong c) { all = all && kept.by_text.count(c) != 0; });
    return all;
}

void record_lookups(KeptSubstituteFace& kept, FT_Face face, bool composite, const FontUnicodeMap* unicode) {
    if (!composite && !kept.any_charmap_ready) {
        for (int code = 0; code < 256; ++code) kept.any_charmap[static_cast<size_t>(code)] = char_index_any_charmap(face, code);
        kept.any_charmap_ready = true;
    }
    for_each_text_lookup(unicode, [&](FT_ULong c) {
        if (kept.by_text.size() < kMaxKeptTextLookups && !kept.by_text.count(c)) kept.by_text[c] = FT_Get_Char_Index(face, c);
    });
}

template <class Lookups>
void measure_codes(Lookups& lookups, Measurer& measurer, bool composite, const GidMap& gid_map,
                   const FontUnicodeMap* unicode, FontWidthMap& widths) {
    const FT_Long num_glyphs = measurer.num_glyphs();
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
            if (g == 0) g = lookups.of_text(static_cast<FT_ULong>(text.front()));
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
        FT_UInt g = composite ? cid_glyph(code) : lookups.of_code(code);
        if (g == 0) {
            if (!has_text[static_cast<size_t>(code)]) continue;  // no glyph to measure
            g = lookups.of_text(static_cast<FT_ULong>(unicode->at(code).front()));
        }
        measurer.measure(code, g);
    }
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
    // A font without a program whose substitute file was met before needs no face when what is
    // kept of the file answers every lookup and advance its walk asks for; the walk writes to a
    // copy, so that a walk that misses one leaves the widths as they were for the face to fill.
    if (program.empty()) {
        if (auto kept = find_kept_substitute_face(base); kept && kept->glyphs.num_glyphs > 0) {
            std::lock_guard<std::mutex> lock(kept->mutex);
            if (lookups_cover(*kept, composite, unicode)) {
                FontWidthMap filled = widths;
                Measurer measurer(nullptr, &kept->glyphs, filled);
                KeptLookups lookups{*kept};
                measure_codes(lookups, measurer, composite, gid_map, unicode, filled);
                if (!measurer.missed()) {
                    widths = std::move(filled);
                    return;
                }
            }
        }
    }
    std::string substitute_path;
    FT_Face face = open_font_face(library, program, base, nullptr, &substitute_path);
    if (!face) return;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    FaceLookups lookups{face};
    if (auto kept = substitute_path.empty() ? nullptr : kept_substitute_face(substitute_path, face)) {
        std::lock_guard<std::mutex> lock(kept->mutex);
        record_lookups(*kept, face, composite, unicode);
        Measurer measurer(face, &kept->glyphs, widths);
        measure_codes(lookups, measurer, composite, gid_map, unicode, widths);
    } else {
        Measurer measurer(face, nullptr, widths);
        measure_codes(lookups, measurer, composite, gid_map, unicode, widths);
    }
    FT_Done_Face(face);
}

}  // namespace CorExtract
