#include "fonts/freetype_widths.h"

#include <cmath>
#include <cstdint>
#include <limits>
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

// Past this many characters a file's lookups stop growing, and fonts needing others open the face.
constexpr size_t kMaxKeptTextLookups = 65536;

int units_per_em_or_default(FT_UShort upem) { return upem ? upem : 1000; }

MeasuredCidWidths::GidMap read_gid_map(CorPdfDocument& doc, const CorPdfObject& descendant) {
    MeasuredCidWidths::GidMap map;
    const std::string& d = descendant.dict;
    const std::string name = parse_name_after_key(d, "/CIDToGIDMap");
    if (name == "Identity") {
        map.kind = MeasuredCidWidths::GidMap::kIdentity;
        return map;
    }
    int ref = CorPdfDocument::parse_ref_id_after_key(d, "/CIDToGIDMap");
    if (ref > 0) {
        std::vector<uint8_t> bytes = object_stream_bytes(doc, doc.read_obj(ref));
        if (bytes.size() >= 2) {
            map.kind = MeasuredCidWidths::GidMap::kVector;
            map.gids.resize(bytes.size() / 2);
            for (size_t i = 0; i < map.gids.size(); ++i)
                map.gids[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        }
        return map;
    }
    if (d.find("/CIDToGIDMap") == std::string::npos) map.kind = MeasuredCidWidths::GidMap::kIdentity;
    return map;
}

// Advances of a substitute file come from what is kept of it: a glyph not known yet is loaded
// from the face and kept, or, when there is no face, the walk is marked as missing it.
class Measurer {
public:
    // `face` may be null when `kept` holds a face with glyphs.
    Measurer(FT_Face face, FaceGlyphMeasures* kept, FontWidthMap& widths)
        : face_(face), kept_(kept && kept->num_glyphs > 0 ? kept : nullptr), widths_(widths) {
        upem_ = units_per_em_or_default(kept_ ? kept_->units_per_em : face->units_per_EM);
        num_glyphs_ = kept_ ? kept_->num_glyphs : face->num_glyphs;
    }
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

template <class Visit>
void for_each_text_lookup(const FontUnicodeMap* unicode, Visit visit) {
    if (!unicode) return;
    for (const auto& [code, text] : *unicode)
        if (code >= 0 && !text.empty()) visit(static_cast<FT_ULong>(text.front()));
}

bool lookups_cover(const KeptSubstituteFace& kept, const FontUnicodeMap* unicode) {
    if (!kept.any_charmap_ready) return false;
    bool all = true;
    for_each_text_lookup(unicode, [&](FT_ULong c) { all = all && kept.by_text.count(c) != 0; });
    return all;
}

void record_lookups(KeptSubstituteFace& kept, FT_Face face, const FontUnicodeMap* unicode) {
    if (!kept.any_charmap_ready) {
        for (int code = 0; code < 256; ++code) kept.any_charmap[static_cast<size_t>(code)] = char_index_any_charmap(face, code);
        kept.any_charmap_ready = true;
    }
    for_each_text_lookup(unicode, [&](FT_ULong c) {
        if (kept.by_text.size() < kMaxKeptTextLookups && !kept.by_text.count(c)) kept.by_text[c] = FT_Get_Char_Index(face, c);
    });
}

template <class Lookups>
void measure_codes(Lookups& lookups, Measurer& measurer, const FontUnicodeMap* unicode, FontWidthMap& widths) {
    if (unicode) {
        for (const auto& [code, text] : *unicode) {
            if (code < 0 || text.empty() || widths.count(code)) continue;
            measurer.measure(code, lookups.of_text(static_cast<FT_ULong>(text.front())));
        }
    }
    for (int code = 0; code <= 255; ++code) {
        if (widths.count(code)) continue;
        FT_UInt g = lookups.of_code(code);
        if (g == 0) {
            if (!unicode) continue;
            auto it = unicode->find(code);
            if (it == unicode->end() || it->second.empty()) continue;  // no glyph to measure
            g = lookups.of_text(static_cast<FT_ULong>(it->second.front()));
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
    const std::string descriptor = font_descriptor_text(doc, font.dict, nullptr);
    const std::string base = normalize_base_font_name(parse_name_after_key(font.dict, "/BaseFont"));

    const std::vector<uint8_t> program = load_font_program(doc, descriptor);
    // A font without a program whose substitute file was met before needs no face when what is
    // kept of the file answers every lookup and advance its walk asks for; the walk writes to a
    // copy, so that a walk that misses one leaves the widths as they were for the face to fill.
    if (program.empty()) {
        if (auto kept = find_kept_substitute_face(base); kept && kept->glyphs.num_glyphs > 0) {
            std::lock_guard<std::mutex> lock(kept->mutex);
            if (lookups_cover(*kept, unicode)) {
                FontWidthMap filled = widths;
                Measurer measurer(nullptr, &kept->glyphs, filled);
                KeptLookups lookups{*kept};
                measure_codes(lookups, measurer, unicode, filled);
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
        record_lookups(*kept, face, unicode);
        Measurer measurer(face, &kept->glyphs, widths);
        measure_codes(lookups, measurer, unicode, widths);
    } else {
        Measurer measurer(face, nullptr, widths);
        measure_codes(lookups, measurer, unicode, widths);
    }
    FT_Done_Face(face);
}

std::shared_ptr<MeasuredCidWidths> MeasuredCidWidths::of_font(CorPdfDocument& doc, const CorPdfObject& font,
                                                              std::shared_ptr<const FontUnicodeMap> unicode) {
    std::shared_ptr<MeasuredCidWidths> m(new MeasuredCidWidths());
    CorPdfObject descendant;
    const bool has_descendant = load_descendant_font(doc, font, descendant);
    if (has_descendant) m->gid_map_ = read_gid_map(doc, descendant);
    const std::string descriptor = font_descriptor_text(doc, font.dict, has_descendant ? &descendant.dict : nullptr);
    std::string base = parse_name_after_key(font.dict, "/BaseFont");
    if (base.empty()) base = parse_name_after_key(descendant.dict, "/BaseFont");
    m->base_ = normalize_base_font_name(base);
    m->doc_ = doc.weak_from_this();
    m->descriptor_ = descriptor;
    if (m->doc_.expired()) {  // not shared: read now, as it cannot be later
        m->program_ = load_font_program(doc, descriptor);
        m->program_loaded_ = true;
    }
    m->unicode_ = std::move(unicode);
    m->last_ = kMaxCid;
    if (m->gid_map_.kind == GidMap::kVector && m->gid_map_.gids.size() <= 65536)
        m->last_ = static_cast<int>(m->gid_map_.gids.size()) - 1;
    return m;
}

MeasuredCidWidths::~MeasuredCidWidths() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
}

bool MeasuredCidWidths::find(int code, float& width) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = results_.find(code);
    if (it == results_.end()) {
        float w = 0.0f;
        it = results_.emplace(code, measure(code, w) ? w : std::numeric_limits<float>::quiet_NaN()).first;
    }
    if (std::isnan(it->second)) return false;
    width = it->second;
    return true;
}

void MeasuredCidWidths::add_all(FontWidthMap& widths) {
    auto add = [&](int code) {
        float w;
        if (!widths.count(code) && find(code, w)) widths.emplace(code, w);
    };
    if (unicode_) {
        for (const auto& [code, text] : *unicode_)
            if (code >= 0 && !text.empty()) add(code);
    }
    for (int code = 0; code <= last_; ++code) add(code);
}

// The eager walk this replaces measured every CID 0..last_ and every code with text, so a code
// past last_ without text has no width here either.
bool MeasuredCidWidths::measure(int code, float& width) {
    if (code < 0) return false;
    const std::vector<int>* text = nullptr;
    if (unicode_) {
        auto it = unicode_->find(code);
        if (it != unicode_->end() && !it->second.empty()) text = &it->second;
    }
    if (code > last_ && !text) return false;
    if (!open_source()) return false;
    FT_UInt g = 0;
    if (gid_map_.kind == GidMap::kIdentity) {
        if (num_glyphs_ <= 0 || code < num_glyphs_) g = static_cast<FT_UInt>(code);
    } else if (gid_map_.kind == GidMap::kVector) {
        if (static_cast<size_t>(code) < gid_map_.gids.size()) g = gid_map_.gids[static_cast<size_t>(code)];
    }
    if (g == 0) {
        if (!text) return false;
        g = glyph_of_text(static_cast<FT_ULong>(text->front()));
    }
    return advance_of(g, width);
}

// A font without a program whose substitute file was met before is measured from what is kept of
// that file, and opens the face only for a glyph or character not known yet.
bool MeasuredCidWidths::open_source() {
    if (source_tried_) return kept_ || face_;
    source_tried_ = true;
    if (!load_program()) return false;
    if (program_.empty()) {
        if (auto kept = find_kept_substitute_face(base_); kept && kept->glyphs.num_glyphs > 0) {
            kept_ = std::move(kept);
            num_glyphs_ = kept_->glyphs.num_glyphs;
            upem_ = units_per_em_or_default(kept_->glyphs.units_per_em);
            return true;
        }
    }
    return open_face() != nullptr;
}

bool MeasuredCidWidths::load_program() {
    if (program_loaded_) return true;
    auto doc = doc_.lock();
    if (!doc) return false;  // the document is gone: nothing can be read from it any more
    program_ = load_font_program(*doc, descriptor_);
    program_loaded_ = true;
    return true;
}

FT_Face MeasuredCidWidths::open_face() {
    if (face_tried_) return face_;
    face_tried_ = true;
    if (!load_program()) return nullptr;
    // A library of its own: the face outlives the thread that opens it, and the calling thread's
    // library ends with that thread.
    if (FT_Init_FreeType(&library_) != 0) {
        library_ = nullptr;
        return nullptr;
    }
    std::string substitute_path;
    face_ = open_font_face(library_, program_, base_, nullptr, &substitute_path);
    if (!face_) return nullptr;
    FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
    // What is kept is that of the file the face came from, even when an entry was found by name
    // before: glyphs this face loads are recorded in it for the whole process.
    std::shared_ptr<KeptSubstituteFace> kept =
        substitute_path.empty() ? nullptr : kept_substitute_face(substitute_path, face_);
    if (kept && kept->glyphs.num_glyphs > 0) {
        kept_ = std::move(kept);
        num_glyphs_ = kept_->glyphs.num_glyphs;
        upem_ = units_per_em_or_default(kept_->glyphs.units_per_em);
    } else {
        kept_.reset();
        num_glyphs_ = face_->num_glyphs;
        upem_ = units_per_em_or_default(face_->units_per_EM);
    }
    return face_;
}

FT_UInt MeasuredCidWidths::glyph_of_text(FT_ULong c) {
    if (!face_ && kept_) {
        std::lock_guard<std::mutex> lock(kept_->mutex);
        if (auto it = kept_->by_text.find(c); it != kept_->by_text.end()) return it->second;
    }
    if (!open_face()) return 0;
    const FT_UInt g = FT_Get_Char_Index(face_, c);
    if (kept_) {
        std::lock_guard<std::mutex> lock(kept_->mutex);
        if (kept_->by_text.size() < kMaxKeptTextLookups) kept_->by_text.emplace(c, g);
    }
    return g;
}

bool MeasuredCidWidths::advance_of(FT_UInt g, float& width) {
    if (g == 0) return false;
    if (num_glyphs_ > 0 && g >= static_cast<FT_UInt>(num_glyphs_)) return false;
    FT_Pos advance = 0;
    if (kept_) {
        std::unique_lock<std::mutex> lock(kept_->mutex);
        GlyphLoadState state = static_cast<GlyphLoadState>(kept_->glyphs.state[g]);
        if (state == kGlyphUnknown) {
            if (!face_) {
                lock.unlock();
                // The face decides what is kept and how many glyphs there are: ask again with it.
                return open_face() && advance_of(g, width);
            }
            state = measure_glyph(kept_->glyphs, face_, g);
        }
        if (state != kGlyphLoads) return false;
        advance = kept_->glyphs.advances[g];
    } else {
        if (!face_ || FT_Load_Glyph(face_, g, kAdvanceLoadFlags) != 0) return false;
        advance = face_->glyph->metrics.horiAdvance;
    }
    width = static_cast<float>(advance) / static_cast<float>(upem_);
    return true;
}

}  // namespace CorExtract
