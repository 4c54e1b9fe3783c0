#include "layout/jpeg_marker_check.h"

namespace CorExtract {

namespace {

// Walks a DHT segment as the decoder does: table after table while the declared length lasts,
// a table taking as many value bytes as its counts add up to (so it may run past the segment),
// and bytes past the end of the data reading as 0. Returns false at a table of more than 256
// codes; `pos` ends where the decoder would continue.
bool huffman_segment_ok(const uint8_t* data, size_t size, size_t& pos, long length) {
    auto byte_at = [&](size_t i) -> size_t { return i < size ? data[i] : 0; };
    long left = length - 2;
    while (left > 0) {
        size_t codes = 0;
        for (size_t i = 1; i <= 16; ++i) codes += byte_at(pos + i);
        if (codes > 256) return false;
        pos += 17 + codes;
        left -= static_cast<long>(17 + codes);
        if (pos >= size) break;
    }
    return true;
}

}  // namespace

bool jpeg_safe_for_decoder(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return false;
    size_t p = 2;
    while (p < size) {
        if (data[p] != 0xFF) {
            ++p;  // entropy-coded data (or junk the decoder skips the same way)
            continue;
        }
        while (p < size && data[p] == 0xFF) ++p;  // fill bytes
        if (p >= size) break;
        const uint8_t m = data[p++];
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;  // stuffed byte, TEM, RSTn, SOI
        if (m == 0xD9) break;                                                // end of image
        if (p + 2 > size) break;
        const size_t len = (size_t{data[p]} << 8) | data[p + 1];
        if (len < 2) break;
        if (m == 0xC4) {
            size_t pos = p + 2;
            if (!huffman_segment_ok(data, size, pos, static_cast<long>(len))) return false;
            p = pos;
        } else {
            p = p + len <= size ? p + len : size;
        }
    }
    return true;
}

}  // namespace CorExtract
