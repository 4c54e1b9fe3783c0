#include "layout/jpeg_marker_check.h"

#include <algorithm>

namespace CorExtract {

namespace {

// Huffman tables that DHT segments have defined so far, by class (0 DC, 1 AC) and slot (0-3).
struct DefinedTables {
    bool slot[2][4] = {};
};

// Walks a DHT segment as the decoder does: table after table while the declared length lasts,
// a table taking as many value bytes as its counts add up to (so it may run past the segment),
// and bytes past the end of the data reading as 0. Returns false at a table of more than 256
// codes; `pos` ends where the decoder would continue. Tables with a valid class and slot are
// recorded as defined (the decoder fails on the others by itself).
bool huffman_segment_ok(const uint8_t* data, size_t size, size_t& pos, long length, DefinedTables& defined) {
    auto byte_at = [&](size_t i) -> size_t { return i < size ? data[i] : 0; };
    long left = length - 2;
    while (left > 0) {
        const size_t q = byte_at(pos);
        size_t codes = 0;
        for (size_t i = 1; i <= 16; ++i) codes += byte_at(pos + i);
        if (codes > 256) return false;
        if ((q >> 4) <= 1 && (q & 15) <= 3) defined.slot[q >> 4][q & 15] = true;
        pos += 17 + codes;
        left -= static_cast<long>(17 + codes);
        if (pos >= size) break;
    }
    return true;
}

// A scan header names, per component, a DC and an AC table. The decoder's tables are not
// initialised until a DHT segment fills them, so a scan that would decode with a table no DHT
// defined before it is refused. A DC table is used by a first DC pass (Ss 0, Ah 0), an AC table
// by any scan that reaches past coefficient 0 (Se > 0). Bytes past the end read as 0.
bool scan_tables_defined(const uint8_t* data, size_t size, size_t pos, const DefinedTables& defined) {
    auto byte_at = [&](size_t i) -> unsigned { return i < size ? data[i] : 0u; };
    const unsigned count = byte_at(pos);
    const size_t tail = pos + 1 + 2 * size_t{count};
    const unsigned ss = byte_at(tail), se = byte_at(tail + 1), ah = byte_at(tail + 2) >> 4;
    const bool uses_dc = ss == 0 && ah == 0;
    const bool uses_ac = se > 0;
    for (unsigned k = 0; k < count; ++k) {
        const unsigned tables = byte_at(pos + 2 + 2 * size_t{k});
        const unsigned dc = tables >> 4, ac = tables & 15;
        if (dc > 3 || ac > 3) continue;  // the decoder refuses these itself
        if (uses_dc && !defined.slot[0][dc]) return false;
        if (uses_ac && !defined.slot[1][ac]) return false;
    }
    return true;
}

// 8x8 blocks of a sequential frame (SOF0/SOF1) header at pos, over all its components; 0 when the
// header leaves the count open (height from a DNL segment, a zero sampling factor).
uint64_t sequential_frame_blocks(const uint8_t* data, size_t size, size_t pos) {
    auto byte_at = [&](size_t i) -> uint64_t { return i < size ? data[i] : 0u; };
    const uint64_t height = byte_at(pos + 1) << 8 | byte_at(pos + 2);
    const uint64_t width = byte_at(pos + 3) << 8 | byte_at(pos + 4);
    const uint64_t count = byte_at(pos + 5);
    uint64_t hmax = 0, vmax = 0;
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t hv = byte_at(pos + 7 + 3 * k);
        if ((hv >> 4) == 0 || (hv & 15) == 0) return 0;
        hmax = std::max(hmax, hv >> 4);
        vmax = std::max(vmax, hv & 15);
    }
    if (height == 0 || width == 0 || count == 0) return 0;
    uint64_t blocks = 0;
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t hv = byte_at(pos + 7 + 3 * k);
        const uint64_t w = (width * (hv >> 4) + hmax - 1) / hmax, h = (height * (hv & 15) + vmax - 1) / vmax;
        blocks += ((w + 7) / 8) * ((h + 7) / 8);
    }
    return blocks;
}

}  // namespace

bool jpeg_safe_for_decoder(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return false;
    DefinedTables defined;
    uint64_t frame_blocks = 0;  // of the first frame when it is sequential, else 0
    bool frame_seen = false;
    uint64_t entropy_bytes = 0;
    size_t p = 2;
    while (p < size) {
        if (data[p] != 0xFF) {
            ++p;  // entropy-coded data (or junk the decoder skips the same way)
            ++entropy_bytes;
            continue;
        }
        while (p < size && data[p] == 0xFF) ++p;  // fill bytes
        if (p >= size) break;
        const uint8_t m = data[p++];
        if (m == 0x00) ++entropy_bytes;                                     // stuffed 0xFF data byte
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;  // stuffed byte, TEM, RSTn, SOI
        if (m == 0xD9) break;                                                // end of image
        if (p + 2 > size) break;
        const size_t len = (size_t{data[p]} << 8) | data[p + 1];
        if (len < 2) break;
        if (m == 0xC4) {
            size_t pos = p + 2;
            if (!huffman_segment_ok(data, size, pos, static_cast<long>(len), defined)) return false;
            p = pos;
            continue;
        }
        if (m == 0xDA && !scan_tables_defined(data, size, p + 2, defined)) return false;
        if ((m & 0xF0) == 0xC0 && m != 0xC4 && m != 0xC8 && m != 0xCC && !frame_seen) {
            frame_seen = true;
            if (m == 0xC0 || m == 0xC1) frame_blocks = sequential_frame_blocks(data, size, p + 2);
        }
        p = p + len <= size ? p + len : size;
    }
    // The decoder fills a frame whose data run out with blocks decoded from nothing, so a few bytes
    // could cost the work of a huge picture. A sequential block takes at least two bits (a DC code
    // and an end-of-block code); data holding less than one bit per eight blocks are nearly all
    // missing and are refused. (Progressive data code runs of empty blocks in a few bits.)
    if (frame_blocks > 0 && entropy_bytes * 64 < frame_blocks) return false;
    return true;
}

}  // namespace CorExtract
