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
#include "fonts/kept_substitute_faces.h"
#include "fonts/font_dict_lookup.h"
#include "fonts/font_name_rules.h"

namespace CorExtract {

namespace {

constexpr FT_Int32 kAdvanceLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
constexpr int kLastCode = 255;  // codes past it are measured only through their text

// Past this many characters a file's lookups stop growing, and fonts needing others open the face.
constexpr size_t kMaxKeptTextLookups = 65536;

int units_per_em_or_default(FT_UShort upem) { return upem ? upem : 1000; }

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

std::shared_ptr<MeasuredWidths> MeasuredWidths::of_simple_font(CorPdfDocument& doc, const CorPdfObject& font,
                                                               std::shared_ptr<const FontUnicodeMap> unicode) {
    std::shared_ptr<MeasuredWidths> m(new MeasuredWidths());
    m->read_font(doc, font_descriptor_text(doc, font.dict, nullptr), parse_name_after_key(font.dict, "/BaseFont"),
                 std::move(unicode));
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
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
}

bool MeasuredWidths::find(int code, float& width) {
    bool found = false;
    if (answered_.lookup(code, found, width)) return found;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = results_.find(code);
    if (it == results_.end()) {
        float w = 0.0f;
        const bool measured = measure(code, w);
        it = results_.emplace(code, measured ? w : std::numeric_limits<float>::quiet_NaN()).first;
        answered_.record(code, measured, w);
    }
    if (std::isnan(it->second)) return false;
    width = it->second;
    return true;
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
    for (int code = 0; code <= kLastCode; ++code) add(code);
}

const std::vector<int>* MeasuredWidths::text_of(int code) const {
    if (!unicode_) return nullptr;
    auto it = unicode_->find(code);
    return it != unicode_->end() && !it->second.empty() ? &it->second : nullptr;
}

// The glyph of the code's text comes first, as the text is what the code shows; a code whose
// text has no glyph that measures is looked up by itself.
bool MeasuredWidths::measure(int code, float& width) {
    if (code < 0) return false;
    const std::vector<int>* text = text_of(code);
    if (code > kLastCode && !text) return false;
    if (!open_source()) return false;
    if (text && advance_of(glyph_of_text(static_cast<FT_ULong>(text->front())), width)) return true;
    return code <= kLastCode && advance_of(glyph_of_code(code), width);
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
        record_lookups();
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

bool MeasuredWidths::advance_of(FT_UInt g, float& width) {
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
