#include "editing/redact/content_rewriter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "document/inline_image_extent.h"
#include "editing/redact/property_list.h"
#include "fonts/font_widths.h"
#include "layout/form_xobject.h"
#include "layout/page_matrix.h"

namespace corvane {

namespace {

struct SavedGraphicsState {
    Matrix6 ctm;
    CorRedactState state;
    bool in_text = false;
};

bool is_number(const Token& t) { return t.kind == kTokNumber; }

// The last `count` operands, all numbers, narrowed to float; false when there are fewer or one
// of them is not a number.
bool last_numbers(const std::vector<Token>& ops, size_t count, float* out) {
    if (ops.size() < count) return false;
    size_t first = ops.size() - count;
    for (size_t i = 0; i < count; ++i) {
        if (!is_number(ops[first + i])) return false;
        out[i] = static_cast<float>(ops[first + i].number);
    }
    return true;
}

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
        : data_(reinterpret_cast<const char*>(content.data())),
          end_(content.size()),
          ctm_(ctm),
          zones_(zones),
          fonts_(fonts),
          forms_(forms),
          rewritten_(rewritten),
          depth_(depth),
          owner_(owner),
          walk_(walk) {}

    std::string run() {
        size_t pos = 0;
        while (pos < end_) {
            Token token;
            size_t next = next_token(data_, pos, end_, token);
            if (next <= pos) break;
            if (token.kind == kTokKeyword) {
                next = handle_operator(token.text, pos, next);
                ops_.clear();
            } else if (token.kind != kTokNone) {
                if (ops_.size() >= kMaxRedactOperands) {
                    ops_.erase(ops_.begin(), ops_.begin() + static_cast<std::ptrdiff_t>(kMaxRedactOperands / 2));
                }
                ops_.push_back(std::move(token));
            }
            pos = next;
        }
        while (!marked_.empty()) close_sequence();
        apply_patches();
        return std::move(writer_.text());
    }

private:
    std::string& out() { return writer_.text(); }

    void re_emit(const std::string& keyword) {
        for (const Token& op : ops_) append_token(out(), op);
        writer_.emit_op(keyword);
    }

    void write_tj(const std::vector<TjSegment>& segments) {
        if (segments.empty()) return;
        out().push_back('[');
        append_segments(out(), segments);
        out() += "] TJ\n";
    }

    std::vector<TjSegment> split(const std::vector<uint8_t>& bytes) {
        return split_tj_string(bytes, state_, ctm_, zones_, fonts_, walk_.min_overlap_ratio);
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

    void open_sequence(const std::string& op) {
        OpenSequence seq;
        seq.line_start = out().size();
        const size_t n = ops_.size();
        if (op == "BDC" && n >= 2 && ops_[n - 2].kind == kTokName) {
            seq.tag = ops_[n - 2].name;
            const Token& props = ops_[n - 1];
            if (props.kind == kTokDict) {
                seq.properties = props.raw;
            } else if (props.kind == kTokName) {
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
                out() += " /" + seq.tag + " " + without_text_entries(seq.properties, !seq.named.empty()) + " BDC\n";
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
        OutputPatch patch{seq.line_start, seq.line_end, " /"};
        patch.text += seq.tag;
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
    size_t handle_operator(const std::string& op, size_t token_start, size_t after) {
        const size_t n = ops_.size();
        float v[6];
        if (op == "BI") return copy_inline_image(data_, token_start, after, end_, out());
        if (op == "BT") {
            state_.tm = state_.tlm = Matrix6{1, 0, 0, 1, 0, 0};
            in_text_ = true;
            out() += "BT\n";
        } else if (op == "ET") {
            in_text_ = false;
            out() += "ET\n";
        } else if (op == "q") {
            if (stack_.size() >= kMaxRedactSaveDepth) {
                ++unsaved_q_;  // still written back; its Q then restores nothing
            } else {
                stack_.push_back(SavedGraphicsState{ctm_, state_, in_text_});
            }
            re_emit(op);
        } else if (op == "Q") {
            if (unsaved_q_ > 0) {
                --unsaved_q_;
            } else if (!stack_.empty()) {
                ctm_ = stack_.back().ctm;
                state_ = std::move(stack_.back().state);
                in_text_ = stack_.back().in_text;
                stack_.pop_back();
            }
            re_emit(op);
        } else if (op == "cm") {
            if (last_numbers(ops_, 6, v)) ctm_ = multiply(Matrix6{v[0], v[1], v[2], v[3], v[4], v[5]}, ctm_);
            re_emit(op);
        } else if (op == "Tf") {
            if (n >= 2) {
                if (is_number(ops_[n - 1])) state_.font_size = static_cast<float>(ops_[n - 1].number);
                if (ops_[n - 2].kind == kTokName) {
                    state_.font_name = ops_[n - 2].name;
                    auto vm = fonts_.vertical_metrics.find(state_.font_name);
                    state_.writing_mode = vm != fonts_.vertical_metrics.end() && vm->second.wmode == 1 ? 1 : 0;
                }
            }
            re_emit(op);
        } else if (op == "Tm") {
            if (last_numbers(ops_, 6, v)) state_.tm = state_.tlm = Matrix6{v[0], v[1], v[2], v[3], v[4], v[5]};
            re_emit(op);
        } else if (op == "Td" || op == "TD") {
            if (last_numbers(ops_, 2, v)) {
                if (op == "TD") state_.leading = -v[1];
                translate_text_line(state_, v[0], v[1]);
            }
            re_emit(op);
        } else if (op == "T*") {
            translate_text_line(state_, 0.0f, -state_.leading);
            out() += "T*\n";
        } else if (op == "TL" || op == "Tc" || op == "Tw" || op == "Tz" || op == "Ts") {
            if (last_numbers(ops_, 1, v)) {
                float* target = op == "TL"   ? &state_.leading
                                : op == "Tc" ? &state_.char_spacing
                                : op == "Tw" ? &state_.word_spacing
                                : op == "Tz" ? &state_.horizontal_scale
                                             : &state_.rise;
                *target = v[0];
            }
            re_emit(op);
        } else if (op == "BMC" || op == "BDC") {
            open_sequence(op);
        } else if (op == "EMC") {
            if (untracked_sequences_ > 0) {
                --untracked_sequences_;
            } else if (!marked_.empty()) {
                close_sequence();
            }
            re_emit(op);
        } else if (op == "Tj") {
            // Text shown outside BT ... ET is drawn by readers all the same, at the text matrix
            // where it stands, so it is redacted like any other.
            if (n >= 1 && ops_[n - 1].kind == kTokString) {
                std::vector<TjSegment> segments = split(ops_[n - 1].bytes);
                count_text_op(lost_glyphs(segments));
                write_tj(segments);
            } else {
                re_emit(op);
            }
        } else if (op == "TJ") {
            if (n >= 1 && ops_[n - 1].kind == kTokArray) {
                show_tj_array(ops_[n - 1]);
            } else {
                re_emit(op);
            }
        } else if (op == "'") {
            translate_text_line(state_, 0.0f, -state_.leading);
            if (n >= 1 && ops_[n - 1].kind == kTokString) {
                std::vector<TjSegment> segments = split(ops_[n - 1].bytes);
                count_text_op(lost_glyphs(segments));
                out() += "T*\n";
                // Written also when every glyph went: the adjustment keeps later text in place.
                write_tj(segments);
            } else {
                re_emit(op);
            }
        } else if (op == "\"") {
            show_double_quote();
        } else if (op == "Do") {
            const size_t removed_before = walk_.stats->removed_text_ops;
            paint_form();
            if (walk_.stats->removed_text_ops != removed_before) mark_sequences_lost();
            re_emit(op);
        } else {
            re_emit(op);
        }
        return after;
    }

    void show_tj_array(const Token& array) {
        std::vector<TjSegment> segments;
        const float h = state_.horizontal_scale / 100.0f;
        bool lost = false;
        for (const Token& item : array.items) {
            if (item.kind == kTokString) {
                std::vector<TjSegment> part = split(item.bytes);
                lost = lost || lost_glyphs(part);
                segments.insert(segments.end(), std::make_move_iterator(part.begin()),
                                std::make_move_iterator(part.end()));
            } else if (item.kind == kTokNumber) {
                float number = static_cast<float>(item.number);
                if (state_.writing_mode == 1) {
                    float ty = -number / 1000.0f * state_.font_size;
                    state_.tm[4] += ty * state_.tm[2];
                    state_.tm[5] += ty * state_.tm[3];
                } else {
                    float tx = -number / 1000.0f * state_.font_size * h;
                    state_.tm[4] += tx * state_.tm[0];
                    state_.tm[5] += tx * state_.tm[1];
                }
                segments.push_back(TjSegment{true, {}, number, item.text});
            }
        }
        count_text_op(lost);
        write_tj(segments);
    }

    void show_double_quote() {
        const size_t n = ops_.size();
        if (n <= 2) {
            re_emit("\"");
            return;
        }
        const Token& aw = ops_[n - 3];
        const Token& ac = ops_[n - 2];
        const Token& s = ops_[n - 1];
        if (is_number(aw)) state_.word_spacing = static_cast<float>(aw.number);
        if (is_number(ac)) state_.char_spacing = static_cast<float>(ac.number);
        translate_text_line(state_, 0.0f, -state_.leading);
        if (s.kind != kTokString) {
            re_emit("\"");
            return;
        }
        std::vector<TjSegment> segments = split(s.bytes);
        count_text_op(lost_glyphs(segments));
        for (const Token* spacing : {&aw, &ac}) {
            if (is_number(*spacing)) {
                writer_.emit_operand(*spacing);
            } else {
                writer_.emit_number(0.0);
            }
            writer_.emit_op(spacing == &aw ? "Tw" : "Tc");
        }
        out() += "T*\n";
        write_tj(segments);
    }

    // Rewrites the form the Do paints (when there is one to rewrite) into the rewritten-forms map.
    void paint_form() {
        if (!forms_ || ops_.empty() || ops_.back().kind != kTokName) return;
        auto it = forms_->find(ops_.back().name);
        if (it == forms_->end()) return;
        const CorExtract::CorFormXObject& form = it->second;
        if (!form.content || form.content->empty() || depth_ >= kMaxRedactFormDepth) return;
        if (form.object_number > 0 &&
            std::find(walk_.path.begin(), walk_.path.end(), form.object_number) != walk_.path.end()) {
            return;
        }

        Matrix6 form_ctm = multiply(form.matrix, ctm_);
        RedactFontMaps form_fonts = fonts_;
        for (const auto& [name, value] : form.fonts->font_width_map) form_fonts.widths[name] = value;
        for (const auto& [name, value] : form.fonts->font_code_bytes_map) form_fonts.code_bytes[name] = value;
        for (const auto& [name, value] : form.fonts->font_codespace_map) form_fonts.codespaces[name] = value;
        for (const auto& [name, value] : form.fonts->font_vertical_metrics_map) form_fonts.vertical_metrics[name] = value;
        for (const auto& [name, value] : form.fonts->font_w2_map) form_fonts.w2[name] = value;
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

    const char* data_;
    size_t end_;
    Matrix6 ctm_;
    const std::vector<RedactRect>& zones_;
    const RedactFontMaps& fonts_;
    const CorExtract::FormXObjectMap* forms_;
    RewrittenForms* rewritten_;
    int depth_;
    int owner_;  // 0 for the page, else the form's object number
    FormWalk& walk_;

    CorRedactState state_;
    bool in_text_ = false;
    std::vector<Token> ops_;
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

void translate_text_line(CorRedactState& state, float tx, float ty) {
    Matrix6& l = state.tlm;
    float e = tx * l[0] + ty * l[2] + l[4];
    float f = tx * l[1] + ty * l[3] + l[5];
    l[4] = e;
    l[5] = f;
    state.tm = state.tlm;
}

std::vector<TjSegment> split_tj_string(const std::vector<uint8_t>& bytes, CorRedactState& state, const Matrix6& ctm,
                                       const std::vector<RedactRect>& zones, const RedactFontMaps& fonts,
                                       float min_overlap_ratio) {
    std::vector<TjSegment> segments;
    const std::string& font = state.font_name;

    // Codes are at most four bytes, whatever a damaged map claims.
    size_t code_length = 1;
    if (auto it = fonts.code_bytes.find(font); it != fonts.code_bytes.end() && it->second > 0) {
        code_length = static_cast<size_t>(std::min(it->second, 4));
    }
    const std::vector<CorExtract::CorCodeSpaceRange>* ranges = nullptr;
    if (auto it = fonts.codespaces.find(font); it != fonts.codespaces.end() && it->second && !it->second->empty()) {
        ranges = it->second.get();
        for (const auto& r : *ranges) code_length = std::max(code_length, static_cast<size_t>(std::clamp(r.nbytes, 1, 4)));
    }
    const CorExtract::FontWidths* widths = nullptr;
    if (auto it = fonts.widths.find(font); it != fonts.widths.end() && it->second) widths = it->second.get();
    float ascent = 0.8f, descent = -0.2f;
    if (auto it = fonts.vertical_metrics.find(font); it != fonts.vertical_metrics.end()) {
        ascent = it->second.ascent;
        descent = it->second.descent;
    }
    // Descriptors give the ascent and descent of a whole family, with room for accents (1.005 and
    // -0.21 for a common sans), which together exceed the pitch of ordinarily leaded lines: a zone
    // drawn over one line would reach the glyphs of the next. The glyphs themselves stay within
    // about one em, so the box is scaled down to that, the baseline where it was.
    if (const float height = ascent - descent; height > 1.0f) {
        ascent /= height;
        descent /= height;
    }

    const CorExtract::FontW2Map* w2 = nullptr;
    if (auto it = fonts.w2.find(font); it != fonts.w2.end() && it->second) w2 = it->second.get();
    float default_width = 0.55f;
    if (widths) {
        const CorExtract::FontWidthMap& listed = widths->listed();
        if (auto d = listed.find(CorExtract::kWidthKeyDefault); d != listed.end()) default_width = d->second;
    }
    const bool vertical = state.writing_mode == 1;

    const float h = state.horizontal_scale / 100.0f;
    std::vector<uint8_t> kept;
    float adjustment = 0.0f;
    bool adjustment_pending = false;
    auto push_kept = [&] {
        if (kept.empty()) return;
        segments.push_back(TjSegment{false, std::move(kept), 0.0f, {}});
        kept.clear();
    };

    size_t i = 0;
    while (i < bytes.size()) {
        size_t left = bytes.size() - i;
        size_t length = std::min(code_length, left);
        uint32_t code = 0;
        auto read_code = [&](size_t l) {
            uint32_t v = 0;
            for (size_t k = 0; k < l; ++k) v = (v << 8) | bytes[i + k];
            return v;
        };
        if (!ranges) {
            code = length <= 1 ? bytes[i] : read_code(length);
        } else {
            size_t found = 0;
            for (size_t l = length; l >= 1 && !found; --l) {
                uint32_t v = read_code(l);
                for (const auto& r : *ranges) {
                    if (static_cast<size_t>(r.nbytes) == l && r.low <= v && v <= r.high) {
                        found = l;
                        code = v;
                        break;
                    }
                }
            }
            if (found) {
                length = found;
            } else {
                length = 1;
                code = bytes[i];
            }
        }

        float w = 0.5f;
        if (widths) {
            const int key = code <= static_cast<uint32_t>(INT_MAX) ? static_cast<int>(code) : CorExtract::kWidthKeyDefault;
            if (!widths->find(key, w)) w = 0.5f;
        }

        const Matrix6& t = state.tm;
        const float fs = state.font_size;
        const float gh = vertical ? 1.0f : h;
        Matrix6 trm = multiply(Matrix6{fs * gh * t[0], fs * gh * t[1], fs * t[2], fs * t[3], state.rise * t[2] + t[4],
                                       state.rise * t[3] + t[5]},
                               ctm);
        RedactRect glyph{0.0f, descent, w, ascent};
        // Vertical text advances by w1y (down), and the glyph box is placed as the page reader
        // places it, so zones drawn over its character boxes meet the same glyphs: one em wide
        // from vx left of the current point, and reaching w1y down from it, where the glyph
        // hangs from its vertical origin.
        float advance = w;
        if (vertical) {
            float w1y = -1.0f, vx = default_width * 0.5f;
            if (w2) {
                auto it = code <= static_cast<uint32_t>(INT_MAX) ? w2->find(static_cast<int>(code)) : w2->end();
                if (it == w2->end()) it = w2->find(-1);
                if (it != w2->end()) {
                    w1y = it->second.w1y;
                    vx = it->second.vx;
                }
            }
            glyph = RedactRect{-vx, std::min(0.0f, w1y), 1.0f - vx, std::max(0.0f, w1y)};
            advance = w1y;
        }
        const bool removed = glyph_in_zones(CorExtract::transform_rect(glyph, trm), zones, min_overlap_ratio);

        float s = state.char_spacing;
        if (!vertical && code == 32 && (length == 1 || length == 2)) s += state.word_spacing;
        if (!removed) {
            if (adjustment_pending) {
                push_kept();
                segments.push_back(TjSegment{true, {}, adjustment * 1000.0f, {}});
                adjustment = 0.0f;
                adjustment_pending = false;
            }
            kept.insert(kept.end(), bytes.begin() + i, bytes.begin() + i + length);
        } else {
            push_kept();
            // The adjustment is scaled by the font size as the advance is, sign included: the
            // spacing of a mirrored font (negative size) is taken back, not doubled.
            adjustment -= std::fabs(fs) > 0.001f ? advance + s / fs : advance + s;
            adjustment_pending = true;
        }
        if (vertical) {
            float ty = advance * fs + s;
            state.tm[4] += ty * t[2];
            state.tm[5] += ty * t[3];
        } else {
            float tx = (w * fs + s) * h;
            state.tm[4] += tx * t[0];
            state.tm[5] += tx * t[1];
        }
        i += length;
    }
    push_kept();
    if (adjustment_pending) segments.push_back(TjSegment{true, {}, adjustment * 1000.0f, {}});
    return segments;
}

bool glyph_in_zones(const RedactRect& glyph, const std::vector<RedactRect>& zones, float min_overlap_ratio) {
    const float width = glyph.x1 - glyph.x0, height = glyph.y1 - glyph.y0;
    const float area = width * height;
    if (min_overlap_ratio > 0.0f && std::isfinite(area) && area > 0.0f) {
        for (const RedactRect& z : zones) {
            float w = std::min(glyph.x1, z.x1) - std::max(glyph.x0, z.x0);
            float h = std::min(glyph.y1, z.y1) - std::max(glyph.y0, z.y0);
            if (w > 0.0f && h > 0.0f && w * h / area > min_overlap_ratio) return true;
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
    return rewrite_level(content, ctm, zones, fonts, forms, rewritten, depth, 0, walk);
}

}  // namespace corvane
