#include "editing/redact/content_rewriter.h"

#include <algorithm>
#include <limits>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

#include "document/inline_image_extent.h"
#include "editing/redact/dict_entries.h"
#include "editing/redact/painted_extent.h"
#include "editing/redact/property_list.h"
#include "editing/redact/redact_resources.h"
#include "fonts/font_widths.h"
#include "layout/codespace_index.h"
#include "layout/form_xobject.h"
#include "layout/glyph_frame.h"
#include "layout/glyph_placement.h"
#include "layout/glyph_width_table.h"
#include "layout/marked_content.h"
#include "layout/page_matrix.h"
#include "layout/text_state_operators.h"

namespace corvane {

namespace {

using CorExtract::ContentToken;
using CorExtract::operator""_op;

// Where the current font comes from: the /Font entry a Tf names, or the /Font entry of the
// graphics state a gs names. An empty name: none that this level's resources name.
struct FontSelector {
    std::string category;  // "Font" or "ExtGState"
    std::string name;
    auto operator<=>(const FontSelector&) const = default;
};

struct SavedGraphicsState {
    CorExtract::GraphicsState state;
    bool in_text = false;
    FontSelector font;
};

// Image data is copied byte for byte: from where the previous token ended through the I of the
// EI that ends the image, or to the end when there is none. Returns the position after it.
size_t copy_inline_image(const char* data, size_t copy_start, size_t after_bi, size_t end, std::string& out) {
    // The same extent the text reader steps over: bytes it reads as text are bytes seen here.
    const size_t stop = CorExtract::find_inline_image_extent(std::string_view(data, end), after_bi).end;
    out.append(data + copy_start, stop - copy_start);
    // The copy ends in "EI" without a line end; the next operator may be written without a
    // leading space ("BT", "T*"), which would otherwise fuse with it into one keyword.
    out.push_back('\n');
    return stop;
}

// Shared by every level of one rewrite: the forms on the current descent path (a form is not
// entered inside itself) and what is left of the form input budget, so that forms painting each
// other many times cannot make the work grow exponentially with the nesting.
struct FormWalk {
    std::vector<int> path;
    size_t budget = kMaxRedactFormBytesPerRewrite;
    float min_overlap_ratio = 0.0f;
    RedactStats* stats = nullptr;  // never null
    const PropertyListLookup* properties = nullptr;
    RedactResourceReader* reader = nullptr;  // null: soft masks and patterns stay unread
};

// What one level of content became: its text, and the entries its resources gain.
struct LevelResult {
    std::string content;
    std::vector<ResourceEdit> edits;
    std::set<std::pair<std::string, std::string>> kept_names;  // (category, name) painted as they were
    std::map<FontSelector, std::set<int>> type3_kept;          // Type 3 font -> codes kept
};

// One open marked-content sequence: where its opening line stands in the output, and what its
// property list holds.
struct OpenSequence {
    size_t line_start = 0;
    size_t line_end = 0;
    std::string tag;         // BDC's tag operand as written, empty for BMC
    std::string properties;  // dictionary text of an inline list
    std::string named;       // the resource name of a named list, looked up only if the sequence lost glyphs
    std::vector<int> actual_text;  // the ActualText the reader takes from its inline list
    // A damaged BDC whose ActualText the reader takes from a list below the top operand: the
    // operands below the tag, that list written without its text.
    bool stray_text = false;
    std::string below;
    bool lost = false;       // a glyph inside was removed, or its ActualText may be placed under a zone
};

// A span of the output to be replaced once the rewrite is done.
struct OutputPatch {
    size_t start = 0;
    size_t end = 0;
    std::string text;
};

LevelResult rewrite_level(const std::vector<uint8_t>& content, const Matrix6& ctm, const std::vector<RedactRect>& zones,
                          const RedactFontMaps& fonts, const CorExtract::FormXObjectMap* forms,
                          RewrittenForms* rewritten, int depth, int owner, const std::string& resources,
                          FormWalk& walk);

class Rewriter {
public:
    Rewriter(const std::vector<uint8_t>& content, const Matrix6& ctm, const std::vector<RedactRect>& zones,
             const RedactFontMaps& fonts, const CorExtract::FormXObjectMap* forms, RewrittenForms* rewritten,
             int depth, int owner, const std::string& resources, FormWalk& walk)
        : content_(content),
          base_ctm_(ctm),
          zones_(zones),
          fonts_(fonts),
          font_resources_(fonts.resources()),
          forms_(forms),
          rewritten_(rewritten),
          depth_(depth),
          owner_(owner),
          resources_(resources),
          walk_(walk) {
        gs_.ctm = ctm;
    }

    LevelResult run() {
        const char* data = reinterpret_cast<const char*>(content_.data());
        const size_t end = content_.size();
        size_t pos = 0;
        while (pos < end) {
            const size_t start = pos;
            ContentToken token;
            std::string_view keyword;
            const CorExtract::ContentItem item = CorExtract::next_content_item(content_.data(), end, pos, token, keyword);
            if (item == CorExtract::ContentItem::End) break;
            if (item == CorExtract::ContentItem::Keyword) {
                follow_read_apart(keyword);
                pos = handle_operator(keyword, data, start, pos);
                ops_.clear();
                read_apart_.reset();
            } else if (item == CorExtract::ContentItem::Operand) {
                if (token.read_apart && !read_apart_) read_apart_ = read_apart_text(token);
                if (ops_.size() >= kMaxRedactOperands) {
                    ops_.erase(ops_.begin(), ops_.begin() + static_cast<std::ptrdiff_t>(kMaxRedactOperands / 2));
                }
                ops_.push_back(std::move(token));
            }
        }
        while (!marked_.empty()) close_sequence();
        apply_patches();
        strip_lost_property_lists();
        drop_removed_type3_glyphs();
        // An entry that every placement here paints from a copy leaves the copied resources, so
        // that the input's stream, removed text and all, is written only where others paint it.
        for (const auto& [category, name] : replaced_names_)
            if (!kept_names_.count({category, name})) edits_.push_back(ResourceEdit{category, name, std::string()});
        return LevelResult{std::move(writer_.text()), std::move(edits_), std::move(kept_names_), std::move(type3_kept_)};
    }

private:
    std::string& out() { return writer_.text(); }

    void re_emit(std::string_view keyword) {
        for (const ContentToken& op : ops_) append_token(out(), op, source());
        writer_.emit_op(std::string(keyword));
    }

    void write_tj(const std::vector<TjSegment>& segments) {
        if (segments.empty()) return;
        out().push_back('[');
        append_segments(out(), segments);
        out() += "] TJ\n";
    }

    std::vector<TjSegment> split(const std::vector<uint8_t>& bytes) {
        const Type3Font* font = zones_.empty() ? nullptr : type3();
        const GlyphPaintedBox painted = [&](int code, RedactRect& box) { return type3_painted_box(*font, code, box); };
        bool disputed = false;
        std::vector<TjSegment> segments =
            split_tj_string(bytes, gs_, zones_, walk_.min_overlap_ratio, font ? &painted : nullptr, &disputed);
        if (disputed)
            refuse("a glyph kept beside the zones has a width that readers take differently (a /Widths entry "
                   "that is negative or no number, a Courier code past the array, an empty array, a font "
                   "without /Widths whose widths come from its program or from a name not all take for a "
                   "standard font), and what follows it stands where one of them does not draw it");
        // A removed glyph stands as a number of its advance: one past the range a reader takes
        // would put what follows elsewhere than it was (a glyph beyond the page into a zone).
        for (const TjSegment& s : segments)
            if (s.is_number && !(std::fabs(s.number) <= std::numeric_limits<float>::max()))
                refuse("a glyph under a zone advances past the range of numbers");
        note_type3_codes(bytes, segments);
        return segments;
    }

    // Where the current font comes from, as the reader selects it: by the name Tf gives, or by the
    // graphics state that sets one.
    void track_font(uint32_t code) {
        const size_t k = ops_.size();
        if (code == "Tf"_op) {
            if (k >= 2 && ops_[k - 1].kind == CorExtract::kTokenNumber && ops_[k - 2].kind == CorExtract::kTokenName)
                font_ = FontSelector{"Font", ops_[k - 2].name};
        } else if (k >= 1 && ops_[k - 1].kind == CorExtract::kTokenName && fonts_.state_fonts.count(ops_[k - 1].name)) {
            font_ = FontSelector{"ExtGState", ops_[k - 1].name};
        }
    }

    // The current font when it is a Type 3 font, looked up once per selector on this level.
    const Type3Font* type3() {
        if (!walk_.reader || font_.name.empty()) return nullptr;
        auto it = type3_fonts_.find(font_);
        if (it == type3_fonts_.end()) {
            it = type3_fonts_
                     .emplace(font_, font_.category == "Font" ? walk_.reader->type3_font(resources_, font_.name)
                                                             : walk_.reader->state_type3_font(resources_, font_.name))
                     .first;
        }
        return it->second ? &*it->second : nullptr;
    }

    // Codes of a Type 3 font shown and kept, and codes of strings that lost glyphs: a code no kept
    // glyph uses was removed, and its procedure leaves the font. A kept glyph whose procedure
    // shows text paints it where the rewrite cannot follow it: the page is refused.
    void note_type3_codes(const std::vector<uint8_t>& bytes, const std::vector<TjSegment>& segments) {
        const Type3Font* font = type3();
        if (!font) return;
        std::set<int>& kept = type3_kept_[font_];
        for (const TjSegment& s : segments) {
            if (s.is_number) continue;
            for (uint8_t code : s.bytes)
                if (kept.insert(code).second) check_kept_procedure(*font, code);
        }
        if (lost_glyphs(segments)) type3_lost_[font_].insert(bytes.begin(), bytes.end());
    }

    // How far the procedure of `code` of the current Type 3 font paints, read once; nothing when
    // it cannot be read.
    const std::optional<PaintedExtent>& type3_extent(const Type3Font& font, int code) {
        auto [it, fresh] = type3_extents_.try_emplace({font_, code});
        if (fresh) {
            auto name = font.glyph_names.find(code);
            const int number = name == font.glyph_names.end() ? 0 : reference_number(dict_entry(font.char_procs, name->second));
            const PaintedStream* procedure = number > 0 && !on_path(number) ? painted(number, font.resources) : nullptr;
            if (procedure && procedure->form.content) {
                const XObjectBox xobject_box = [&](const std::string& xobject) {
                    return walk_.reader->xobject_painted_box(procedure->resources, xobject, fonts_);
                };
                it->second = painted_extent(*procedure->form.content, xobject_box);
            }
        }
        return it->second;
    }

    // Where the procedure of `code` paints, in em of the font size: its painting in glyph space
    // through the font matrix. A procedure that paints what no box bounds leaves a kept glyph's
    // painting in doubt: the page is refused.
    bool type3_painted_box(const Type3Font& font, int code, RedactRect& box) {
        const std::optional<PaintedExtent>& extent = type3_extent(font, code);
        if (!extent || (extent->bounded && !extent->any)) return false;
        box = extent->bounded ? CorExtract::transform_rect(extent->box, font.matrix)
                              : RedactRect{-1e30f, -1e30f, 1e30f, 1e30f};
        if (!extent->bounded || !std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1) ||
            !std::isfinite(box.y1))
            refuse("a Type 3 glyph kept beside the zones paints what no box bounds");
        return true;
    }

    void check_kept_procedure(const Type3Font& font, int code) {
        if (zones_.empty()) return;
        auto name = font.glyph_names.find(code);
        if (name == font.glyph_names.end()) return;
        const int number = reference_number(dict_entry(font.char_procs, name->second));
        if (number < 1 || on_path(number)) return;
        const PaintedStream* procedure = painted(number, font.resources);
        // A width of 0 in /Widths: PDFium advances by the width the procedure declares, poppler
        // (and this reader) by 0, and what follows the glyph stands where one of them does not
        // draw it.
        if (float width = 0.0f; gs_.width_map && gs_.width_map->find(code, width) && width == 0.0f) {
            const std::optional<PaintedExtent>& extent = type3_extent(font, code);
            if (extent && extent->width != 0.0)
                refuse("a Type 3 glyph kept beside the zones has a width of 0 where its procedure declares "
                       "another, and readers place what follows it differently");
        }
        if (procedure && rewrite_placement(procedure->form, Matrix6{1, 0, 0, 1, 0, 0},
                                           {RedactRect{-1e30f, -1e30f, 1e30f, 1e30f}}, procedure->resources, true)) {
            refuse("a Type 3 glyph kept beside the zones draws text of its own");
        }
    }

    // Type 3 fonts of this level that lost every use of some codes: a copy without their
    // procedures stands in for the font in this level's resources, in its /Font entry or in the
    // /Font entry of the graphics state that sets it (and of that state's renamed copies).
    void drop_removed_type3_glyphs() {
        for (const auto& [selector, lost] : type3_lost_) {
            const auto found = type3_fonts_.find(selector);
            if (found == type3_fonts_.end() || !found->second || !rewritten_) continue;
            const Type3Font& font = *found->second;
            const std::set<int>& kept = type3_kept_[selector];
            std::set<std::string> gone;
            for (int code : lost) {
                auto glyph = font.glyph_names.find(code);
                if (!kept.count(code) && glyph != font.glyph_names.end()) gone.insert(glyph->second);
            }
            if (gone.empty()) continue;
            const std::string procedures =
                remove_dict_entries(font.char_procs, [&gone](const DictEntrySpan& e) { return gone.count(e.key) > 0; });
            if (procedures == font.char_procs) continue;
            PlacementCopy copy;
            copy.dict = set_dict_value(font.dict, "CharProcs", procedures);
            const int number = rewritten_->allocate();
            rewritten_->copies[number] = std::move(copy);
            const std::string reference = std::to_string(number) + " 0 R";
            if (selector.category == "Font") {
                edits_.push_back(ResourceEdit{"Font", selector.name, reference});
                continue;
            }
            const std::string entry = "[" + reference + " " + font.state_size + "]";
            for (ResourceEdit& edit : edits_) {
                const auto copied = renamed_states_.find(edit.name);
                if (edit.category == "ExtGState" && copied != renamed_states_.end() && copied->second == selector.name)
                    edit.value = set_dict_value(edit.value, "Font", entry);
            }
            const std::string state = walk_.reader->dict_of(walk_.reader->resource(resources_, "ExtGState", selector.name));
            edits_.push_back(ResourceEdit{"ExtGState", selector.name, set_dict_value(state, "Font", entry)});
        }
    }

    // Adjustments in a split string stand only for removed glyphs.
    static bool lost_glyphs(const std::vector<TjSegment>& segments) {
        for (const TjSegment& s : segments)
            if (s.is_number) return true;
        return false;
    }

    // One text-showing operation read; `lost` when it lost a glyph.
    void count_text_op(bool lost) {
        ++walk_.stats->scanned_text_ops;
        if (!lost) return;
        ++walk_.stats->removed_text_ops;
        mark_sequences_lost();
    }

    // Every open sequence encloses the removed glyph. Entries below a lost one were open when it
    // was marked, so they are lost already: the walk stops there and stays linear overall.
    void mark_sequences_lost() {
        for (auto it = marked_.rbegin(); it != marked_.rend() && !it->lost; ++it) it->lost = true;
    }

    // Whether ActualText may be placed under a zone from the text position where it stands. The
    // reader places what the glyphs of a sequence did not stand for there when the sequence closes,
    // another opens or a DP marks a point (place_actual_text): some last part of the text, one
    // character after another from the pen. Which part is left depends on what the glyphs read as,
    // which the rewrite does not know. Each character of any last part lies where it lies when the
    // whole text is placed, moved by no more than the pen moves over the whole text, either way:
    // text whose hull so found meets no zone stays; otherwise every last part is tried, and a text
    // too long for that goes.
    bool actual_text_reaches_zones(const std::vector<int>& text) const {
        if (text.empty() || zones_.empty()) return false;
        constexpr float kInf = std::numeric_limits<float>::infinity();
        float ox0 = kInf, oy0 = kInf, ox1 = -kInf, oy1 = -kInf;  // the pen's origins
        float rx0 = kInf, ry0 = kInf, rx1 = -kInf, ry1 = -kInf;  // boxes about their origins
        const auto box_of = [&](const CorExtract::PdfMatrix& m, float advance) {
            CorExtract::ShownGlyph glyph;
            glyph.matrix = m;
            glyph.advance = advance;
            return redaction_glyph_box(gs_, glyph);
        };
        CorExtract::place_actual_text(gs_, text, [&](int, const CorExtract::PdfMatrix& m, float advance, float) {
            const RedactRect b = box_of(m, advance);
            ox0 = std::min(ox0, m[4]);
            ox1 = std::max(ox1, m[4]);
            oy0 = std::min(oy0, m[5]);
            oy1 = std::max(oy1, m[5]);
            rx0 = std::min(rx0, b.x0 - m[4]);
            rx1 = std::max(rx1, b.x1 - m[4]);
            ry0 = std::min(ry0, b.y0 - m[5]);
            ry1 = std::max(ry1, b.y1 - m[5]);
        });
        const CorExtract::PdfMatrix pen = CorExtract::actual_text_pen(gs_);
        const float dx = ox1 - ox0, dy = oy1 - oy0;
        const RedactRect hull{pen[4] - dx + rx0, pen[5] - dy + ry0, pen[4] + dx + rx1, pen[5] + dy + ry1};
        const bool hull_holds =
            std::isfinite(hull.x0) && std::isfinite(hull.y0) && std::isfinite(hull.x1) && std::isfinite(hull.y1);
        if (hull_holds && std::none_of(zones_.begin(), zones_.end(), [&](const RedactRect& z) {
                return hull.x0 <= z.x1 && z.x0 <= hull.x1 && hull.y0 <= z.y1 && z.y0 <= hull.y1;
            }))
            return false;
        constexpr size_t kEveryPart = 64;
        if (text.size() > kEveryPart) return true;
        std::vector<int> part;
        for (size_t first = 0; first < text.size(); ++first) {
            part.assign(text.begin() + static_cast<std::ptrdiff_t>(first), text.end());
            bool hit = false;
            CorExtract::place_actual_text(gs_, part, [&](int, const CorExtract::PdfMatrix& m, float advance, float) {
                hit = hit || glyph_in_zones(box_of(m, advance), zones_, walk_.min_overlap_ratio);
            });
            if (hit) return true;
        }
        return false;
    }

    // The reader places left-over ActualText of the innermost sequence that has some where a
    // sequence opens with a property list or a point is marked: any of them may be it.
    void flush_open_actual_text() {
        for (OpenSequence& seq : marked_)
            if (!seq.lost && actual_text_reaches_zones(seq.actual_text)) seq.lost = true;
    }

    void open_sequence(std::string_view op) {
        if (op == "BDC") flush_open_actual_text();
        OpenSequence seq;
        seq.line_start = out().size();
        const size_t n = ops_.size();
        const ContentToken* list = op == "BDC" ? CorExtract::actual_text_list(ops_, seq.actual_text) : nullptr;
        if (op == "BDC" && n >= 2 && ops_[n - 2].kind == CorExtract::kTokenName) {
            seq.tag = ops_[n - 2].name;
            const ContentToken& props = ops_[n - 1];
            if (props.kind == CorExtract::kTokenDict) {
                seq.properties = props.dict_text;
            } else if (props.kind == CorExtract::kTokenName) {
                seq.named = props.name;
            }
        } else if (op == "BDC" && n >= 1 && ops_[n - 1].kind == CorExtract::kTokenDict) {
            seq.properties = ops_[n - 1].dict_text;  // after a tag that is no name
        }
        // The reader takes ActualText from the topmost dictionary operand that has some, whatever
        // stands above it: written again, the line keeps that list without its text too.
        if (list && list != &ops_[n - 1]) {
            seq.stray_text = true;
            append_without_text(seq.below, n >= 2 ? n - 2 : 0, list);
        }
        // Sequences nested without end would cost memory only; past the bound, one that carries
        // replacement text loses it at once, whatever happens to its glyphs.
        if (marked_.size() >= kMaxRedactSaveDepth) {
            ++untracked_sequences_;
            if (!seq.named.empty()) lost_named_.insert(seq.named);
            resolve_named(seq);
            const PropertyListFacts facts = facts_of(seq);
            if (facts.has_text_entries || seq.stray_text) {
                ++walk_.stats->stripped_lists;
                out() += line_without_text(seq, facts);
            } else {
                re_emit(op);
            }
            return;
        }
        re_emit(op);
        seq.line_end = out().size();
        marked_.push_back(std::move(seq));
    }

    void close_sequence() {
        OpenSequence seq = std::move(marked_.back());
        marked_.pop_back();
        if (!seq.lost && actual_text_reaches_zones(seq.actual_text)) seq.lost = true;
        finish_sequence(seq);
    }

    // DP places its ActualText at once, where it stands: under a zone, its inline list is written
    // without /ActualText, /Alt and /E.
    void mark_point(std::string_view op) {
        flush_open_actual_text();
        std::vector<int> text;
        const ContentToken* list = CorExtract::actual_text_list(ops_, text);
        if (list && actual_text_reaches_zones(text)) {
            ++walk_.stats->stripped_lists;
            // Every list loses its text, not only the one read: the reader takes the topmost
            // list that has text, and one below it would be read in its place.
            append_without_text(out(), ops_.size(), nullptr);
            out() += " DP\n";
            return;
        }
        re_emit(op);
    }

    // The first `count` operands as written, `list` among them (every dictionary when null)
    // without /ActualText, /Alt and /E.
    void append_without_text(std::string& into, size_t count, const ContentToken* list) const {
        for (size_t i = 0; i < count; ++i) {
            if (list ? &ops_[i] == list : ops_[i].kind == CorExtract::kTokenDict) {
                into += " " + without_text_entries(ops_[i].dict_text, false);
            } else {
                append_token(into, ops_[i], source());
            }
        }
    }

    // A sequence that lost glyphs keeps no replacement text for them: its BDC line is written
    // again with a property list without /ActualText, /Alt and /E, inline (a named list may be
    // shared with sequences that keep theirs, so it is not changed in the resources).
    void resolve_named(OpenSequence& seq) const {
        if (!seq.named.empty() && walk_.properties && *walk_.properties) {
            seq.properties = (*walk_.properties)(owner_, seq.named);
        }
    }

    void finish_sequence(OpenSequence& seq) {
        if (!seq.named.empty()) {
            if (seq.lost) {
                lost_named_.insert(seq.named);
            } else {
                kept_names_.emplace("Properties", seq.named);
            }
        }
        if (!seq.lost) return;
        resolve_named(seq);
        const PropertyListFacts facts = facts_of(seq);
        if (facts.mcid >= 0) walk_.stats->lost_mcids.emplace(owner_, facts.mcid);
        if (!facts.has_text_entries && !seq.stray_text) return;
        ++walk_.stats->stripped_lists;
        patches_.push_back(OutputPatch{seq.line_start, seq.line_end, line_without_text(seq, facts)});
    }

    static PropertyListFacts facts_of(const OpenSequence& seq) {
        return seq.properties.empty() ? PropertyListFacts{} : read_property_list(seq.properties);
    }

    // The BDC line of a sequence that loses its replacement text: its list (a named one inline)
    // without /ActualText, /Alt and /E. A named list without such entries stays named (it may be
    // optional content, which only a name can refer to).
    static std::string line_without_text(const OpenSequence& seq, const PropertyListFacts& facts) {
        std::string line = seq.below;
        append_name(line, seq.tag);
        if (!seq.named.empty() && !facts.has_text_entries) {
            append_name(line, seq.named);
        } else {
            line += " " + (seq.properties.empty() ? std::string("<< >>")
                                                  : without_text_entries(seq.properties, !seq.named.empty()));
        }
        line += " BDC\n";
        return line;
    }

    void apply_patches() {
        if (patches_.empty()) return;
        std::sort(patches_.begin(), patches_.end(),
                  [](const OutputPatch& a, const OutputPatch& b) { return a.start < b.start; });
        const std::string& old = out();
        std::string patched;
        patched.reserve(old.size());
        size_t at = 0;
        for (const OutputPatch& p : patches_) {
            patched.append(old, at, p.start - at);
            patched += p.text;
            at = p.end;
        }
        patched.append(old, at, std::string::npos);
        out() = std::move(patched);
        patches_.clear();
    }

    // Returns where reading goes on (after an inline image, past its data).
    size_t handle_operator(std::string_view op, const char* data, size_t token_start, size_t after) {
        const size_t n = ops_.size();
        const uint32_t code = CorExtract::op_code(op);
        switch (code) {
            case "BI"_op:
                return copy_inline_image(data, token_start, after, content_.size(), out());
            case "BT"_op:
                CorExtract::apply_state_operator(gs_, code, ops_, font_resources_);
                in_text_ = true;
                out() += "BT\n";
                return after;
            case "ET"_op:
                in_text_ = false;
                out() += "ET\n";
                return after;
            case "q"_op:
                if (stack_.size() >= kMaxRedactSaveDepth) {
                    ++unsaved_q_;  // still written back; its Q then restores nothing
                } else {
                    stack_.push_back(SavedGraphicsState{gs_, in_text_, font_});
                }
                re_emit(op);
                return after;
            case "Q"_op:
                if (unsaved_q_ > 0) {
                    --unsaved_q_;
                } else if (!stack_.empty()) {
                    gs_ = std::move(stack_.back().state);
                    in_text_ = stack_.back().in_text;
                    font_ = std::move(stack_.back().font);
                    stack_.pop_back();
                }
                re_emit(op);
                return after;
            case "BMC"_op:
            case "BDC"_op:
                open_sequence(op);
                return after;
            case "DP"_op:
                mark_point(op);
                return after;
            case "EMC"_op:
                if (untracked_sequences_ > 0) {
                    --untracked_sequences_;
                } else if (!marked_.empty()) {
                    close_sequence();
                }
                re_emit(op);
                return after;
            case "Tj"_op:
                // Text shown outside BT ... ET is drawn by readers all the same, at the text matrix
                // where it stands, so it is redacted like any other.
                if (n >= 1 && ops_[n - 1].kind == CorExtract::kTokenString) {
                    std::vector<TjSegment> segments = split(ops_[n - 1].bytes);
                    count_text_op(lost_glyphs(segments));
                    write_tj(segments);
                } else {
                    re_emit(op);
                }
                return after;
            case "TJ"_op:
                if (n >= 1 && ops_[n - 1].kind == CorExtract::kTokenArray) {
                    show_tj_array(ops_[n - 1]);
                } else {
                    re_emit(op);
                }
                return after;
            case "'"_op:
            case "\""_op:
                show_quoted(op, code);
                return after;
            case "Do"_op:
                paint_form();
                return after;
            case "Tf"_op:
            case "gs"_op:
                // The font as the reader selects it; a graphics state may also paint a soft mask.
                track_font(code);
                CorExtract::apply_state_operator(gs_, code, ops_, font_resources_);
                if (code == "gs"_op) {
                    paint_soft_mask();
                } else {
                    re_emit(op);
                }
                return after;
            case "scn"_op:
            case "SCN"_op:
                if (n >= 1 && ops_[n - 1].kind == CorExtract::kTokenName) {
                    paint_pattern(op);
                } else {
                    re_emit(op);
                }
                return after;
            default:
                // cm, BT, Tc, Tw, Tz, TL, Ts, Tm, Td, TD, T* move the state as the reader moves it.
                CorExtract::apply_state_operator(gs_, code, ops_, font_resources_);
                re_emit(op);
                return after;
        }
    }

    void show_tj_array(const ContentToken& array) {
        std::vector<TjSegment> segments;
        bool lost = false;
        for (const ContentToken& item : array.items) {
            if (item.kind == CorExtract::kTokenString) {
                std::vector<TjSegment> part = split(item.bytes);
                lost = lost || lost_glyphs(part);
                segments.insert(segments.end(), std::make_move_iterator(part.begin()),
                                std::make_move_iterator(part.end()));
            } else if (item.kind == CorExtract::kTokenNumber) {
                const float number = CorExtract::operand_float(item.number);
                CorExtract::move_by_adjustment(gs_.text, number);
                segments.push_back(TjSegment{true, {}, number, std::string(number_as_written(item, source()))});
            }
        }
        count_text_op(lost);
        write_tj(segments);
    }

    // ' and ": the line move (and for " the spacing) as the reader makes it, then the string as
    // a TJ after T* (and the spacing operators) that do the same for every other reader.
    void show_quoted(std::string_view op, uint32_t code) {
        CorExtract::apply_state_operator(gs_, code, ops_, font_resources_);
        const ContentToken* s = CorExtract::quoted_string(code, ops_);
        if (!s) {
            re_emit(op);
            return;
        }
        std::vector<TjSegment> segments = split(s->bytes);
        count_text_op(lost_glyphs(segments));
        if (code == "\""_op) {
            const size_t n = ops_.size();
            for (const size_t k : {n - 3, n - 2}) {
                if (ops_[k].kind == CorExtract::kTokenNumber) {
                    append_token(out(), ops_[k], source());
                } else {
                    writer_.emit_number(ops_[k].number);
                }
                writer_.emit_op(k == n - 3 ? "Tw" : "Tc");
            }
        }
        out() += "T*\n";
        // Written also when every glyph went: the adjustment keeps later text in place.
        write_tj(segments);
    }

    // The page cannot be redacted: `reason` says what was painted that the rewrite cannot follow.
    // Without zones nothing is to go, so nothing needs following.
    void refuse(const std::string& reason) const {
        if (!zones_.empty()) throw RedactRefused(reason);
    }

    // A number that readers take apart differently is harmless until it decides where something
    // is painted: an operator that reads it and places text (Td, Tm, ...) leaves the text that
    // the text object shows after it in doubt, one that sets the text state or the matrix (Tc,
    // Tf, cm, ...) leaves all that is painted after it in doubt. Where it lands then depends on
    // the reader, and no rewrite keeps every reading out of the zones: painting in doubt is
    // refused.
    void follow_read_apart(std::string_view op) {
        const uint32_t code = CorExtract::op_code(op);
        switch (code) {
            case "Td"_op: case "TD"_op: case "Tm"_op: case "T*"_op:
                if (read_apart_ && !placement_in_doubt_) placement_in_doubt_ = read_apart_;
                return;
            case "Tc"_op: case "Tw"_op: case "Tz"_op: case "TL"_op: case "Ts"_op: case "Tf"_op:
            case "cm"_op: case "d0"_op: case "d1"_op:
                if (read_apart_ && !painting_in_doubt_) painting_in_doubt_ = read_apart_;
                return;
            case "BT"_op:
                placement_in_doubt_.reset();
                return;
            case "Tj"_op: case "TJ"_op: case "'"_op: case "\""_op: case "Do"_op: case "BI"_op: case "sh"_op:
                if (read_apart_) refuse_read_apart(*read_apart_);
                if (placement_in_doubt_ && code != "Do"_op && code != "BI"_op && code != "sh"_op)
                    refuse_read_apart(*placement_in_doubt_);
                if (painting_in_doubt_) refuse_read_apart(*painting_in_doubt_);
                return;
            default:
                return;
        }
    }

    // The text of the number readers take apart differently in an operand, shortened, for the
    // message.
    std::string read_apart_text(const ContentToken& token) const {
        const ContentToken* number = &token;
        while (number->kind == CorExtract::kTokenArray) {
            const auto item = std::find_if(number->items.begin(), number->items.end(),
                                           [](const ContentToken& t) { return t.read_apart; });
            if (item == number->items.end()) break;
            number = &*item;
        }
        // Its text runs on to the next white space or delimiter.
        const size_t start = number->number_at;
        size_t end = start + number->number_size;
        while (end < content_.size() && !CorExtract::is_pdf_space_or_delimiter(content_[end])) ++end;
        constexpr size_t kShown = 40;
        std::string text;
        for (size_t i = start; i < end && text.size() < kShown; ++i) {
            const char c = static_cast<char>(content_[i]);
            text += (c >= 0x20 && c < 0x7f) ? c : ' ';
        }
        if (end - start > kShown) text += "...";
        return "'" + text + "' (byte " + std::to_string(start) + " of a content stream)";
    }

    void refuse_read_apart(const std::string& written) const {
        refuse("its content writes " + written + ", where readers take a number apart differently");
    }

    // Content read for one placement, against the budget of the whole rewrite; false (without
    // zones) when it is spent.
    bool spend(size_t bytes) {
        if (bytes > walk_.budget) {
            refuse("the forms, soft masks and patterns painted on it hold more than " +
                   std::to_string(kMaxRedactFormBytesPerRewrite >> 20) + " MiB of content in all");
            return false;
        }
        walk_.budget -= bytes;
        return true;
    }

    // Past the depth limit nothing more is rewritten; under zones the page is refused.
    bool too_deep(const std::string& what) const {
        if (depth_ < kMaxRedactFormDepth) return false;
        refuse(what + " is nested more than " + std::to_string(kMaxRedactFormDepth) + " levels deep");
        return true;
    }

    bool on_path(int number) const {
        return number > 0 && std::find(walk_.path.begin(), walk_.path.end(), number) != walk_.path.end();
    }

    // Rewrites a stream painted from this level at `ctm` (a form, a soft mask's group, a pattern
    // cell); a placement that lost glyphs becomes a copy whose new object number is returned,
    // else 0 (the placement keeps the input's stream). With `probe`, only whether it would lose
    // any is told (-1), and nothing is kept.
    int rewrite_placement(const CorExtract::CorFormXObject& form, const Matrix6& ctm,
                          const std::vector<RedactRect>& zones, const std::string& resources, bool probe = false) {
        RedactFontMaps form_fonts = fonts_;
        for (const auto& [name, value] : form.fonts->font_width_map) form_fonts.widths[name] = value;
        for (const auto& [name, value] : form.fonts->font_code_bytes_map) form_fonts.code_bytes[name] = value;
        for (const auto& [name, value] : form.fonts->font_codespace_map) form_fonts.codespaces[name] = value;
        for (const auto& [name, value] : form.fonts->font_vertical_metrics_map) form_fonts.vertical_metrics[name] = value;
        for (const auto& [name, value] : form.fonts->font_w2_map) form_fonts.w2[name] = value;
        for (const auto& [name, value] : form.fonts->state_fonts) form_fonts.state_fonts[name] = value;
        const CorExtract::FormXObjectMap* form_forms = forms_;
        CorExtract::FormXObjectMap merged;
        if (form.nested_forms) {
            if (forms_) merged = *forms_;
            for (const auto& [name, value] : *form.nested_forms) merged.insert_or_assign(name, value);
            form_forms = &merged;
        }
        if (!spend(form.content->size())) return 0;
        // A probe's removals are not the rewrite's: they go into figures of their own.
        RedactStats probe_stats;
        RedactStats* const stats = walk_.stats;
        if (probe) walk_.stats = &probe_stats;
        const size_t removed_before = walk_.stats->removed_text_ops;
        const size_t stripped_before = walk_.stats->stripped_lists;
        walk_.path.push_back(form.object_number);
        LevelResult result;
        try {
            result = rewrite_level(*form.content, ctm, zones, form_fonts, form_forms, rewritten_, depth_ + 1,
                                   form.object_number > 0 ? form.object_number : owner_, resources, walk_);
        } catch (...) {
            walk_.stats = stats;
            walk_.path.pop_back();
            throw;
        }
        walk_.path.pop_back();
        const bool lost_glyphs = walk_.stats->removed_text_ops != removed_before || !result.edits.empty();
        const bool lost_text = walk_.stats->stripped_lists != stripped_before;
        walk_.stats = stats;
        // Probes ask whether glyphs go (a kept Type 3 glyph or a dense pattern cell that draws
        // text is refused); our reader places no ActualText from either, so it refuses nothing.
        if (probe) return lost_glyphs ? -1 : 0;
        // Content that names this level's very resources (the input's stream, or a copy without
        // resources of its own) keeps what it paints from them in use.
        if ((&resources == &resources_ || resources == resources_) && result.edits.empty()) {
            kept_names_.merge(result.kept_names);
            for (auto& [selector, codes] : result.type3_kept) type3_kept_[selector].merge(codes);
        }
        // Glyphs removed or replacement text taken out, here or in what this level paints: the
        // placement is painted from a copy.
        if (!lost_glyphs && !lost_text) return 0;
        mark_sequences_lost();
        if (!rewritten_ || form.object_number < 1) return 0;
        PlacementCopy copy;
        copy.source = form.object_number;
        if (!result.edits.empty() && walk_.reader) copy.resources = walk_.reader->with_edits(resources, result.edits);
        copy.data.assign(result.content.begin(), result.content.end());
        const int number = rewritten_->allocate();
        rewritten_->copies[number] = std::move(copy);
        return number;
    }

    // A name of `category` that neither the level's resources nor its edits hold yet.
    std::string fresh_name(const std::string& category) {
        for (;;) {
            std::string name = "Rd" + std::to_string(++names_made_);
            bool taken = walk_.reader && !walk_.reader->resource(resources_, category, name).empty();
            for (const ResourceEdit& e : edits_) taken = taken || (e.category == category && e.name == name);
            if (!taken) return name;
        }
    }

    // Writes the operator back as it came; a name it paints from the resources stays in use.
    void keep_name(std::string_view op, const std::string& category) {
        if (!ops_.empty() && ops_.back().kind == CorExtract::kTokenName) kept_names_.emplace(category, ops_.back().name);
        re_emit(op);
    }

    // Writes the operator back with its last operand (a name) replaced by a new entry of
    // `category` whose value is `value`.
    void emit_renamed(std::string_view op, const std::string& category, const std::string& value) {
        const std::string name = fresh_name(category);
        edits_.push_back(ResourceEdit{category, name, value});
        replaced_names_.emplace(category, ops_.back().name);
        if (category == "ExtGState") renamed_states_[name] = ops_.back().name;
        for (size_t i = 0; i + 1 < ops_.size(); ++i) append_token(out(), ops_[i], source());
        append_name(out(), name);
        writer_.emit_op(std::string(op));
    }

    // A form painted by Do: rewritten for this placement, and painted from a copy if it lost glyphs.
    void paint_form() {
        const CorExtract::CorFormXObject* form = nullptr;
        if (forms_ && !ops_.empty() && ops_.back().kind == CorExtract::kTokenName) {
            auto it = forms_->find(ops_.back().name);
            if (it != forms_->end()) form = &it->second;
        }
        if (form && walk_.reader) {
            // The painter's forms are looked up too, but a name this level's own resources give
            // another object (an image of its own) paints that object, as the reader has it.
            const int own = walk_.reader->xobject_number(resources_, ops_.back().name);
            if (own > 0 && own != form->object_number) form = nullptr;
        }
        if (form && on_path(form->object_number)) {
            // A form painting itself is painted again and again, smaller or larger (our reader
            // goes 32 levels deep, and does not clip a form to its box): no rewrite keeps every
            // level in place while taking glyphs from some, so a page with zones is refused.
            refuse("a form paints itself");
            keep_name("Do", "XObject");
            return;
        }
        if (!form || !form->content || form->content->empty()) {
            keep_name("Do", "XObject");
            return;
        }
        if (too_deep("a form")) {
            keep_name("Do", "XObject");
            return;
        }
        std::string resources = resources_;
        if (!form->inherits_resources && walk_.reader) resources = walk_.reader->form_resources(form->object_number);
        const int copy = rewrite_placement(*form, multiply(form->matrix, gs_.ctm), zones_, resources);
        if (copy > 0) {
            emit_renamed("Do", "XObject", std::to_string(copy) + " 0 R");
        } else {
            keep_name("Do", "XObject");
        }
    }

    // A graphics state whose soft mask is a group: the group is painted at the current matrix
    // when the state is set, so it is rewritten there like a form.
    void paint_soft_mask() {
        RedactResourceReader* reader = walk_.reader;
        if (!reader || ops_.empty() || ops_.back().kind != CorExtract::kTokenName) {
            keep_name("gs", "ExtGState");
            return;
        }
        const std::string state = reader->dict_of(reader->resource(resources_, "ExtGState", ops_.back().name));
        const std::string mask = reader->dict_of(dict_entry(state, "SMask"));
        const int group = reference_number(dict_entry(mask, "G"));
        if (on_path(group)) refuse("a soft mask paints itself");
        const PaintedStream* group_stream = group > 0 && !on_path(group) ? painted(group, resources_) : nullptr;
        if (!group_stream) {
            keep_name("gs", "ExtGState");
            return;
        }
        if (too_deep("a soft mask")) {
            keep_name("gs", "ExtGState");
            return;
        }
        const int copy =
            rewrite_placement(group_stream->form, multiply(group_stream->form.matrix, gs_.ctm), zones_, group_stream->resources);
        if (copy > 0) {
            const std::string new_mask = replace_dict_value(mask, "G", std::to_string(copy) + " 0 R");
            emit_renamed("gs", "ExtGState", set_dict_value(state, "SMask", new_mask));
        } else {
            keep_name("gs", "ExtGState");
        }
    }

    // A tiling pattern chosen as colour: its cell is painted over and over across whatever is
    // filled, placed by the pattern matrix in this level's own space. The cell is rewritten in
    // pattern space, against each zone repeated at every step that brings it over the cell.
    void paint_pattern(std::string_view op) {
        RedactResourceReader* reader = walk_.reader;
        const int number = reader ? reference_number(reader->resource(resources_, "Pattern", ops_.back().name)) : 0;
        if (on_path(number)) refuse("a tiling pattern paints itself");
        const PaintedStream* cell = number > 0 && !on_path(number) ? painted(number, resources_) : nullptr;
        if (!cell || cell->pattern_type != 1) {
            keep_name(op, "Pattern");
            return;
        }
        if (too_deep("a tiling pattern")) {
            keep_name(op, "Pattern");
            return;
        }
        std::vector<RedactRect> tiles;
        const char* why = pattern_tiles(*cell, tiles);
        if (why) {
            // A cell that shows no text has nothing to lose, however it repeats.
            if (rewrite_placement(cell->form, Matrix6{1, 0, 0, 1, 0, 0}, {RedactRect{-1e30f, -1e30f, 1e30f, 1e30f}},
                                  cell->resources, true) != 0) {
                refuse(why);
            }
            keep_name(op, "Pattern");
            return;
        }
        const int copy = rewrite_placement(cell->form, Matrix6{1, 0, 0, 1, 0, 0}, tiles, cell->resources);
        if (copy > 0) {
            emit_renamed(op, "Pattern", std::to_string(copy) + " 0 R");
        } else {
            keep_name(op, "Pattern");
        }
    }

    // Stream `number` read as content painted from this level, read once however often it is set.
    const PaintedStream* painted(int number, const std::string& resources) {
        auto it = painted_.find(number);
        if (it == painted_.end()) it = painted_.emplace(number, walk_.reader->painted_stream(number, resources, fonts_)).first;
        return it->second ? &*it->second : nullptr;
    }

    // The zones in pattern space, each repeated at the steps that bring it over the cell; the
    // reason when that cannot be done.
    const char* pattern_tiles(const PaintedStream& cell, std::vector<RedactRect>& tiles) const {
        const Matrix6 space = multiply(cell.form.matrix, base_ctm_);
        std::optional<Matrix6> inverse = CorExtract::invert_matrix(space);
        const float xs = std::fabs(cell.xstep), ys = std::fabs(cell.ystep);
        if (!inverse || !cell.form.has_bbox || !(xs > 0.0f) || !(ys > 0.0f) || !std::isfinite(xs) || !std::isfinite(ys))
            return "a tiling pattern that shows text has no usable matrix, cell box or steps";
        const RedactRect& box = cell.form.bbox;
        const float bx0 = std::min(box.x0, box.x1), bx1 = std::max(box.x0, box.x1);
        const float by0 = std::min(box.y0, box.y1), by1 = std::max(box.y0, box.y1);
        for (const RedactRect& zone : zones_) {
            const RedactRect r = CorExtract::transform_rect(zone, *inverse);
            // Cell content at p shows at p + (i xs, j ys): it is under the zone when p lies in the
            // zone moved back by that step.
            const double i0 = std::ceil((r.x0 - bx1) / xs), i1 = std::floor((r.x1 - bx0) / xs);
            const double j0 = std::ceil((r.y0 - by1) / ys), j1 = std::floor((r.y1 - by0) / ys);
            if (!std::isfinite(i0) || !std::isfinite(i1) || !std::isfinite(j0) || !std::isfinite(j1)) 
                return "a tiling pattern that shows text repeats too densely under a zone to redact";
            if (i1 < i0 || j1 < j0) continue;
            if ((i1 - i0 + 1) * (j1 - j0 + 1) + static_cast<double>(tiles.size()) > kMaxRedactPatternTiles)
                return "a tiling pattern that shows text repeats too densely under a zone to redact";
            for (double i = i0; i <= i1; ++i)
                for (double j = j0; j <= j1; ++j)
                    tiles.push_back(RedactRect{static_cast<float>(r.x0 - i * xs), static_cast<float>(r.y0 - j * ys),
                                               static_cast<float>(r.x1 - i * xs), static_cast<float>(r.y1 - j * ys)});
        }
        return nullptr;
    }

    // A named property list that only sequences which lost glyphs use on this level loses its
    // replacement text in this level's resources (a copy of them: the list itself may be shared
    // with pages and forms that keep their glyphs).
    void strip_lost_property_lists() {
        if (!walk_.reader) return;
        for (const std::string& name : lost_named_) {
            if (kept_names_.count({"Properties", name})) continue;
            const std::string list = walk_.reader->dict_of(walk_.reader->resource(resources_, "Properties", name));
            if (list.empty() || !read_property_list(list).has_text_entries) continue;
            edits_.push_back(ResourceEdit{"Properties", name, without_text_entries(list, false)});
        }
    }

    const std::vector<uint8_t>& content_;
    Matrix6 base_ctm_;  // the level's own space, where its patterns are placed
    // The content as text, for numbers copied as written.
    std::string_view source() const {
        return std::string_view(reinterpret_cast<const char*>(content_.data()), content_.size());
    }
    const std::vector<RedactRect>& zones_;
    const RedactFontMaps& fonts_;
    CorExtract::FontResources font_resources_;
    const CorExtract::FormXObjectMap* forms_;
    RewrittenForms* rewritten_;
    int depth_;
    int owner_;  // 0 for the page, else the form's object number
    const std::string& resources_;  // the resource dictionary text the content names
    FormWalk& walk_;
    std::vector<ResourceEdit> edits_;
    std::set<std::string> lost_named_;  // named property lists of sequences that lost glyphs
    int names_made_ = 0;
    std::set<std::pair<std::string, std::string>> kept_names_, replaced_names_;  // (category, name)
    std::map<std::string, std::string> renamed_states_;  // a graphics state's new name -> the state it copies
    std::map<FontSelector, std::optional<Type3Font>> type3_fonts_;  // looked up once
    std::map<int, std::optional<PaintedStream>> painted_;          // by object number, read once
    std::map<FontSelector, std::set<int>> type3_kept_, type3_lost_;  // font -> codes
    // How far a Type 3 glyph's procedure paints (type3_extent), by font and code.
    std::map<std::pair<FontSelector, int>, std::optional<PaintedExtent>> type3_extents_;

    CorExtract::GraphicsState gs_;
    FontSelector font_;  // where the current font comes from
    bool in_text_ = false;
    std::vector<ContentToken> ops_;
    // Numbers that readers take apart differently (read_apart_text): the first among ops_, the
    // one that left the text object's placement in doubt, the one that left all painting so.
    std::optional<std::string> read_apart_;
    std::optional<std::string> placement_in_doubt_;
    std::optional<std::string> painting_in_doubt_;
    std::vector<SavedGraphicsState> stack_;
    size_t unsaved_q_ = 0;
    std::vector<OpenSequence> marked_;
    size_t untracked_sequences_ = 0;
    std::vector<OutputPatch> patches_;
    CorRedactWriter writer_;
};

LevelResult rewrite_level(const std::vector<uint8_t>& content, const Matrix6& ctm, const std::vector<RedactRect>& zones,
                          const RedactFontMaps& fonts, const CorExtract::FormXObjectMap* forms,
                          RewrittenForms* rewritten, int depth, int owner, const std::string& resources,
                          FormWalk& walk) {
    if (content.empty()) return {};
    return Rewriter(content, ctm, zones, fonts, forms, rewritten, depth, owner, resources, walk).run();
}

}  // namespace

Matrix6 multiply(const Matrix6& m, const Matrix6& n) {
    return Matrix6{m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
                   m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
                   m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

CorExtract::FontResources RedactFontMaps::resources() const {
    // No unicode maps or font matrices: what a glyph reads as and its slant place nothing.
    return CorExtract::FontResources{nullptr, &widths, &code_bytes, &codespaces, nullptr, &vertical_metrics, &w2,
                                     &state_fonts};
}

namespace {

// Where letters of a common face reach, in em: capitals and ascenders, descenders, and along the
// baseline the width of most.
constexpr float kLetterTop = 0.8f;
constexpr float kLetterBottom = -0.2f;
constexpr float kLetterWidth = 0.5f;

}  // namespace

RedactRect redaction_glyph_box(const CorExtract::GraphicsState& gs, const CorExtract::ShownGlyph& glyph) {
    float ascent = gs.ascent, descent = gs.descent;
    // Descriptors give the ascent and descent of a whole family, with room for accents (1.005 and
    // -0.21 for a common sans), which together exceed the pitch of ordinarily leaded lines: a zone
    // drawn over one line would reach the glyphs of the next. The glyphs themselves stay within
    // about one em, so the box is scaled down to that, the baseline where it was.
    if (const float height = ascent - descent; height > 1.0f) {
        ascent /= height;
        descent /= height;
    }
    return CorExtract::glyph_frame_bounds(
        CorExtract::glyph_frame(glyph.matrix, glyph.advance, ascent, descent, gs.text.wmode));
}

std::optional<RedactRect> drawn_glyph_box(const CorExtract::GraphicsState& gs, const CorExtract::PlacedGlyph& glyph) {
    if (glyph.code < 0 || (gs.width_map && gs.width_map->procedures())) return std::nullopt;
    CorExtract::DrawnGlyph drawn;
    if (!gs.width_map || !gs.width_map->find_drawn(glyph.code, drawn)) drawn = CorExtract::DrawnGlyph{kLetterWidth};
    if (!std::isfinite(drawn.advance)) return std::nullopt;
    if (!drawn.outline || !std::isfinite(drawn.top) || !std::isfinite(drawn.bottom) || !(drawn.top > drawn.bottom)) {
        drawn.top = kLetterTop;
        drawn.bottom = kLetterBottom;
    }
    // Across, as far as the outline reaches either side of the origin (a program may draw a glyph
    // well away from it), else from the origin to the advance.
    float from = std::min(0.0f, drawn.advance), to = std::max(0.0f, drawn.advance);
    if (drawn.outline && drawn.right > drawn.left) {
        from = drawn.left;
        to = drawn.right;
    }
    const auto [x, y] = glyph.own_origin;
    const float x_other = x + glyph.own_origin_spread;
    const float x0 = std::min(x, x_other) + from, x1 = std::max(x, x_other) + to;
    if (!std::isfinite(x0) || !std::isfinite(x1)) return std::nullopt;
    return CorExtract::transform_rect(RedactRect{x0, y + drawn.bottom, x1, y + drawn.top}, glyph.shown.matrix);
}

std::vector<TjSegment> split_tj_string(const std::vector<uint8_t>& bytes, CorExtract::GraphicsState& gs,
                                       const std::vector<RedactRect>& zones, float min_overlap_ratio,
                                       const GlyphPaintedBox* painted, bool* disputed) {
    const auto goes = [&](const CorExtract::PlacedGlyph& glyph) {
        if (glyph_in_zones(redaction_glyph_box(gs, glyph.shown), zones, min_overlap_ratio)) return true;
        // The drawn box may hold several glyphs a reader could draw (or one far from its origin):
        // it is pulled in by no more than a tenth of an em, the most it is for one glyph's box.
        if (const std::optional<RedactRect> drawn = drawn_glyph_box(gs, glyph); drawn) {
            const RedactRect em = CorExtract::transform_rect(RedactRect{0.0f, 0.0f, 1.0f, 1.0f}, glyph.shown.matrix);
            if (glyph_in_zones(*drawn, zones, min_overlap_ratio, (em.x1 - em.x0) / 10.0f, (em.y1 - em.y0) / 10.0f))
                return true;
        }
        RedactRect box;
        if (!painted || !(*painted)(glyph.code, box)) return false;
        return glyph_in_zones(CorExtract::transform_rect(box, glyph.shown.matrix), zones, min_overlap_ratio);
    };
    std::vector<TjSegment> segments;
    std::vector<uint8_t> kept;
    float adjustment = 0.0f;
    bool adjustment_pending = false;
    auto push_kept = [&] {
        if (kept.empty()) return;
        segments.push_back(TjSegment{false, std::move(kept), 0.0f, {}});
        kept.clear();
    };
    CorExtract::place_glyphs(gs, bytes, [&](const CorExtract::PlacedGlyph& glyph) {
        if (!goes(glyph)) {
            if (disputed && gs.width_map && gs.width_map->disputed(glyph.code)) *disputed = true;
            if (adjustment_pending) {
                push_kept();
                segments.push_back(TjSegment{true, {}, adjustment, {}});
                adjustment = 0.0f;
                adjustment_pending = false;
            }
            kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(glyph.offset),
                        bytes.begin() + static_cast<std::ptrdiff_t>(glyph.offset + glyph.length));
        } else {
            push_kept();
            adjustment -= glyph.step;
            adjustment_pending = true;
        }
    });
    push_kept();
    if (adjustment_pending) segments.push_back(TjSegment{true, {}, adjustment, {}});
    return segments;
}

bool glyph_in_zones(const RedactRect& glyph, const std::vector<RedactRect>& zones, float min_overlap_ratio,
                    float max_inset_x, float max_inset_y) {
    const float width = glyph.x1 - glyph.x0, height = glyph.y1 - glyph.y0;
    const float area = width * height;
    if (min_overlap_ratio > 0.0f && std::isfinite(area) && area > 0.0f) {
        for (const RedactRect& z : zones) {
            float w = std::min(glyph.x1, z.x1) - std::max(glyph.x0, z.x0);
            float h = std::min(glyph.y1, z.y1) - std::max(glyph.y0, z.y0);
            // Reaching the ratio is enough: at 1.0 a glyph wholly inside the zone goes.
            if (w > 0.0f && h > 0.0f && w * h / area >= min_overlap_ratio) return true;
        }
        return false;
    }
    // The outer tenth on every side is left out, so a zone that only grazes a glyph (the line
    // above or below ending where the zone starts) does not take it.
    RedactRect box = glyph;
    const float dx = std::min(width / 10.0f, max_inset_x), dy = std::min(height / 10.0f, max_inset_y);
    box.x0 += dx;
    box.x1 -= dx;
    box.y0 += dy;
    box.y1 -= dy;
    for (const RedactRect& z : zones) {
        if (std::max(box.x0, z.x0) <= std::min(box.x1, z.x1) && std::max(box.y0, z.y0) <= std::min(box.y1, z.y1))
            return true;
    }
    return false;
}

std::string rewrite_content_stream(const std::vector<uint8_t>& content, const Matrix6& ctm,
                                   const std::vector<RedactRect>& zones, const RedactFontMaps& fonts,
                                   const CorExtract::FormXObjectMap* forms, RewrittenForms* rewritten, int depth,
                                   const RedactOptions& options) {
    RedactStats local;
    FormWalk walk;
    walk.min_overlap_ratio = std::isfinite(options.min_overlap_ratio) ? options.min_overlap_ratio : 0.0f;
    walk.stats = options.stats ? options.stats : &local;
    walk.properties = options.properties;
    walk.reader = options.reader;
    // Widths and code ranges are looked up through the per-thread tables the page reader uses,
    // kept for this rewrite only (the fonts they point into may not outlive it).
    struct PageTables {
        PageTables() { clear(); }
        ~PageTables() { clear(); }
        static void clear() {
            CorExtract::clear_codespace_index_cache();
            CorExtract::clear_glyph_width_tables();
        }
    } tables;
    LevelResult result = rewrite_level(content, ctm, zones, fonts, forms, rewritten, depth, 0, options.resources, walk);
    if (options.edited_resources && !result.edits.empty() && options.reader)
        *options.edited_resources = options.reader->with_edits(options.resources, result.edits);
    return std::move(result.content);
}

}  // namespace corvane
