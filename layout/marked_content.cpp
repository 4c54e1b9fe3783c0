/*
 * Turns the ActualText string of a property list into code points and places them as glyphs. The
 * string goes from the operand's dictionary text through a key/value walk to raw bytes, then to
 * filtered code points, which wait on a stack in the run with one entry per open sequence. Opening
 * a sequence with properties first places what the innermost non-empty entry still holds; closing
 * one pops its entry and places the rest. Opens past the depth limit are only counted, so that
 * closing operators stay paired with them.
 */
#include "layout/marked_content.h"

#include <cmath>
#include <map>

#include "document/pdf_lexer.h"
#include "fonts/base_encodings.h"
#include "layout/cor_text_extractor.h"
#include "layout/text_showing.h"

namespace CorExtract {

namespace {

std::vector<int> decode_utf16(const std::vector<uint8_t>& raw, bool big_endian) {
    std::vector<int> out;
    if (raw.size() < 4) return out;
    auto unit = [&](size_t i) {
        return big_endian ? (raw[i] << 8 | raw[i + 1]) : (raw[i + 1] << 8 | raw[i]);
    };
    // Starts past the two byte-order-mark bytes; an odd byte at the end is ignored.
    for (size_t i = 2; i + 1 < raw.size(); i += 2) {
        const int u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < raw.size()) {
            const int low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) = 0x1F600.
                out.push_back(0x10000 + ((u - 0xD800) << 10 | (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner passes through here as it is; decode_actual_text_bytes
        // drops it.
        if (u != 0) out.push_back(u);
    }
    return out;
}

// The raw value of /ActualText in a property-list dictionary text, walking its key/value pairs
// so that the key inside a string or a nested dictionary does not count.
bool actual_text_value(const std::string& dict_text, std::vector<uint8_t>& raw) {
    // The same bytes in the two forms the lexer calls take, so one pos serves both.
    const std::vector<uint8_t> text(dict_text.begin(), dict_text.end());
    const char* begin = dict_text.data();
    size_t pos = 0;
    skip_ws_and_comments(begin, begin + text.size(), pos);
    if (pos + 1 >= text.size() || text[pos] != '<' || text[pos + 1] != '<') return false;
    pos += 2;
    while (true) {
        skip_ws_and_comments(begin, begin + text.size(), pos);
        if (pos >= text.size()) return false;
        if (text[pos] == '>' && pos + 1 < text.size() && text[pos + 1] == '>') return false;
        ContentToken key;
        if (!next_operand_token(text, pos, key)) {
            // Steps over a byte that starts no token, so that the walk moves on even when the
            // failed read left pos in place.
            if (pos < text.size()) ++pos;
            continue;
        }
        // Only the stray token is dropped, and the next name is taken as a key again.
        if (key.kind != kTokenName) continue;
        ContentToken value;
        if (!next_operand_token(text, pos, value)) continue;
        if (key.name == "ActualText" && value.kind == kTokenString) {
            raw = std::move(value.bytes);
            return true;
        }
    }
}

}  // namespace

std::vector<int> decode_actual_text_bytes(const std::vector<uint8_t>& raw) {
    std::vector<int> cps;
    if (raw.size() >= 2 && raw[0] == 0xFE && raw[1] == 0xFF) {
        cps = decode_utf16(raw, true);
    } else if (raw.size() >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
        cps = decode_utf16(raw, false);
    } else {
        const auto& win_ansi = base_encoding_unicode_map("WinAnsiEncoding");
        for (uint8_t b : raw) {
            if (b == 0) continue;
            if (b < 0x80) {
                cps.push_back(b);
                continue;
            }
            const auto it = win_ansi.find(b);
            if (it == win_ansi.end())
                cps.push_back(b);
            else if (it->second >= 1 && it->second <= 0x10FFFF)
                cps.push_back(it->second);
        }
    }
    std::vector<int> out;
    out.reserve(cps.size());
    // Both decodings pass through this filter, so callers get only values from 1 to 0x10FFFF
    // without surrogates.
    for (int cp : cps) {
        if (cp == 0x2028 || cp == 0x2029) cp = 0x0A;
        if (cp < 1 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
        out.push_back(cp);
    }
    return out;
}

// Searches from the top of the stack down. A dictionary whose text decodes to nothing does not end
// the search. The result points into the operands, so it must be used before they change.
const ContentToken* actual_text_list(Operands operands, std::vector<int>& text) {
    text.clear();
    for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
        if (it->kind != kTokenDict || it->dict_text.empty()) continue;
        std::vector<uint8_t> raw;
        if (!actual_text_value(it->dict_text, raw)) continue;
        text = decode_actual_text_bytes(raw);
        if (!text.empty()) return &*it;
    }
    return nullptr;
}

std::vector<int> parse_actual_text(Operands operands) {
    std::vector<int> text;
    actual_text_list(operands, text);
    return text;
}

PdfMatrix actual_text_pen(const GraphicsState& gs) {
    const TextState& ts = gs.text;
    const PdfMatrix& tm = ts.tm;
    const PdfMatrix& ctm = gs.ctm;
    const float size = ts.font_size;
    const float th = ts.horizontal_scaling / 100.0f;
    // Rise shifts the origin along the text matrix's second row. With identity matrices but for a
    // text position of (100, 200), size 12, scaling 50 and rise 3, the pen is [6 0 0 12 100 203].
    const auto origin = transform_point(ctm, tm[4] + ts.rise * tm[2], tm[5] + ts.rise * tm[3]);
    return PdfMatrix{th * size * (tm[0] * ctm[0] + tm[1] * ctm[2]), th * size * (tm[0] * ctm[1] + tm[1] * ctm[3]),
                     size * (tm[2] * ctm[0] + tm[3] * ctm[2]),      size * (tm[2] * ctm[1] + tm[3] * ctm[3]),
                     origin[0],                                     origin[1]};
}

void emit_actual_text(InterpreterRun& run, std::vector<int>& text) {
    if (text.empty()) return;
    // The clip is tested once, at the pen, and decides for the whole text.
    if (glyph_outside_clip(run.gs, actual_text_pen(run.gs), 0.0f)) {
        text.clear();
        return;
    }
    place_actual_text(run.gs, text, [&](int cp, const PdfMatrix& m, float advance, float spacing) {
        CorGlyph glyph = shown_glyph(run, cp);
        glyph.spacing = spacing;
        glyph.advance = advance;
        glyph.matrix = m;
        run.extractor.add_char(glyph);
    });
    text.clear();
}

namespace {

// The entry stays on the stack after its text is taken, because its closing operator has yet to
// pop it. Entries further out keep their text.
void flush_topmost(InterpreterRun& run) {
    for (auto it = run.actual_text.rbegin(); it != run.actual_text.rend(); ++it) {
        if (!it->empty()) {
            std::vector<int> text = it->take();
            emit_actual_text(run, text);
            return;
        }
    }
}

void push_sequence(InterpreterRun& run, std::vector<int> text) {
    // Refused sequences are the innermost ones, so a plain count is enough: after two refusals the
    // next two closes only lower it, and the third pops an entry.
    if (run.actual_text.size() >= kMaxMarkedContentDepth) {
        ++run.unpushed_marked;
        return;
    }
    run.actual_text.emplace_back(std::move(text));
}

}  // namespace

void begin_marked_content_with_properties(InterpreterRun& run) {
    // Must come before the push, or the new entry would be the topmost and the outer text would
    // follow the nested one.
    flush_topmost(run);
    push_sequence(run, parse_actual_text(run.operands));
}

// The empty entry gives the closing operator something to pop; text of an outer sequence stays
// pending.
void begin_marked_content(InterpreterRun& run) { push_sequence(run, {}); }

void marked_content_point_with_properties(InterpreterRun& run) {
    flush_topmost(run);
    std::vector<int> text = parse_actual_text(run.operands);
    emit_actual_text(run, text);
}

void end_marked_content(InterpreterRun& run) {
    if (run.unpushed_marked > 0) {
        --run.unpushed_marked;
        return;
    }
    // A close with no open sequence does nothing.
    if (run.actual_text.empty()) return;
    std::vector<int> text = run.actual_text.back().take();
    run.actual_text.pop_back();
    emit_actual_text(run, text);
}

void close_marked_content(InterpreterRun& run) {
    // Refused sequences hold no text, so forgetting their count loses nothing.
    run.unpushed_marked = 0;
    while (!run.actual_text.empty()) {
        std::vector<int> text = run.actual_text.back().take();
        run.actual_text.pop_back();
        emit_actual_text(run, text);
    }
}

}  // namespace CorExtract
