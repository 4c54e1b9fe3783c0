#include "fonts/freetype_widths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "fonts/base_encodings.h"
#include "fonts/kept_substitute_faces.h"
#include "fonts/font_dict_lookup.h"
#include "fonts/font_name_rules.h"
#include "fonts/glyph_names.h"

#include <ft2build.h>
#include FT_TRUETYPE_TABLES_H

namespace CorExtract {

namespace {

constexpr int kMaxCid = 65535;

// Past this many characters a file's lookups stop growing, and fonts needing others open the face.
constexpr size_t kMaxKeptTextLookups = 65536;

int units_per_em_or_default(FT_UShort upem) { return upem ? upem : 1000; }

MeasuredWidths::GidMap read_gid_map(CorPdfDocument& doc, const CorPdfObject& descendant) {
    MeasuredWidths::GidMap map;
    const std::string& d = descendant.dict;
    const std::string name = parse_name_after_key(d, "/CIDToGIDMap");
    if (name == "Identity") {
        map.kind = MeasuredWidths::GidMap::kIdentity;
        return map;
    }
    int ref = CorPdfDocument::parse_ref_id_after_key(d, "/CIDToGIDMap");
    if (ref > 0) {
        std::vector<uint8_t> bytes = object_stream_bytes(doc, *doc.read_obj_shared(ref));
        if (bytes.size() >= 2) {
            map.kind = MeasuredWidths::GidMap::kVector;
            map.gids.resize(bytes.size() / 2);
            for (size_t i = 0; i < map.gids.size(); ++i)
                map.gids[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        }
        return map;
    }
    if (d.find("/CIDToGIDMap") == std::string::npos) map.kind = MeasuredWidths::GidMap::kIdentity;
    return map;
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

std::shared_ptr<MeasuredWidths> MeasuredWidths::of_composite_font(CorPdfDocument& doc, const CorPdfObject& font,
                                                                  std::shared_ptr<const FontUnicodeMap> unicode) {
    std::shared_ptr<MeasuredWidths> m(new MeasuredWidths());
    CorPdfObject descendant;
    const bool has_descendant = load_descendant_font(doc, font, descendant);
    if (has_descendant) m->gid_map_ = read_gid_map(doc, descendant);
    const std::string descriptor = font_descriptor_text(doc, font.dict, has_descendant ? &descendant.dict : nullptr);
    std::string base = parse_name_after_key(font.dict, "/BaseFont");
    if (base.empty()) base = parse_name_after_key(descendant.dict, "/BaseFont");
    m->read_font(doc, descriptor, std::move(base), std::move(unicode));
    m->last_ = kMaxCid;
    if (m->gid_map_.kind == GidMap::kVector && m->gid_map_.gids.size() <= 65536)
        m->last_ = static_cast<int>(m->gid_map_.gids.size()) - 1;
    return m;
}

std::shared_ptr<MeasuredWidths> MeasuredWidths::of_simple_font(CorPdfDocument& doc, const CorPdfObject& font,
                                                               std::shared_ptr<const FontUnicodeMap> unicode) {
    std::shared_ptr<MeasuredWidths> m(new MeasuredWidths());
    m->simple_ = true;
    m->read_font(doc, font_descriptor_text(doc, font.dict, nullptr), parse_name_after_key(font.dict, "/BaseFont"),
                 std::move(unicode));
    std::string encoding_name, encoding_dict;
    read_simple_font_encoding(doc, font.dict, encoding_name, encoding_dict);
    m->base_names_ = base_encoding_names(encoding_name);
    if (!encoding_dict.empty()) {
        std::map<int, int> unused;
        apply_differences(encoding_dict, unused, &m->difference_names_);
    }
    m->last_ = 255;
    return m;
}

void MeasuredWidths::read_font(CorPdfDocument& doc, const std::string& descriptor, std::string base,
                               std::shared_ptr<const FontUnicodeMap> unicode) {
    base_ = normalize_base_font_name(std::move(base));
    doc_ = doc.weak_from_this();
    descriptor_ = descriptor;
    // A document not shared is read now, as it cannot be later; a font that names no program
    // needs nothing more from its document, and measures from its substitute file even after it.
    if (doc_.expired() || !names_font_program(descriptor)) {
        program_ = load_font_program(doc, descriptor);
        program_loaded_ = true;
    }
    unicode_ = std::move(unicode);
}

MeasuredWidths::~MeasuredWidths() {
    for (FT_Face face : spare_faces_) FT_Done_Face(face);
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
}

namespace {

// A measure in font units, in em.
DrawnGlyph drawn_from(const GlyphUnits& u, int upem) {
    const float em = static_cast<float>(upem);
    return DrawnGlyph{static_cast<float>(u.advance) / em, true, static_cast<float>(u.top) / em,
                      static_cast<float>(u.bottom) / em, static_cast<float>(u.left) / em,
                      static_cast<float>(u.right) / em};
}

// `into` reaching as far as `one` does too; `into` without an outline takes `one`'s.
void widen(DrawnGlyph& into, const DrawnGlyph& one) {
    if (!one.outline || !(one.right > one.left)) return;
    if (!into.outline || !(into.right > into.left)) {
        const float advance = into.advance;
        into = one;
        into.advance = advance;
        return;
    }
    into.top = std::max(into.top, one.top);
    into.bottom = std::min(into.bottom, one.bottom);
    into.left = std::min(into.left, one.left);
    into.right = std::max(into.right, one.right);
}

}  // namespace

bool MeasuredWidths::find(int code, float& width) {
    bool found = false;
    if (answered_.lookup(code, found, width)) return found;
    // Two threads may measure the same code at once here: they measure the same program.
    if (code >= 0 && code < AnsweredCodes::kCodes && measures_apart_.load(std::memory_order_acquire)) {
        if (FT_Face face = take_free_face()) {
            DrawnGlyph glyph;
            const bool measured = measure_composite_on(face, code, glyph);
            give_back(face);
            answered_.record(code, measured, glyph.advance);
            if (measured) width = glyph.advance;
            return measured;
        }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const DrawnGlyph& glyph = measured_under(lock, code);
    if (std::isnan(glyph.advance)) return false;
    width = glyph.advance;
    return true;
}

bool MeasuredWidths::find_drawn(int code, DrawnGlyph& glyph) {
    // Pages redacted on several threads ask the same font for every glyph they weigh.
    bool found = false, outline = false;
    float advance = 0.0f, top = 0.0f, bottom = 0.0f, left = 0.0f, right = 0.0f;
    if (answered_.lookup(code, found, advance) && tops_.lookup(code, outline, top) &&
        (!outline || (bottoms_.lookup(code, outline, bottom) && lefts_.lookup(code, outline, left) &&
                      rights_.lookup(code, outline, right)))) {
        if (!found && !outline) return false;
        glyph = DrawnGlyph{found ? advance : 0.0f, outline, top, bottom, left, right};
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    const DrawnGlyph& measured = measured_under(lock, code);
    if (std::isnan(measured.advance) && !measured.outline) return false;
    glyph = measured;
    if (std::isnan(glyph.advance)) glyph.advance = 0.0f;
    return true;
}

const DrawnGlyph& MeasuredWidths::measured_under(std::unique_lock<std::mutex>& lock, int code) {
    auto it = results_.find(code);
    if (it != results_.end()) return it->second;
    DrawnGlyph glyph;
    bool measured = false;
    if (FT_Face face = take_face(lock)) {
        lock.unlock();
        measured = measure_composite_on(face, code, glyph);
        give_back(face);
        lock.lock();
        it = results_.find(code);  // another thread may have measured it meanwhile
        if (it != results_.end()) return it->second;
    } else {
        measured = measure(code, glyph);
        measure_apart_from_now();
    }
    // A simple font's code may measure as no width and still have the outlines of the glyphs a
    // reader may draw for it.
    if (!measured && !simple_) glyph = DrawnGlyph{};
    if (!measured) glyph.advance = std::numeric_limits<float>::quiet_NaN();
    tops_.record(code, glyph.outline, glyph.top);
    if (glyph.outline) {
        bottoms_.record(code, true, glyph.bottom);
        lefts_.record(code, true, glyph.left);
        rights_.record(code, true, glyph.right);
    }
    answered_.record(code, measured, glyph.advance);
    return results_.emplace(code, glyph).first->second;
}

void MeasuredWidths::add_all(FontWidthMap& widths) {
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

const std::vector<int>* MeasuredWidths::text_of(int code) const {
    if (!unicode_) return nullptr;
    auto it = unicode_->find(code);
    return it != unicode_->end() && !it->second.empty() ? &it->second : nullptr;
}

// The eager walks this replaces measured every code 0..last_ and every code with text, so a code
// past last_ without text has no width here either.
bool MeasuredWidths::measure(int code, DrawnGlyph& glyph) {
    if (code < 0) return false;
    const std::vector<int>* text = text_of(code);
    if (code > last_ && !text) return false;
    if (!open_source()) return false;
    return simple_ ? measure_simple(code, text, glyph) : measure_composite(code, text, glyph);
}

FT_UInt MeasuredWidths::glyph_of_cid(int code) const {
    if (gid_map_.kind == GidMap::kIdentity) {
        if (num_glyphs_ <= 0 || code < num_glyphs_) return static_cast<FT_UInt>(code);
    } else if (gid_map_.kind == GidMap::kVector) {
        if (static_cast<size_t>(code) < gid_map_.gids.size()) return gid_map_.gids[static_cast<size_t>(code)];
    }
    return 0;
}

// A substitute file's glyphs are not the font's: a CID names a glyph of the file only by chance,
// and the glyph drawn for it may be the one of its text instead. The measure reaches as far as
// either does, so that it covers the glyph whichever is drawn.
bool MeasuredWidths::measure_composite(int code, const std::vector<int>* text, DrawnGlyph& glyph) {
    if (face_ && !kept_) return measure_composite_on(face_, code, glyph);
    DrawnGlyph by_cid, by_text;
    const FT_UInt g = glyph_of_cid(code);
    const bool cid_measures = g != 0 && glyph_units(g, by_cid);
    const bool text_measures = text && glyph_units(glyph_of_text(static_cast<FT_ULong>(text->front())), by_text);
    if (!cid_measures && !text_measures) return false;
    glyph = cid_measures ? by_cid : by_text;
    if (cid_measures && text_measures) {
        widen(glyph, by_text);
        glyph.advance = std::max(by_cid.advance, by_text.advance);
    }
    return true;
}

// Only for a composite font measured from the face of its own program (no substitute file, whose
// measures are kept for the process under that file's lock), once that face is open: a free face
// (face_ or a spare one), else a spare face made now (so a thread alone never opens a second
// face), else the first face handed back. Null: measure under the lock.
FT_Face MeasuredWidths::take_face(std::unique_lock<std::mutex>& lock) {
    if (simple_ || !face_ || kept_) return nullptr;
    measure_apart_from_now();  // face_ among the free faces, however it was opened
    for (;;) {
        if (FT_Face face = take_free_face()) return face;
        if (spare_faces_made_ < kMaxSpareFaces) {
            if (FT_Face face = open_spare_face()) return face;
            spare_faces_made_ = kMaxSpareFaces;  // it will not open another time either
        }
        // Counted before looking once more, so that a face given back meanwhile is either seen
        // here or followed by a wake-up (give_back reads the count after putting its face back).
        face_waiters_.fetch_add(1);
        FT_Face face = take_free_face();
        if (!face) face_free_.wait(lock);
        face_waiters_.fetch_sub(1);
        if (face) return face;
    }
}

FT_Face MeasuredWidths::take_free_face() {
    for (std::atomic<FT_Face>& slot : free_faces_) {
        if (!slot.load()) continue;
        if (FT_Face face = slot.exchange(nullptr)) return face;
    }
    return nullptr;
}

FT_Face MeasuredWidths::open_spare_face() {
    spare_faces_.reserve(kMaxSpareFaces);  // so that keeping the face cannot fail
    std::string substitute_path;
    FT_Face face = open_font_face(library_, program_, base_, nullptr, &substitute_path);
    if (face && !substitute_path.empty()) {
        FT_Done_Face(face);
        return nullptr;
    }
    if (!face) return nullptr;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    spare_faces_.push_back(face);
    ++spare_faces_made_;
    return face;
}

// There are as many free slots as faces, so a slot is always found.
void MeasuredWidths::give_back(FT_Face face) {
    for (std::atomic<FT_Face>& slot : free_faces_) {
        FT_Face empty = nullptr;
        if (slot.compare_exchange_strong(empty, face)) break;
    }
    if (face_waiters_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);  // the waiter is inside wait() by now
        face_free_.notify_one();
    }
}

void MeasuredWidths::measure_apart_from_now() {
    if (simple_ || !face_ || kept_ || measures_apart_.load(std::memory_order_relaxed)) return;
    free_faces_[0].store(face_);
    measures_apart_.store(true, std::memory_order_release);
}

// A composite font's code measured on `face`, a face of its own program that no other thread uses
// meanwhile.
bool MeasuredWidths::measure_composite_on(FT_Face face, int code, DrawnGlyph& glyph) const {
    if (code < 0) return false;
    const std::vector<int>* text = text_of(code);
    if (code > last_ && !text) return false;
    FT_UInt g = glyph_of_cid(code);
    const auto in_range = [&](FT_UInt gid) {
        return gid != 0 && (num_glyphs_ <= 0 || gid < static_cast<FT_UInt>(num_glyphs_));
    };
    // A CID the program has no glyph for is drawn as its .notdef.
    DrawnGlyph notdef;
    const bool no_glyph = !in_range(g);
    if (no_glyph) {
        notdef = notdef_glyph(face);
        if (text) g = FT_Get_Char_Index(face, static_cast<FT_ULong>(text->front()));
    }
    const GlyphUnits units = in_range(g) ? load_glyph_units(face, g) : GlyphUnits{};
    if (units.state != kGlyphLoads) {
        if (!notdef.outline) return false;
        glyph = notdef;
        return true;
    }
    glyph = drawn_from(units, upem_);
    if (no_glyph) widen(glyph, notdef);
    return true;
}

// The glyph of the code's text comes first, as the text is what the code shows; a code whose
// text has no glyph that measures is looked up by itself.
bool MeasuredWidths::measure_simple(int code, const std::vector<int>* text, DrawnGlyph& glyph) {
    FT_UInt g = 0;
    bool measured = false;
    if (text) {
        g = glyph_of_text(static_cast<FT_ULong>(text->front()));
        measured = glyph_units(g, glyph);
    }
    if (!measured && code <= last_) {
        g = glyph_of_code(code);
        measured = glyph_units(g, glyph);
    }
    if (!measured) {
        g = 0;
        glyph = DrawnGlyph{std::numeric_limits<float>::quiet_NaN()};
    }
    add_other_glyphs(code, text, measured ? g : 0, glyph);
    return measured;
}

void MeasuredWidths::add_other_glyphs(int code, const std::vector<int>* text, FT_UInt measured, DrawnGlyph& glyph) {
    // A substitute file's glyphs are the family's: only an embedded program can hide one.
    if (program_.empty() || kept_ || !face_ || code < 0 || code > 255) return;
    std::vector<FT_UInt> candidates;
    if (measured) candidates.push_back(measured);
    const auto named = difference_names_.find(code);
    const char* given = named != difference_names_.end() ? named->second.c_str()
                      : base_names_                      ? base_names_[code]
                                                         : nullptr;
    const FT_CharMap original = face_->charmap;
    const auto each_charmap = [&](auto&& visit) {
        for (int i = 0; i < face_->num_charmaps; ++i)
            if (FT_CharMap cm = face_->charmaps[i]; cm && FT_Set_Charmap(face_, cm) == 0) visit(cm);
        if (original && face_->charmap != original) FT_Set_Charmap(face_, original);
    };
    const auto look = [&](FT_ULong c) { candidates.push_back(FT_Get_Char_Index(face_, c)); };
    bool notdef = false;  // whether a reader may find no glyph and draw .notdef
    const bool symbolic = (static_cast<long long>(parse_number_after_key(descriptor_, "/Flags", 0)) & 4) != 0;
    if (!FT_IS_SFNT(face_)) {
        // A Type 1 or CFF glyph is taken by the name the /Encoding gives the code, else by the
        // program's own encoding (poppler), or, in a font not marked symbolic, by the standard
        // encoding's name (PDFium); where one gives none, .notdef is drawn.
        const auto by_name = [&](const char* name) {
            candidates.push_back(FT_Get_Name_Index(face_, name));
            notdef = notdef || !candidates.back();
        };
        if (given && *given) {
            by_name(given);
        } else {
            bool own_encoding = false;
            each_charmap([&](FT_CharMap cm) {
                if (cm->encoding == FT_ENCODING_UNICODE) return;
                look(static_cast<FT_ULong>(code));
                notdef = notdef || !candidates.back();
                own_encoding = true;
            });
            notdef = notdef || !own_encoding;
            const char* standard = cv_glyph_name_from_adobe_standard[code];
            if (!symbolic && standard && *standard) by_name(standard);
        }
    } else {
        // The lookups readers make in a TrueType program's own tables: a symbolic font's codes
        // in its symbol cmap (on the 0xF000 pages too) and its Mac cmap; a font's text in its
        // Unicode cmap; a font that is not symbolic falls back on the symbol and Mac cmaps when it
        // has no Unicode one (the Mac cmaps of fonts that have one are often made up). A Unicode
        // cmap is the program's own; FreeType makes one up from the glyph names of a program that
        // has none (of no format of its own), which finds a glyph by name only.
        bool has_unicode = false;
        bool names_as_unicode = false;
        for (int i = 0; i < face_->num_charmaps; ++i) {
            const FT_CharMap cm = face_->charmaps[i];
            if (!cm || cm->encoding != FT_ENCODING_UNICODE) continue;
            (FT_Get_CMap_Format(cm) >= 0 ? has_unicode : names_as_unicode) = true;
        }
        each_charmap([&](FT_CharMap cm) {
            if (cm->encoding == FT_ENCODING_MS_SYMBOL && (symbolic || !has_unicode)) {
                for (FT_ULong page : {0x0u, 0xF000u, 0xF100u, 0xF200u}) look(page | static_cast<FT_ULong>(code));
            } else if (cm->encoding == FT_ENCODING_APPLE_ROMAN && (symbolic || !has_unicode)) {
                look(static_cast<FT_ULong>(code));
            } else if (cm->encoding == FT_ENCODING_UNICODE && text) {
                look(static_cast<FT_ULong>(text->front()));
            }
        });
        // The glyph the /Encoding names for the code (the standard encoding's name without a
        // base encoding): by that name, by its character in the Unicode cmap and by its Mac code
        // in the Mac cmap. PDFium takes a Unicode cmap made up of the glyph names for the
        // program's own, and draws .notdef where the name is not one of them, whatever its Mac
        // cmap says.
        const char* name = given ? given : cv_glyph_name_from_adobe_standard[code];
        if (name && *name) {
            if (FT_HAS_GLYPH_NAMES(face_)) {
                const FT_UInt by_name = FT_Get_Name_Index(face_, name);
                candidates.push_back(by_name);
                notdef = notdef || (!by_name && names_as_unicode && !has_unicode);
            }
            const int cp = glyph_name_to_unicode(name);
            int mac = -1;
            for (int c = 0; c < 256 && mac < 0; ++c)
                if (cv_glyph_name_from_mac_roman[c] && std::strcmp(cv_glyph_name_from_mac_roman[c], name) == 0) mac = c;
            each_charmap([&](FT_CharMap cm) {
                if (cm->encoding == FT_ENCODING_UNICODE && cp > 0) look(static_cast<FT_ULong>(cp));
                if (cm->encoding == FT_ENCODING_APPLE_ROMAN && mac >= 0 && !has_unicode) look(static_cast<FT_ULong>(mac));
            });
        }
    }
    std::vector<FT_UInt> drawn;  // the candidates that load with an outline
    for (FT_UInt g : candidates) {
        if (std::find(drawn.begin(), drawn.end(), g) != drawn.end()) continue;
        DrawnGlyph other;
        if (!glyph_units(g, other) || !other.outline) continue;
        drawn.push_back(g);
    }
    const bool others = !drawn.empty() && !(drawn.size() == 1 && drawn.front() == measured);
    if (!others && !notdef) return;
    // Readers may draw another glyph than the one measured. Its advance places nothing: a font
    // whose widths come from its program is drawn apart by the renderers anyway (FontWidths).
    const float advance = glyph.advance;
    if (!others) {
        widen(glyph, notdef_glyph(face_));
    } else if (drawn.size() == 1) {
        // The one glyph readers take, where none was measured, or .notdef where their lookups
        // fail.
        glyph_units(drawn.front(), glyph);
        widen(glyph, notdef_glyph(face_));
    } else {
        // Any of several: it may stand anywhere the program's glyphs stand.
        glyph = all_glyphs();
    }
    glyph.advance = advance;
}

DrawnGlyph MeasuredWidths::notdef_glyph(FT_Face face) const {
    const GlyphUnits units = load_glyph_units(face, 0);
    return units.state == kGlyphLoads ? drawn_from(units, upem_) : DrawnGlyph{};
}

const DrawnGlyph& MeasuredWidths::all_glyphs() {
    if (!all_glyphs_) {
        DrawnGlyph all = notdef_glyph(face_);
        for (FT_Long g = 1; g < face_->num_glyphs && g <= 65535; ++g) {
            DrawnGlyph one;
            if (glyph_units(static_cast<FT_UInt>(g), one)) widen(all, one);
        }
        all_glyphs_ = all;
    }
    return *all_glyphs_;
}

// A font without a program whose substitute file was met before is measured from what is kept of
// that file, and opens the face only for a glyph or character not known yet.
bool MeasuredWidths::open_source() {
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

bool MeasuredWidths::load_program() {
    if (program_loaded_) return true;
    auto doc = doc_.lock();
    if (!doc) return false;  // the document is gone: nothing can be read from it any more
    program_ = load_font_program(*doc, descriptor_);
    program_loaded_ = true;
    return true;
}

FT_Face MeasuredWidths::open_face() {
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
        if (simple_) record_lookups();
    } else {
        kept_.reset();
        num_glyphs_ = face_->num_glyphs;
        upem_ = units_per_em_or_default(face_->units_per_EM);
    }
    return face_;
}

FT_UInt MeasuredWidths::glyph_of_text(FT_ULong c) {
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

// A simple font that opens a substitute file looks up the glyphs of all its codes and texts there
// at once and keeps them: the other fonts of the same family and encoding (a document often has
// several) then measure from what is kept without opening the file again.
void MeasuredWidths::record_lookups() {
    std::lock_guard<std::mutex> lock(kept_->mutex);
    if (!kept_->any_charmap_ready) {
        for (int k = 0; k < 256; ++k) kept_->any_charmap[static_cast<size_t>(k)] = char_index_any_charmap(face_, k);
        kept_->any_charmap_ready = true;
    }
    if (!unicode_) return;
    for (const auto& [code, text] : *unicode_) {
        if (code < 0 || text.empty() || kept_->by_text.size() >= kMaxKeptTextLookups) continue;
        const FT_ULong c = static_cast<FT_ULong>(text.front());
        if (!kept_->by_text.count(c)) kept_->by_text.emplace(c, FT_Get_Char_Index(face_, c));
    }
}

FT_UInt MeasuredWidths::glyph_of_code(int code) {
    if (code < 0 || code > 255) return 0;
    const size_t c = static_cast<size_t>(code);
    if (!face_ && kept_) {
        std::lock_guard<std::mutex> lock(kept_->mutex);
        if (kept_->any_charmap_ready) return kept_->any_charmap[c];
    }
    if (!open_face()) return 0;
    if (kept_) {
        std::lock_guard<std::mutex> lock(kept_->mutex);
        if (kept_->any_charmap_ready) return kept_->any_charmap[c];
    }
    return char_index_any_charmap(face_, code);
}

bool MeasuredWidths::glyph_units(FT_UInt g, DrawnGlyph& glyph) {
    if (g == 0) return false;
    if (num_glyphs_ > 0 && g >= static_cast<FT_UInt>(num_glyphs_)) return false;
    if (kept_) {
        std::unique_lock<std::mutex> lock(kept_->mutex);
        GlyphLoadState state = static_cast<GlyphLoadState>(kept_->glyphs.state[g]);
        if (state == kGlyphUnknown) {
            if (!face_) {
                lock.unlock();
                // The face decides what is kept and how many glyphs there are: ask again with it.
                return open_face() && glyph_units(g, glyph);
            }
            state = measure_glyph(kept_->glyphs, face_, g);
        }
        if (state != kGlyphLoads) return false;
        // A substitute file's glyphs keep within their advance.
        const float advance = static_cast<float>(kept_->glyphs.advances[g]) / static_cast<float>(upem_);
        glyph = DrawnGlyph{advance, true, kept_->glyphs.tops[g], kept_->glyphs.bottoms[g], 0.0f, advance};
        return true;
    }
    if (!face_) return false;
    const GlyphUnits units = load_glyph_units(face_, g);
    if (units.state != kGlyphLoads) return false;
    glyph = drawn_from(units, upem_);
    return true;
}

}  // namespace CorExtract
