/*
 * Collects the codespace ranges of a CMap by scanning its tokens, without running the program. A
 * block is recognised by its opening keyword and the count in front of it. The hex strings that
 * follow are decoded two at a time into a low and a high bound, and the final sort gives the list
 * its promised order.
 */
#include "fonts/cmap_codespace_parser.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "fonts/cmap_string_token.h"
#include "fonts/cmap_tokenizer.h"
#include "fonts/tounicode_cmap_parser.h"

namespace CorExtract {

namespace {

// The caller admits at most four bytes, so no bits are shifted out: 81 40 gives 0x8140.
uint32_t big_endian(const std::vector<uint8_t>& bytes) {
    uint32_t v = 0;
    for (uint8_t b : bytes) v = v << 8 | b;
    return v;
}

}  // namespace

std::vector<CorCodeSpaceRange> parse_cmap_codespace_ranges(const std::vector<uint8_t>& data) {
    std::vector<CorCodeSpaceRange> ranges;
    const std::string text(data.begin(), data.end());
    const std::vector<std::string_view> t = tokenize_cmap(text, CMapTokenizerMode::kCodespace);

    std::vector<uint8_t> low, high;
    size_t i = 0;
    while (i < t.size()) {
        int count = 0;
        // The count is the token before the keyword, so a keyword without a positive number there
        // opens no block.
        if (t[i] != "begincodespacerange" || i == 0 || !parse_cmap_decimal_token(t[i - 1], count) || count < 1) {
            ++i;
            continue;
        }
        ++i;
        // A short block takes its missing entries from whatever hex strings follow, even past
        // "endcodespacerange"; every entry consumes two tokens, so this ends with the tokens.
        for (int entry = 0; entry < count; ++entry) {
            while (i < t.size() && !is_cmap_hex_token(t[i])) ++i;
            if (i + 1 >= t.size()) break;
            low.clear();
            high.clear();
            // A pair that fails here is dropped but still uses up one entry and two tokens.
            if (decode_cmap_hex_token(t[i], low) && decode_cmap_hex_token(t[i + 1], high) &&
                low.size() == high.size() && low.size() <= 4 && ranges.size() < kMaxCMapExpansion) {
                ranges.push_back({static_cast<int>(low.size()), big_endian(low), big_endian(high)});
            }
            i += 2;
        }
    }
    std::sort(ranges.begin(), ranges.end(), [](const CorCodeSpaceRange& a, const CorCodeSpaceRange& b) {
        if (a.nbytes != b.nbytes) return a.nbytes > b.nbytes;
        if (a.low != b.low) return a.low < b.low;
        return a.high < b.high;
    });
    return ranges;
}

}  // namespace CorExtract
