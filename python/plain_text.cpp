#include "python/plain_text.h"

#include <vector>

#include "layout/cor_text_extractor.h"
#include "layout/utf8.h"
#include "layout/page_matrix.h"
#include "python/reading_order.h"

namespace CorExtract {

namespace {

// A line of nothing but spaces (as pages that set an empty paragraph as one space draw them) is
// no line of text.
bool blank_line(const CorLine& line) {
    for (const CorChar& c : line.chars) {
        const int32_t cp = c.cp;
        if (cp != 0x20 && cp != 0x09 && cp != 0xA0 && cp != 0x3000 && !(cp >= 0x2000 && cp <= 0x200B)) return false;
    }
    return true;
}

}  // namespace

std::string built_page_plain_text(const BuiltPage& built, bool sort) {
    std::string out;
    out.reserve(8192);
    const PageMatrix m = build_page_matrix(built.geometry);
    const std::vector<const CorBlock*> blocks = ordered_blocks(built.page, m, sort);
    std::vector<const CorLine*> lines;
    bool wrote_block = false;
    for (const CorBlock* block : blocks) {
        if (block->type != kCorBlockText) continue;
        lines.clear();
        for (const CorLine& line : block->lines)
            if (!blank_line(line)) lines.push_back(&line);
        if (lines.empty()) continue;
        // Separators stand between text blocks only: image blocks and blank blocks give nothing,
        // so the text never ends in "\n".
        if (wrote_block) out += '\n';
        wrote_block = true;
        for (size_t i = 0; i < lines.size(); ++i) {
            const CorLine& line = *lines[i];
            // Written in place into room for the longest encoding, then cut to what was written.
            const size_t at = out.size();
            out.resize(at + kMaxUtf8Bytes * line.chars.size());
            char* p = out.data() + at;
            for (size_t c = 0; c < line.chars.size(); ++c) {
                const int32_t cp = line.chars[c].cp;
                // Only the hyphen-minus joins a word across lines by disappearing; other hyphen
                // characters stay and only lose the line feed.
                if (line.hyphenated && c + 1 == line.chars.size() && cp == '-') continue;
                p = put_codepoint_utf8(p, static_cast<uint32_t>(cp));
            }
            out.resize(static_cast<size_t>(p - out.data()));
            if (i + 1 < lines.size() && !line.hyphenated) out += '\n';
        }
    }
    return out;
}

std::string page_plain_text(const std::shared_ptr<CorPdfDocument>& doc, int page_index, bool sort) {
    BuiltPage built = build_page(doc, page_index);
    std::string text = built_page_plain_text(built, sort);
    recycle_page(std::move(built.page));
    return text;
}

std::string extracted_page_text(const std::shared_ptr<CorPdfDocument>& doc, int page_index) {
    const BuiltPage built = build_page(doc, page_index);
    CorTextExtractor extractor;
    return extractor.get_text(built.page);
}

}  // namespace CorExtract
