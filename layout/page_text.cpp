// Plain text of a finished page.
#include "layout/cor_text_extractor.h"
#include "layout/placement_code_sets.h"
#include "layout/utf8.h"

namespace CorExtract {

std::string CorTextExtractor::get_text(const CorPage& page) const {
    std::string out;
    for (size_t b = 0; b < page.blocks.size(); ++b) {
        const CorBlock& block = page.blocks[b];
        for (size_t l = 0; l < block.lines.size(); ++l) {
            const CorLine& line = block.lines[l];
            for (size_t i = 0; i < line.chars.size(); ++i) {
                const int32_t cp = line.chars[i].cp;
                // Drops only the final hyphen of a hyphenated line. The newline below is left out
                // too, so "exam-" and "ple" come out as "example".
                if (line.hyphenated && i + 1 == line.chars.size() && is_hyphen_code(cp)) continue;
                // Codes below 1 would turn into NUL or huge values once cast to unsigned.
                if (cp < 1) continue;
                append_codepoint_utf8(out, static_cast<uint32_t>(cp));
            }
            if (l + 1 < block.lines.size() && !line.hyphenated) out += '\n';
        }
        // Separators go between blocks only, so the text gets no added newline at its end.
        if (b + 1 < page.blocks.size()) out += '\n';
    }
    return out;
}

}  // namespace CorExtract
