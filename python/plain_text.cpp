#include "python/plain_text.h"

#include <vector>

#include "layout/cor_text_extractor.h"
#include "layout/utf8.h"
#include "layout/page_matrix.h"
#include "python/reading_order.h"

namespace CorExtract {

std::string built_page_plain_text(const BuiltPage& built, bool sort) {
    std::string out;
    out.reserve(8192);
    const PageMatrix m = build_page_matrix(built.geometry);
    const std::vector<const CorBlock*> blocks = ordered_blocks(built.page, m, sort);
    for (size_t k = 0; k < blocks.size(); ++k) {
        const CorBlock& block = *blocks[k];
        if (block.type != kCorBlockText) continue;
        for (size_t i = 0; i < block.lines.size(); ++i) {
            const CorLine& line = block.lines[i];
            for (size_t c = 0; c < line.chars.size(); ++c) {
                const int32_t cp = line.chars[c].cp;
                // Only the hyphen-minus joins a word across lines by disappearing; other hyphen
                // characters stay and only lose the line feed.
                if (line.hyphenated && c + 1 == line.chars.size() && cp == '-') continue;
                append_codepoint_utf8(out, static_cast<uint32_t>(cp));
            }
            if (i + 1 < block.lines.size() && !line.hyphenated) out += '\n';
        }
        // Counted over all blocks: a text block followed only by image blocks still ends in "\n".
        if (k + 1 < blocks.size()) out += '\n';
    }
    return out;
}

std::string page_plain_text(const std::shared_ptr<CorPdfDocument>& doc, int page_index, bool sort) {
    return built_page_plain_text(build_page(doc, page_index), sort);
}

std::string extracted_page_text(const std::shared_ptr<CorPdfDocument>& doc, int page_index) {
    const BuiltPage built = build_page(doc, page_index);
    CorTextExtractor extractor;
    return extractor.get_text(built.page);
}

}  // namespace CorExtract
