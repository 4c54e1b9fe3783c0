#include "editing/redact/content_rewriter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "document/inline_image_extent.h"
#include "editing/redact/property_list.h"
#include "fonts/font_widths.h"
#include "layout/codespace_index.h"
#include "layout/form_xobject.h"
#include "layout/glyph_frame.h"
#include "layout/glyph_placement.h"
#include "layout/glyph_width_table.h"
#include "layout/page_matrix.h"
#include "layout/text_state_operators.h"

namespace corvane {

namespace {

using CorExtract::ContentToken;
using CorExtract::operator""_op;

struct SavedGraphicsState {
    CorExtract::GraphicsState state;
    bool in_text = false;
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
};

// One open marked-content sequence: where its opening line stands in the output, and what its
// property list holds.
struct OpenSequence {
    size_t line_start = 0;
    size_t line_end = 0;
    std::string tag;         // BDC's tag operand as written, empty for BMC
    std::string properties;  // dictionary text of an inline list
    std::string named;       // the resource name of a named list, looked up only if the sequence lost glyphs
    bool lost = false;       // a glyph inside was removed
};

// A span of the output to be replaced once the rewrite is done.
struct OutputPatch {
    size_t start = 0;
    size_t end = 0;
    std::string text;
};

std::string rewrite_level(const std::vector<uint8_t>& content, const Matrix6& ctm, const std::vector<RedactRect>& zones,
                          const RedactFontMaps& fonts, const CorExtract::FormXObjectMap* forms,
                          RewrittenForms* rewritten, int depth, int owner, FormWalk& walk);

class Rewriter {
public:
    Rewriter(const std::vector<uint8_t>& content, const Matrix6& ctm, const std::vector<RedactRect>& zones,
             const RedactFontMaps& fonts, const CorExtract::FormXObjectMap* forms, RewrittenForms* rewritten,
             int depth, int owner, FormWalk& walk)
        : content_(content),
          zones_(zones),
          fonts_(fonts),
          font_resources_(fonts.resources()),
          forms_(forms),
          rewritten_(rewritten),
          depth_(depth),
          owner_(owner),
          walk_(walk) {
        gs_.ctm = ctm;
    }

    std::string run() {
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
                pos = handle_operator(keyword, data, start, pos);
                ops_.clear();
            } else if (item == CorExtract::ContentItem::Operand) {
                if (ops_.size() >= kMaxRedactOperands) {
                    ops_.erase(ops_.begin(), ops_.begin() + static_cast<std::ptrdiff_t>(kMaxRedactOperands / 2));
                }
                ops_.push_back(std::move(token));
            }
        }
        while (!marked_.empty()) close_sequence();
        apply_patches();
        return std::move(writer_.text());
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
        return split_tj_string(bytes, gs_, zones_, walk_.min_overlap_ratio);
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

    void open_sequence(std::string_view op) {
        OpenSequence seq;
        seq.line_start = out().size();
        const size_t n = ops_.size();
        if (op == "BDC" && n >= 2 && ops_[n - 2].kind == CorExtract::kTokenName) {
            seq.tag = ops_[n - 2].name;
            const ContentToken& props = ops_[n - 1];
            if (props.kind == CorExtract::kTokenDict) {
                seq.properties = props.dict_text;
            } else if (props.kind == CorExtract::kTokenName) {
                seq.named = props.name;
            }
        }
        // Sequences nested without end would cost memory only; past the bound, one that carries
        // replacement text loses it at once, whatever happens to its glyphs.
        if (marked_.size() >= kMaxRedactSaveDepth) {
            ++untracked_sequences_;
            if (!seq.named.empty()) walk_.stats->lost_named_lists.emplace(owner_, seq.named);
            resolve_named(seq);
            if (!seq.properties.empty() && read_property_list(seq.properties).has_text_entries) {
                append_name(out(), seq.tag);
                out() += " " + without_text_entries(seq.properties, !seq.named.empty()) + " BDC\n";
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
        finish_sequence(seq);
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
            (seq.lost ? walk_.stats->lost_named_lists : walk_.stats->kept_named_lists).emplace(owner_, seq.named);
        }
        if (!seq.lost) return;
        resolve_named(seq);
        if (seq.properties.empty()) return;
        PropertyListFacts facts = read_property_list(seq.properties);
        if (facts.mcid >= 0) walk_.stats->lost_mcids.emplace(owner_, facts.mcid);
        if (!facts.has_text_entries) return;
        OutputPatch patch{seq.line_start, seq.line_end, ""};
        append_name(patch.text, seq.tag);
        patch.text.push_back(' ');
        patch.text += without_text_entries(seq.properties, !seq.named.empty());
        patch.text += " BDC\n";
        patches_.push_back(std::move(patch));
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
                    stack_.push_back(SavedGraphicsState{gs_, in_text_});
                }
                re_emit(op);
                return after;
            case "Q"_op:
                if (unsaved_q_ > 0) {
                    --unsaved_q_;
                } else if (!stack_.empty()) {
                    gs_ = std::move(stack_.back().state);
                    in_text_ = stack_.back().in_text;
                    stack_.pop_back();
                }
                re_emit(op);
                return after;
            case "BMC"_op:
            case "BDC"_op:
                open_sequence(op);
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
            case "Do"_op: {
                const size_t removed_before = walk_.stats->removed_text_ops;
                paint_form();
                if (walk_.stats->removed_text_ops != removed_before) mark_sequences_lost();
                re_emit(op);
                return after;
            }
            default:
                // cm, Tf, gs, Tc, Tw, Tz, TL, Ts, Tm, Td, TD, T* move the state as the reader moves it.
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

    // Rewrites the form the Do paints (when there is one to rewrite) into the rewritten-forms map.
    void paint_form() {
        if (!forms_ || ops_.empty() || ops_.back().kind != CorExtract::kTokenName) return;
        auto it = forms_->find(ops_.back().name);
        if (it == forms_->end()) return;
        const CorExtract::CorFormXObject& form = it->second;
        if (!form.content || form.content->empty() || depth_ >= kMaxRedactFormDepth) return;
        if (form.object_number > 0 &&
            std::find(walk_.path.begin(), walk_.path.end(), form.object_number) != walk_.path.end()) {
            return;
        }

        Matrix6 form_ctm = multiply(form.matrix, gs_.ctm);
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
            merged = *forms_;
            for (const auto& [name, value] : *form.nested_forms) merged.insert_or_assign(name, value);
            form_forms = &merged;
        }

        std::unique_lock<std::recursive_mutex> guard;
        if (rewritten_ && rewritten_->lock) guard = std::unique_lock<std::recursive_mutex>(*rewritten_->lock);
        const std::vector<uint8_t>* input = form.content.get();
        if (rewritten_) {
            auto done = rewritten_->streams.find(form.object_number);
            if (done != rewritten_->streams.end()) input = &done->second;
        }
        if (input->size() > walk_.budget) return;
        walk_.budget -= input->size();
        walk_.path.push_back(form.object_number);
        std::string result = rewrite_level(*input, form_ctm, zones_, form_fonts, form_forms, rewritten_, depth_ + 1,
                                           form.object_number > 0 ? form.object_number : owner_, walk_);
        walk_.path.pop_back();
        if (rewritten_ && form.object_number > 0) {
            rewritten_->streams[form.object_number] = std::vector<uint8_t>(result.begin(), result.end());
        }
    }

    const std::vector<uint8_t>& content_;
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
    FormWalk& walk_;

    CorExtract::GraphicsState gs_;
    bool in_text_ = false;
    std::vector<ContentToken> ops_;
    std::vector<SavedGraphicsState> stack_;
    size_t unsaved_q_ = 0;
    std::vector<OpenSequence> marked_;
    size_t untracked_sequences_ = 0;
    std::vector<OutputPatch> patches_;
    CorRedactWriter writer_;
};

std::string rewrite_level(const std::vector<uint8_t>& content, const Matrix6& ctm, const std::vector<RedactRect>& zones,
                          const RedactFontMaps& fonts, const CorExtract::FormXObjectMap* forms,
                          RewrittenForms* rewritten, int depth, int owner, FormWalk& walk) {
    if (content.empty()) return std::string();
    return Rewriter(content, ctm, zones, fonts, forms, rewritten, depth, owner, walk).run();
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

std::vector<TjSegment> split_tj_string(const std::vector<uint8_t>& bytes, CorExtract::GraphicsState& gs,
                                       const std::vector<RedactRect>& zones, float min_overlap_ratio) {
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
        if (!glyph_in_zones(redaction_glyph_box(gs, glyph.shown), zones, min_overlap_ratio)) {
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

bool glyph_in_zones(const RedactRect& glyph, const std::vector<RedactRect>& zones, float min_overlap_ratio) {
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
    box.x0 += width / 10.0f;
    box.x1 -= width / 10.0f;
    box.y0 += height / 10.0f;
    box.y1 -= height / 10.0f;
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
    return rewrite_level(content, ctm, zones, fonts, forms, rewritten, depth, 0, walk);
}

}  // namespace corvane
