// Character placement: which line and block each shown character joins.
#include "layout/cor_text_extractor.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "layout/glyph_frame.h"
#include "layout/placement_code_sets.h"
#include "layout/ucdn.h"

namespace CorExtract {

namespace {

using Vec = std::array<float, 2>;

// The gap, in em, that separates words next to CJK text.
constexpr float kUnspacedScriptGap = 0.2f;
// The gaps, in em, below which two glyphs of one font, and two of different fonts or sizes,
// stand together. Kerning stays within a font, so at a change of font a narrower gap (the
// smallest kern TeX sets after a logo, a file name set apart by less than a word space) parts
// words; it is measured in the em of the smaller of the two sizes.
constexpr float kWordGap = 0.15f;
constexpr float kFontChangeWordGap = 0.11f;

float dot(const Vec& p, const Vec& q) { return p[0] * q[0] + p[1] * q[1]; }
Vec sub(const Vec& p, const Vec& q) { return {p[0] - q[0], p[1] - q[1]}; }
Vec add(const Vec& p, const Vec& q) { return {p[0] + q[0], p[1] + q[1]}; }
Vec scale(float s, const Vec& p) { return {s * p[0], s * p[1]}; }

CorQuad make_quad(const Vec& left, const Vec& right, const Vec& up, const Vec& down) {
    const Vec ul = add(left, up), ur = add(right, up), ll = add(left, down), lr = add(right, down);
    return {ul[0], ul[1], ur[0], ur[1], ll[0], ll[1], lr[0], lr[1]};
}

}  // namespace

void CorTextExtractor::begin_page(float width, float height) {
    blocks.clear();
    page_box = Rect{0.0f, 0.0f, width, height};
    cur_block = nullptr;
    cur_line = nullptr;
    last_line_block = last_line_index = -1;
    prev_code = 32;
    prev_bidi = 0;
    prev_end = prev_pen_end = prev_origin = line_start = Vec{0.0f, 0.0f};
    new_text_object = true;
    line_starts_with_bullet = false;
    prev_dropped = true;
    overstrike_.clear();
    glyphs_ = 0;
    glyph_skipped_ = false;
    fonts_.clear();
    font_ids_.clear();
}

uint32_t CorTextExtractor::intern_font(const std::string& name) {
    const auto [it, fresh] = font_ids_.try_emplace(name, static_cast<uint32_t>(fonts_.size()));
    if (fresh) fonts_.push_back(name);
    return it->second;
}

void CorTextExtractor::recycle(CorPage&& page) {
    for (CorBlock& block : page.blocks) {
        for (CorLine& line : block.lines) {
            const size_t room = line.chars.capacity();
            if (room == 0 || spare_room_ + room > kKeptChars) continue;
            line.chars.clear();
            spare_lines_.push_back(std::move(line.chars));
            spare_room_ += room;
        }
    }
}

CorLine* CorTextExtractor::last_line() {
    if (last_line_block < 0 || static_cast<size_t>(last_line_block) >= blocks.size()) return nullptr;
    auto& lines = blocks[static_cast<size_t>(last_line_block)].lines;
    if (last_line_index < 0 || static_cast<size_t>(last_line_index) >= lines.size()) return nullptr;
    return &lines[static_cast<size_t>(last_line_index)];
}

void CorTextExtractor::mark_hyphenated_last_line() {
    if (!dehyphenate || !is_hyphen_code(prev_code)) return;
    if (CorLine* line = last_line()) line->hyphenated = true;
}

void CorTextExtractor::add_char(const CorGlyph& g) {
    int32_t cp = g.cp;
    if (cp == -1 || cp == 10 || cp == 13) return;
    if (!std::isfinite(g.spacing)) {
        CorGlyph finite = g;
        finite.spacing = 0.0f;
        add_char(finite);
        return;
    }
    const int32_t r = g.bidi < 0 ? 0 : (g.bidi & 1);
    const int k = g.primary ? 1 : -1;

    // ASCII, most of what pages show, holds no ligature or presentation form, and no space-like
    // character but the tab.
    if (cp < 0x80) {
        if (cp == 0x09 && !keep_whitespace) cp = 32;
        add_char_imp(cp, g, r, k);
        return;
    }

    // A ligature or presentation form is placed as its letters; the first carries the advance,
    // the rest attach to it as continuations.
    const auto place_sequence = [&](const auto& cps, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (i == 0) {
                add_char_imp(static_cast<int32_t>(cps[i]), g, r, k);
            } else {
                CorGlyph rest = g;
                rest.advance = rest.spacing = 0.0f;
                add_char_imp(static_cast<int32_t>(cps[i]), rest, r, -1);
            }
        }
    };
    if (!keep_ligatures) {
        const std::u32string_view letters = ligature_letters(cp);
        if (!letters.empty()) {
            place_sequence(letters, letters.size());
            return;
        }
        if ((cp >= 0xFB00 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFC)) {
            uint32_t decomposed[UCDN_MAX_DECOMPOSITION];
            const int n = ucdn_compat_decompose(static_cast<uint32_t>(cp), decomposed);
            if (n > 0) {
                place_sequence(decomposed, static_cast<size_t>(n));
                return;
            }
            add_char_imp(cp, g, r, k);
            return;
        }
    }
    if (!keep_whitespace && is_space_like_code(cp)) cp = 32;
    add_char_imp(cp, g, r, k);
}

void CorTextExtractor::append_char(const CorGlyph& g, const CharShape& shape, int32_t cp, int32_t bidi,
                                   const Vec& origin, const Vec& left, const Vec& right, bool synthetic,
                                   bool wide_gap) {
    // Built where it stays, field by field: a copy of a character just written field by field
    // would read it back in wider pieces than it was stored in, which waits for every store.
    // No box grows here: finishing the page makes every line's and block's box from the characters
    // it then holds, after marks moved and lines joined.
    CorChar& ch = cur_line->chars.emplace_back();
    ch.cp = cp;
    ch.bidi = bidi;
    ch.origin = origin;
    ch.quad = make_quad(left, right, shape.up, shape.down);
    ch.size = shape.size;
    ch.color = g.color;
    ch.bold = g.bold;
    ch.italic = g.italic;
    ch.serif = g.serif;
    ch.mono = g.mono;
    ch.font = g.font;
    ch.ascender = g.ascender;
    ch.descender = g.descender;
    ch.synthetic = synthetic;
    ch.wide_gap = wide_gap;
    ch.continuation = shape.continuation;
    ch.glyph = glyphs_;
    // Only a glyph's first character stands where a glyph is drawn: the others of one glyph must
    // not be taken for a later glyph drawn over them.
    if (!ch.continuation)
        overstrike_.add(ch, static_cast<uint32_t>(blocks.size() - 1), static_cast<uint32_t>(cur_block->lines.size() - 1),
                        static_cast<uint32_t>(cur_line->chars.size() - 1));
}

void CorTextExtractor::start_block() {
    blocks.emplace_back();
    cur_block = &blocks.back();
    cur_line = nullptr;
}

void CorTextExtractor::start_line(int32_t cp, const Vec& dir, int32_t wmode, const Vec& origin) {
    mark_hyphenated_last_line();
    CorLine line;
    if (!spare_lines_.empty()) {
        line.chars = std::move(spare_lines_.back());
        spare_lines_.pop_back();
        spare_room_ -= line.chars.capacity();
    }
    // Lines of a page run to like lengths: room for half as many again as the last one spares the
    // copies of growing a long line one doubling at a time.
    if (const CorLine* last = last_line(); last && last->chars.size() >= 8)
        line.chars.reserve(std::min<size_t>(last->chars.size() + last->chars.size() / 2, 1024));
    line.dir = dir;
    line.wmode = wmode;
    cur_block->lines.push_back(std::move(line));
    cur_line = &cur_block->lines.back();
    line_start = origin;
    line_starts_with_bullet = is_bullet_code(cp);
}

const CorTextExtractor::Axes& CorTextExtractor::axes_of(const CorGlyph& g) {
    const std::array<uint32_t, 4> key{std::bit_cast<uint32_t>(g.matrix[0]), std::bit_cast<uint32_t>(g.matrix[1]),
                                      std::bit_cast<uint32_t>(g.matrix[2]), std::bit_cast<uint32_t>(g.matrix[3])};
    if (axes_valid_ && key == axes_key_ && g.wmode == axes_wmode_) return axes_;
    const int32_t w = g.wmode;
    const float a = g.matrix[0], b = g.matrix[1], c = g.matrix[2], d = g.matrix[3];
    axes_.size = std::sqrt(std::fabs(a * d - b * c));
    const Vec raw_dir = w == 0 ? Vec{a, b} : Vec{-c, -d};
    const float dir_len = std::sqrt(dot(raw_dir, raw_dir));
    axes_.dir = dir_len > 0.0f ? Vec{raw_dir[0] / dir_len, raw_dir[1] / dir_len} : Vec{0.0f, 0.0f};
    axes_key_ = key;
    axes_wmode_ = w;
    axes_valid_ = true;
    return axes_;
}

// Comparisons are written so that a value that is not a number (from a matrix holding one)
// fails every "keep the line" test and ends in a new block.
void CorTextExtractor::add_char_imp(int32_t cp, const CorGlyph& g, int32_t bidi, int k) {
    const int32_t w = g.wmode;
    const float a = g.matrix[0], b = g.matrix[1], c = g.matrix[2], d = g.matrix[3];
    const Axes& axes = axes_of(g);
    float size = axes.size;
    if (size <= 0.001f) size = g.font_size > 0.001f ? g.font_size : 1.0f;
    const Vec dir = axes.dir;

    const GlyphFrame frame = glyph_frame(g.matrix, g.advance, g.ascender, g.descender, w);
    const Vec origin = frame.origin, end = frame.end;
    const Vec pen_end = w == 0 ? add(end, scale(g.spacing, {a, b})) : sub(end, scale(g.spacing, {c, d}));

    cur_block = (!blocks.empty() && blocks.back().type == kCorBlockText) ? &blocks.back() : nullptr;
    cur_line = (cur_block && !cur_block->lines.empty()) ? &cur_block->lines.back() : nullptr;
    if (k >= 0) {
        ++glyphs_;
        glyph_skipped_ = false;
    } else if (glyph_skipped_) {
        return;  // the rest of a glyph that was taken for the one before it drawn again
    }

    if (dedup) {
        if (k < 0) {
            // Every later character of a glyph that was dropped goes with it.
            if (prev_dropped) return;
        } else {
            CorCharLocation hit;
            if (overstrike_.find_first(cp, g.font, origin[0], origin[1], size, &hit)) {
                CorLine& line = blocks[hit.block].lines[hit.line];
                CorChar& ch = line.chars[hit.index];
                ch.color = g.color;
                if (cp != 32) {
                    ch.bold = true;
                } else {
                    const bool before = hit.index > 0 && line.chars[hit.index - 1].bold;
                    const bool after = hit.index + 1 < line.chars.size() && line.chars[hit.index + 1].bold;
                    if (before || after) ch.bold = true;
                }
                prev_dropped = true;
                return;
            }
            prev_dropped = false;
        }
    }

    const CharShape shape{size, frame.up, frame.down, k < 0};
    int32_t placed_bidi = bidi;

    enum class Decision { NewBlock, NewLine, Join };
    Decision decision = Decision::NewBlock;
    bool gap_space = false, wide_space = false;

    if (cur_line) {
        // Marks and continuation code points sit at the end of the previous glyph; a mark keeps
        // its own origin, from which finishing the line finds the glyph it is drawn over.
        if (k < 0 || (cp >= 0x300 && is_combining_mark_code(cp))) {  // the first mark is U+0300
            append_char(g, shape, cp, bidi, k < 0 ? prev_end : origin, prev_end, prev_end);
            last_line_block = static_cast<std::ptrdiff_t>(blocks.size() - 1);
            last_line_index = static_cast<std::ptrdiff_t>(cur_block->lines.size() - 1);
            prev_code = cp;
            prev_bidi = bidi;
            return;
        }

        if (cur_line->wmode != w || !(dot(dir, cur_line->dir) >= 0.999f)) {
            decision = Decision::NewBlock;
        } else if (k > 0 && cp == prev_code && std::sqrt(dot(sub(origin, prev_origin), sub(origin, prev_origin))) / size < 0.1f) {
            glyph_skipped_ = true;
            return;  // the same glyph again at the same place
        } else {
            const float across =
                std::fabs((origin[1] - prev_end[1]) * dir[0] - (origin[0] - prev_end[0]) * dir[1]) / size;
            if (across < 0.8f) {
                // Measured from the glyph's end or from where spacing moved the pen, whichever
                // is nearer, unless the spacing alone opens a gap that would part lines:
                // letter-spaced text stays one word, a table that widens the spacing and takes it
                // back in TJ stays one line, and one that sets its columns apart by spacing keeps
                // them apart.
                const auto nearer = [](float box, float pen) {
                    return std::fabs(pen) < std::fabs(box) && std::fabs(box - pen) < 0.8f ? pen : box;
                };
                const float box_gap = dot(sub(origin, prev_end), dir) / size;
                const float gap = nearer(box_gap, dot(sub(origin, prev_pen_end), dir) / size);
                // A change of font or size between two letters or digits on one baseline: where
                // a word in another font begins. Formulas change fonts too, but their italic
                // corrections (a slanted letter before an upright bracket) and raised or lowered
                // scripts are no word gaps.
                const CorChar& before = cur_line->chars.back();
                const float baseline_shift =
                    std::fabs((origin[1] - prev_origin[1]) * dir[0] - (origin[0] - prev_origin[0]) * dir[1]) / size;
                const bool font_change = (before.font != g.font || std::fabs(before.size - size) > 0.01f * size) &&
                                         baseline_shift < 0.05f && is_word_code(prev_code) && is_word_code(cp);
                // A gap that may make a space: its width in em, and whether it can only be a
                // narrow one.
                bool gap_asked = false, gap_narrow_only = false;
                float gap_width = 0.0f;
                if ((bidi & 1) != (prev_bidi & 1)) {
                    decision = Decision::Join;
                } else if (bidi == 0) {
                    const float word_gap =
                        font_change && before.size > 0.0f
                            ? kFontChangeWordGap * std::min(before.size, size) / size
                            : kWordGap;
                    if (std::fabs(gap) < word_gap || (gap > -0.8f && gap < 0.0f)) {
                        decision = Decision::Join;
                    } else if (gap > 0.0f && gap < 0.8f) {
                        gap_asked = true;
                        gap_width = gap * size / (font_change ? std::min(before.size, size) : size);
                        decision = Decision::Join;
                    } else {
                        decision = Decision::NewLine;
                    }
                } else {
                    const float box_h = dot(sub(origin, prev_origin), dir) / size + g.advance;
                    const float h = nearer(box_h, box_h + g.spacing);
                    if (std::fabs(h) < 0.15f) {
                        decision = Decision::Join;
                    } else if (std::fabs(gap) < 0.15f) {
                        placed_bidi = 3;
                        decision = Decision::Join;
                    } else if (h > -0.8f && h < 0.0f) {
                        gap_asked = gap_narrow_only = true;
                        gap_width = -h;
                        decision = Decision::Join;
                    } else if (gap > -0.8f && gap < 0.0f) {
                        decision = Decision::Join;
                    } else if (gap > 0.0f && gap < 0.8f) {
                        placed_bidi = 3;
                        gap_asked = true;
                        gap_width = gap;
                        decision = Decision::Join;
                    } else {
                        decision = Decision::NewLine;
                    }
                }
                // Next to text whose words are not separated by spaces (CJK), only a gap wider
                // than justification makes a space: runs such as names or a Latin word set apart;
                // a Latin word after CJK in a font of its own is set apart by any word gap.
                if (gap_asked && w == 0 && prev_code != 32 && cp != 32 && !no_spaces &&
                    (is_space_separated_code(prev_code) || (font_change && is_space_separated_code(cp)) ||
                     gap_width > kUnspacedScriptGap)) {
                    gap_space = true;
                    wide_space = !gap_narrow_only && gap > 0.3f;
                }
            } else if (across >= 0.8f && across <= 1.5f) {
                const bool indented_new_object =
                    new_text_object && origin[0] - line_start[0] > 0.5f && !line_starts_with_bullet;
                decision = (w == 0 && indented_new_object) ? Decision::NewBlock : Decision::NewLine;
            } else {
                decision = Decision::NewBlock;
            }
        }
    }

    if (decision == Decision::NewBlock) start_block();
    if (decision != Decision::Join) start_line(cp, dir, w, origin);

    if (gap_space) append_char(g, shape, 32, placed_bidi, prev_end, prev_end, origin, true, wide_space);
    append_char(g, shape, cp, placed_bidi, origin, origin, end);

    prev_code = cp;
    prev_bidi = placed_bidi;
    last_line_block = static_cast<std::ptrdiff_t>(blocks.size() - 1);
    last_line_index = static_cast<std::ptrdiff_t>(cur_block->lines.size() - 1);
    prev_end = end;
    prev_pen_end = pen_end;
    prev_origin = origin;
    new_text_object = false;
}

}  // namespace CorExtract
