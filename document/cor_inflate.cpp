#include "document/cor_inflate.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "document/kept_workers.h"
#include "document/worker_placement.h"
#include "document/stream_decoder.h"

namespace CorExtract {

namespace {

constexpr int kMaxCodeBits = 15;
constexpr int kMaxLitLenSymbols = 288;
// Codes up to this length resolve with one table look-up; longer ones (rare in practice) walk the
// canonical code bit by bit.
constexpr int kFastBits = 10;

// Counts and sorted symbols as build_huffman_table lays them out, plus a look-up table indexed by
// the next fast_bits input bits: entry = symbol << 4 | code length, 0 when no code that short
// matches those bits. fast_bits is the longest code length up to kFastBits, so that the small
// tables of a block (code lengths, distances) fill only the entries their codes can reach.
struct HuffmanTable {
    uint16_t canonical[16 + kMaxLitLenSymbols];
    uint16_t fast[1u << kFastBits];
    uint32_t fast_mask = 0;
    // Where the canonical walk stands after the table's lengths: the first code and the index of
    // the first symbol of length fast_bits + 1, so that a look-up that found nothing walks on from
    // there instead of from length 1.
    unsigned fast_bits = 1;
    uint32_t first_past = 0;
    uint32_t index_past = 0;
};

// Room the fast loop of inflate_codes needs: the longest match plus a word of copy overrun.
constexpr size_t kFastLoopRoom = 258 + 8;

// Room made in a growable output at a time: a quarter of what it has, within these bounds.
constexpr size_t kRoomPieceMin = 16 << 10;
constexpr size_t kRoomPieceMax = 1 << 20;

constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The low `length` bits of code in reverse order (code < 2^length, length <= 16).
uint32_t reverse_bits(uint32_t code, int length) {
    code = ((code & 0x5555u) << 1) | ((code >> 1) & 0x5555u);
    code = ((code & 0x3333u) << 2) | ((code >> 2) & 0x3333u);
    code = ((code & 0x0F0Fu) << 4) | ((code >> 4) & 0x0F0Fu);
    code = ((code & 0x00FFu) << 8) | ((code >> 8) & 0x00FFu);
    return code >> (16 - length);
}

// Fills the look-up table so that each entry holds what the bit-by-bit canonical walk would find
// first. Lengths go shortest first over a table that doubles with each length: the entries of the
// shorter codes are copied up, then each code of the new length is written once. Canonical codes
// never share a prefix with a shorter code that is in range (each length starts past every
// extension of the shorter ones), so no entry is written twice, even for over-subscribed sets.
void build_fast_table(HuffmanTable& t) {
    int fast_bits = 1;
    for (int len = 1; len <= kFastBits; ++len)
        if (t.canonical[len] != 0) fast_bits = len;
    for (int len = kFastBits + 1; len <= kMaxCodeBits; ++len)
        if (t.canonical[len] != 0) fast_bits = kFastBits;
    t.fast_mask = (1u << fast_bits) - 1;
    t.fast[0] = 0;
    t.fast[1] = 0;
    uint32_t first = 0;
    uint32_t index = 0;
    for (int len = 1; len <= fast_bits; ++len) {
        if (len > 1) std::memcpy(t.fast + (1u << (len - 1)), t.fast, sizeof(t.fast[0]) << (len - 1));
        const uint32_t count = t.canonical[len];
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t code = first + j;
            if (code >= (1u << len)) break;  // over-subscribed: codes past the length's range never match
            t.fast[reverse_bits(code, len)] = static_cast<uint16_t>((t.canonical[16 + index + j] << 4) | len);
        }
        index += count;
        first = (first + count) << 1;
    }
    t.fast_bits = static_cast<unsigned>(fast_bits);
    t.first_past = first;
    t.index_past = index;
}

bool build_table(HuffmanTable& t, const uint8_t* lengths, int n) {
    if (!build_huffman_table(t.canonical, lengths, n)) return false;
    build_fast_table(t);
    return true;
}

struct FixedTables {
    HuffmanTable litlen;
    HuffmanTable dist;
};

const FixedTables& fixed_tables() {
    static const FixedTables tables = [] {
        FixedTables f;
        uint8_t lengths[kMaxLitLenSymbols];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        build_table(f.litlen, lengths, kMaxLitLenSymbols);
        std::fill(lengths, lengths + 32, 5);
        build_table(f.dist, lengths, 32);
        return f;
    }();
    return tables;
}

// LSB-first bit reader. Refilling may copy bits of not-yet-counted bytes above `count`; they are
// the stream's own next bits, so ORing them in again later changes nothing.
struct BitReader {
    const uint8_t* src;
    size_t len;
    size_t pos = 0;
    uint64_t buf = 0;
    unsigned count = 0;

    void refill() {
        if (len - pos >= 8) {
            uint64_t word;
            std::memcpy(&word, src + pos, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            word = __builtin_bswap64(word);
#endif
            buf |= word << count;
            pos += (63 - count) >> 3;
            count |= 56;
        } else {
            while (count <= 56 && pos < len) {
                buf |= static_cast<uint64_t>(src[pos++]) << count;
                count += 8;
            }
        }
    }

    // Takes n bits (n <= 32); false when the input has fewer left.
    bool take(unsigned n, uint32_t& out) {
        if (count < n) {
            refill();
            if (count < n) return false;
        }
        out = static_cast<uint32_t>(buf & ((uint64_t{1} << n) - 1));
        buf >>= n;
        count -= n;
        return true;
    }

    void drop(unsigned n) {
        buf >>= n;
        count -= n;
    }
};

// Decodes one symbol; -1 when the bits match no code or the input ends inside the code. Without
// use_table every code is found by the canonical walk alone, which is how the reference decoding
// holds the look-up tables to account.
int decode_symbol(const HuffmanTable& t, BitReader& br, bool use_table) {
    if (br.count < kMaxCodeBits) br.refill();
    const uint16_t entry = use_table ? t.fast[br.buf & t.fast_mask] : 0;
    if (entry != 0) {
        const unsigned n = entry & 15u;
        if (n > br.count) return -1;
        br.drop(n);
        return entry >> 4;
    }
    // Canonical walk for codes longer than the table covers (or for every code without it). An
    // empty entry means that no code up to the table's length matches the bits, so the walk
    // takes those bits at once (as a code, most significant bit first) and goes on past them.
    uint32_t code = 0;
    uint32_t first = 0;
    uint32_t index = 0;
    unsigned len = 1;
    if (use_table) {
        len = t.fast_bits + 1;
        code = reverse_bits(static_cast<uint32_t>(br.buf & t.fast_mask), static_cast<int>(t.fast_bits)) << 1;
        first = t.first_past;
        index = t.index_past;
    }
    for (; len <= kMaxCodeBits; ++len) {
        if (len > br.count) return -1;
        code |= static_cast<uint32_t>((br.buf >> (len - 1)) & 1u);
        const uint32_t count = t.canonical[len];
        // An over-subscribed set can push `first` past every code of this length.
        if (code >= first && code - first < count) {
            br.drop(len);
            return t.canonical[16 + index + (code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// Where the inflated bytes go: a fixed buffer, or the vector the caller gets, which grows while the
// data need more room, up to max_capacity; the data decoded so far stay and decoding never starts
// over. The vector's block is reserved at a guess of the output's size, and its room is made (and
// zero-filled) a piece at a time as the data reach it: zero-filling the whole guess, several times
// the output, cost more than decoding into it, and decoding into a block of its own and copying
// the output into the vector after doubled the memory first written (page faults that took a
// large stream's decoding longer on several threads than on one).
struct Output {
    uint8_t* dest;
    size_t capacity;
    size_t written = 0;
    std::vector<uint8_t>* growable = nullptr;  // holds dest when set: its size is the room made
    size_t max_capacity = 0;
    // false: every symbol through the careful step and the canonical walk (the reference decoding)
    bool fast_loop = true;

    // Makes room for `needed` more bytes; false when the buffer cannot grow that far.
    bool grow(size_t needed) {
        if (!growable || needed > max_capacity - written) return false;
        size_t target = std::max(written + needed, capacity + std::clamp(capacity / 4, kRoomPieceMin, kRoomPieceMax));
        // Within the block reserved while it holds what is needed; past it, a block twice as large.
        if (written + needed <= growable->capacity()) target = std::min(target, growable->capacity());
        target = std::min(target, max_capacity);
        if (target > growable->capacity())
            growable->reserve(std::min(std::max(target, 2 * growable->capacity()), max_capacity));
        growable->resize(target);
        dest = growable->data();
        capacity = target;
        return true;
    }
};

// A stored block's header: back to the byte boundary, the bytes still buffered handed back to the
// source, then LEN and its complement; the reader then stands on the block's first byte.
bool read_stored_length(BitReader& br, uint32_t& len) {
    br.drop(br.count & 7u);
    br.pos -= br.count >> 3;
    br.buf = 0;
    br.count = 0;
    if (br.len - br.pos < 4) return false;
    const uint8_t* p = br.src + br.pos;
    len = p[0] | (p[1] << 8);
    const uint32_t nlen = p[2] | (p[3] << 8);
    if ((len ^ nlen) != 0xFFFFu) return false;
    br.pos += 4;
    return true;
}

int inflate_stored_block(BitReader& br, Output& out) {
    uint32_t len = 0;
    if (!read_stored_length(br, len)) return kInflateDataError;
    const size_t avail = br.len - br.pos;
    // As if copied byte by byte: the first byte that cannot be copied decides. Missing input is
    // a data error; missing room while the input is there asks for a larger buffer.
    if (len > out.capacity - out.written && out.capacity - out.written < avail)
        out.grow(std::min<size_t>(len, avail));
    const size_t room = out.capacity - out.written;
    if (len > room && room < avail) return kInflateBufError;
    if (len > avail) return kInflateDataError;
    if (len > 0) std::memcpy(out.dest + out.written, br.src + br.pos, len);
    out.written += len;
    br.pos += len;
    return kInflateOk;
}

// The length and distance of the match that length symbol `sym` (257 or above) starts, with their
// extra bits; false for a symbol past 285, a distance code past 29 or input that ends.
bool read_match(BitReader& br, int sym, const HuffmanTable& dist, bool use_table, size_t& length, size_t& distance) {
    if (sym > 285) return false;
    uint32_t extra = 0;
    if (!br.take(kLengthExtra[sym - 257], extra)) return false;
    length = kLengthBase[sym - 257] + extra;
    const int dsym = decode_symbol(dist, br, use_table);
    if (dsym < 0 || dsym > 29) return false;
    if (!br.take(kDistExtra[dsym], extra)) return false;
    distance = kDistBase[dsym] + extra;
    return true;
}

int inflate_codes(BitReader& br, Output& out, const HuffmanTable& litlen, const HuffmanTable& dist) {
    uint8_t* dest = out.dest;
    size_t capacity = out.capacity;
    size_t written = out.written;
    // Errors keep the count of bytes written so far: a damaged stream's output up to the damage.
    auto stop = [&](int rc) {
        out.written = written;
        return rc;
    };
    auto make_room = [&](size_t needed) {
        out.written = written;
        if (!out.grow(needed)) return false;
        dest = out.dest;
        capacity = out.capacity;
        return true;
    };
    for (;;) {
        // Fast loop, while eight input bytes and room for the longest match with a word of
        // overrun remain: one refill leaves at least 56 bits, enough for a length, a distance and
        // their extra bits when both codes resolve through the look-up tables. Anything else
        // (a longer code, an invalid symbol, a distance too far back, the block's end) leaves the
        // loop before a bit is taken, and the careful step below decides it as it always has.
        if (out.fast_loop && br.len - br.pos >= 8 && capacity - written >= kFastLoopRoom) {
            // The reader and the tables' masks are held in locals for the loop: output bytes are
            // stored through a byte pointer, which may alias anything, so fields read through
            // references would be loaded again after every store.
            BitReader r = br;
            const uint16_t* const lit_fast = litlen.fast;
            const uint32_t lit_mask = litlen.fast_mask;
            const uint16_t* const dist_fast = dist.fast;
            const uint32_t dist_mask = dist.fast_mask;
            // A table entry is a literal when it is not 0 and its symbol is below 256: entries
            // 1 to 4095, tested with one unsigned comparison.
            auto is_literal = [](uint16_t e) { return static_cast<uint16_t>(e - 1u) < 4095u; };
            const size_t in_last = r.len - 8;
            const size_t out_last = capacity - kFastLoopRoom;
            while (r.pos <= in_last && written <= out_last) {
                r.refill();
                uint16_t entry = lit_fast[r.buf & lit_mask];
                if (is_literal(entry)) {
                    // Up to four literals per refill: table codes are at most 10 bits, so 26 of
                    // the 56 bits are still there for the fourth look-up. The room check covers
                    // four bytes as well as a match.
                    r.drop(entry & 15u);
                    dest[written++] = static_cast<uint8_t>(entry >> 4);
                    entry = lit_fast[r.buf & lit_mask];
                    if (!is_literal(entry)) continue;
                    r.drop(entry & 15u);
                    dest[written++] = static_cast<uint8_t>(entry >> 4);
                    entry = lit_fast[r.buf & lit_mask];
                    if (!is_literal(entry)) continue;
                    r.drop(entry & 15u);
                    dest[written++] = static_cast<uint8_t>(entry >> 4);
                    entry = lit_fast[r.buf & lit_mask];
                    if (!is_literal(entry)) continue;
                    r.drop(entry & 15u);
                    dest[written++] = static_cast<uint8_t>(entry >> 4);
                    continue;
                }
                const unsigned sym = entry >> 4;
                if (entry == 0 || sym == 256 || sym > 285) break;
                uint64_t bits = r.buf >> (entry & 15u);
                unsigned used = entry & 15u;
                const unsigned length_extra = kLengthExtra[sym - 257];
                const size_t length = kLengthBase[sym - 257] + (bits & ((1u << length_extra) - 1));
                bits >>= length_extra;
                used += length_extra;
                const uint16_t dentry = dist_fast[bits & dist_mask];
                const unsigned dsym = dentry >> 4;
                if (dentry == 0 || dsym > 29) break;
                bits >>= dentry & 15u;
                used += dentry & 15u;
                const unsigned dist_extra = kDistExtra[dsym];
                const size_t distance = kDistBase[dsym] + (bits & ((1u << dist_extra) - 1));
                used += dist_extra;
                if (distance > written) break;
                r.drop(used);
                uint8_t* to = dest + written;
                const uint8_t* from = to - distance;
                if (distance >= 8) {
                    // Word copies may run up to 7 bytes past the match, inside the room checked
                    // above, over bytes that later output overwrites or that are cut off at the end.
                    // Each word reads only bytes already written, as distance >= 8.
                    uint8_t* const end = to + length;
                    do {
                        uint64_t word;
                        std::memcpy(&word, from, 8);
                        std::memcpy(to, &word, 8);
                        to += 8;
                        from += 8;
                    } while (to < end);
                } else if (distance == 1) {
                    std::memset(to, *from, length);
                } else {
                    for (size_t k = 0; k < length; ++k) to[k] = from[k];
                }
                written += length;
            }
            br = r;
        }
        const int sym = decode_symbol(litlen, br, out.fast_loop);
        if (sym < 0) return stop(kInflateDataError);
        if (sym < 256) {
            if (written >= capacity && !make_room(1)) return stop(kInflateBufError);
            dest[written++] = static_cast<uint8_t>(sym);
            continue;
        }
        if (sym == 256) break;
        size_t length = 0, distance = 0;
        if (!read_match(br, sym, dist, out.fast_loop, length, distance)) return stop(kInflateDataError);
        if (distance > written) return stop(kInflateDataError);
        if (length > capacity - written && !make_room(length)) return stop(kInflateBufError);
        uint8_t* to = dest + written;
        const uint8_t* from = to - distance;
        if (distance >= length) {
            std::memcpy(to, from, length);
        } else if (distance == 1) {
            std::memset(to, *from, length);
        } else {
            // Overlapping match: each chunk of `distance` bytes reads only bytes already written.
            size_t left = length;
            while (left > 0) {
                const size_t n = std::min(left, distance);
                std::memcpy(to, from, n);
                to += n;
                from += n;
                left -= n;
            }
        }
        written += length;
    }
    out.written = written;
    return kInflateOk;
}

// Whether code lengths make a complete prefix code: every bit sequence starts a code, as the
// code sets an encoder writes do. A set of one code of length 1 counts as complete.
bool complete_code(const uint8_t* lengths, int n, int max_bits) {
    uint32_t sum = 0;
    int codes = 0;
    for (int s = 0; s < n; ++s) {
        if (lengths[s] == 0) continue;
        if (lengths[s] > max_bits) return false;
        sum += 1u << (max_bits - lengths[s]);
        ++codes;
    }
    return sum == (1u << max_bits) || (codes == 1 && sum == (1u << (max_bits - 1)));
}

// Reads a dynamic block's header (after its type bits) and builds its two code tables. With
// `strict` the header must also be one an encoder writes: complete code sets, an end-of-block
// code; the block's start can then be told from other bits (InflateAhead).
int read_dynamic_tables(BitReader& br, HuffmanTable& litlen, HuffmanTable& dist, bool use_table, bool strict) {
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!br.take(5, hlit) || !br.take(5, hdist) || !br.take(4, hclen)) return kInflateDataError;
    const int nlit = static_cast<int>(hlit) + 257;
    const int ndist = static_cast<int>(hdist) + 1;
    if (nlit > 286 || ndist > 30) return kInflateDataError;

    uint8_t lengths[320] = {};
    for (uint32_t i = 0; i < hclen + 4; ++i) {
        uint32_t v = 0;
        if (!br.take(3, v)) return kInflateDataError;
        lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(v);
    }
    if (strict && !complete_code(lengths, 19, 7)) return kInflateDataError;
    HuffmanTable code_lengths;
    build_table(code_lengths, lengths, 19);

    const int total = nlit + ndist;
    int i = 0;
    while (i < total) {
        const int sym = decode_symbol(code_lengths, br, use_table);
        if (sym < 0) return kInflateDataError;
        if (sym < 16) {
            lengths[i++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat = 0;
        if (sym == 16) {
            if (i == 0) return kInflateDataError;
            value = lengths[i - 1];
            if (!br.take(2, repeat)) return kInflateDataError;
            repeat += 3;
        } else if (sym == 17) {
            if (!br.take(3, repeat)) return kInflateDataError;
            repeat += 3;
        } else {
            if (!br.take(7, repeat)) return kInflateDataError;
            repeat += 11;
        }
        if (i + static_cast<int>(repeat) > total) return kInflateDataError;
        std::fill(lengths + i, lengths + i + repeat, value);
        i += static_cast<int>(repeat);
    }
    if (strict && (lengths[256] == 0 || !complete_code(lengths, nlit, kMaxCodeBits) ||
                   !complete_code(lengths + nlit, ndist, kMaxCodeBits)))
        return kInflateDataError;

    if (!build_table(litlen, lengths, nlit) || !build_table(dist, lengths + nlit, ndist)) return kInflateDataError;
    return kInflateOk;
}

int inflate_dynamic_block(BitReader& br, Output& out) {
    HuffmanTable litlen;
    HuffmanTable dist;
    const int rc = read_dynamic_tables(br, litlen, dist, out.fast_loop, false);
    if (rc != kInflateOk) return rc;
    return inflate_codes(br, out, litlen, dist);
}

bool has_zlib_header(const uint8_t* p, size_t n) {
    return n >= 2 && (p[0] & 0x0Fu) == 8 && ((p[0] << 8) | p[1]) % 31 == 0;
}

}  // namespace

int build_huffman_table(uint16_t* table, const uint8_t* lengths, int n) {
    uint16_t* counts = table;
    uint16_t* symbols = table + 16;
    std::fill(counts, counts + 16, 0);
    for (int s = 0; s < n; ++s) {
        if (lengths[s] > kMaxCodeBits) return 0;
        ++counts[lengths[s]];
    }
    uint16_t offsets[kMaxCodeBits + 1] = {};
    for (int len = 1; len < kMaxCodeBits; ++len) offsets[len + 1] = static_cast<uint16_t>(offsets[len] + counts[len]);
    for (int s = 0; s < n; ++s) {
        if (lengths[s] != 0) symbols[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    return 1;
}

namespace {

// Where the DEFLATE data of source begin: after a zlib header when there is one; SIZE_MAX for a
// header that asks for a preset dictionary (not available here).
size_t deflate_start(const unsigned char* source, uint64_t source_len) {
    if (!has_zlib_header(source, source_len)) return 0;
    return (source[1] & 0x20u) ? SIZE_MAX : 2;
}

size_t bit_position(const BitReader& br) { return br.pos * 8 - br.count; }

// Puts the reader on bit `bit` of its source (bit < 8 * len).
void seek_bit(BitReader& br, size_t bit) {
    br.pos = bit / 8;
    br.buf = 0;
    br.count = 0;
    uint32_t skipped = 0;
    if (bit % 8 != 0) br.take(static_cast<unsigned>(bit % 8), skipped);
}

// ---- Decoding ahead on other threads ----
//
// A large stream is decoded by the calling thread from its start, as always, while kept threads
// that are free decode later stretches of it ahead. Each looks in its stretch of the input for
// the first bit at which a block such as encoders write begins (a dynamic block whose code sets
// are complete) and decodes from there on, with the 32 KiB of output before that bit unknown: a
// byte copied from them is kept as the place it was copied from. When the calling thread, between
// two blocks, stands on the very bit where such a stretch began, it takes that stretch's output
// (reading each unknown byte from what it has written itself) and goes on from where the stretch
// stopped, between two blocks as well. What a block decodes to depends on nothing before its
// first bit but those 32 KiB, so these are the bytes the calling thread would have decoded. A
// stretch that fails, a start the calling thread never stands on, a copy from before the
// stream's first byte or a lack of room all leave the calling thread decoding on by itself,
// which meets any fault of the data exactly where it always does.

constexpr size_t kNoBit = SIZE_MAX;
constexpr size_t kUnknownWindow = 32768;
// Values decoded ahead and not taken yet, at most (about twice as many bytes): a stretch that
// would pass this is dropped.
constexpr size_t kAheadValueBudget = size_t{16} << 20;

std::atomic<size_t> g_ahead_stretch_bytes{size_t{128} << 10};
std::atomic<size_t> g_ahead_taken{0};
std::atomic<bool> g_ahead_in_turn{false};

enum AheadState : int { kAheadOpen, kAheadWorking, kAheadDone, kAheadDropped };

struct AheadStretch {
    size_t from_bit = 0;  // its first block is looked for from here ...
    size_t to_bit = 0;    // ... up to here, and decoding stops at the first block end past it
    std::atomic<size_t> start_bit{kNoBit};  // where its first block begins, once found
    std::atomic<int> state{kAheadOpen};
    // Set before state turns kAheadDone:
    size_t end_bit = 0;   // decoding stopped here, between two blocks
    bool final = false;   // ... after the final block
    size_t reserved = 0;  // of the value budget
    // Its output: the bytes, with 0 where a byte of the unknown 32 KiB before start_bit goes, and
    // for each such place its offset and the unknown byte's (0 is the first of the 32 KiB).
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    std::vector<std::pair<uint32_t, uint16_t>> unknown;
};

// A stretch's output while it is decoded: 0-255 a byte, 256 + i byte i of the unknown 32 KiB.
struct AheadValues {
    std::unique_ptr<uint16_t[]> data;
    size_t size = 0;
    size_t capacity = 0;
};

class InflateAhead {
public:
    InflateAhead(const uint8_t* src, size_t len, size_t max_output, size_t stretch_bytes)
        : src_(src), len_(len), max_output_(max_output), stretch_bits_(stretch_bytes * 8),
          stretches_(len / stretch_bytes) {
        // Stretch 0 is the calling thread's own: the list starts with the second.
        for (size_t k = 0; k < stretches_.size(); ++k) {
            stretches_[k].from_bit = (k + 1) * stretch_bytes * 8;
            stretches_[k].to_bit = k + 2 <= stretches_.size() ? (k + 2) * stretch_bytes * 8 : len * 8;
        }
    }

    // A helper's share: stretches taken one after another until none is left or the calling
    // thread has finished or passed them.
    void help() {
        for (size_t k = next_claim_.fetch_add(1); k < stretches_.size(); k = next_claim_.fetch_add(1)) {
            AheadStretch& s = stretches_[k];
            // A helper decodes about half as fast as the calling thread and looks for its start
            // first: a stretch the caller reaches within two stretches is left to the caller,
            // which would otherwise pass it before the helper is done.
            if (stopped(s.to_bit) || s.from_bit < caller_bit_.load(std::memory_order_relaxed) + 2 * stretch_bits_) {
                settle(s, false);
                continue;
            }
            s.state.store(kAheadWorking, std::memory_order_release);
            bool done = false;
            try {
                const size_t start = find_block_start(s.from_bit, s.to_bit);
                if (start != kNoBit) {
                    s.start_bit.store(start, std::memory_order_release);
                    done = decode_stretch(s, start);
                }
            } catch (...) {
                done = false;  // no memory for it: the calling thread decodes it itself
            }
            settle(s, done);
        }
    }

    // The calling thread, between two blocks: takes every stretch that begins where it stands.
    // True when the last one taken ended with the final block.
    bool follow(BitReader& br, Output& out) {
        for (;;) {
            const size_t at = bit_position(br);
            caller_bit_.store(at, std::memory_order_relaxed);
            AheadStretch* s = stretch_starting_at(at);
            if (!s) return false;
            int state = s->state.load(std::memory_order_acquire);
            while (state == kAheadWorking) {
                s->state.wait(kAheadWorking, std::memory_order_acquire);
                state = s->state.load(std::memory_order_acquire);
            }
            const bool placed = state == kAheadDone && place(*s, out);
            release(*s);
            if (!placed) return false;
            g_ahead_taken.fetch_add(1, std::memory_order_relaxed);
            seek_bit(br, s->end_bit);
            if (s->final) return true;
        }
    }

    // The calling thread has finished: helpers stop.
    void finish() { caller_bit_.store(kNoBit, std::memory_order_relaxed); }

private:
    bool stopped(size_t to_bit) const { return caller_bit_.load(std::memory_order_relaxed) >= to_bit; }

    void settle(AheadStretch& s, bool done) {
        if (!done) release(s);
        s.state.store(done ? kAheadDone : kAheadDropped, std::memory_order_release);
        s.state.notify_all();
    }

    void release(AheadStretch& s) {
        budget_used_.fetch_sub(s.reserved, std::memory_order_relaxed);
        s.reserved = 0;
        s.bytes.reset();
        s.unknown = {};
    }

    // The next stretch that may begin at `at`, once its start is known to be there.
    AheadStretch* stretch_starting_at(size_t at) {
        while (next_follow_ < stretches_.size()) {
            AheadStretch& s = stretches_[next_follow_];
            const size_t start = s.start_bit.load(std::memory_order_acquire);
            if (start == kNoBit) {
                // Not found (yet): useless once the caller is past the stretch.
                if (s.state.load(std::memory_order_acquire) == kAheadDropped || at >= s.to_bit) {
                    ++next_follow_;
                    continue;
                }
                return nullptr;
            }
            if (start < at) {
                // Begun behind the caller: what a helper still does there is of no use.
                if (s.state.load(std::memory_order_acquire) != kAheadWorking) release(s);
                ++next_follow_;
                continue;
            }
            if (start > at) return nullptr;
            ++next_follow_;
            return &s;
        }
        return nullptr;
    }

    // The 57 bits of the source from `bit` on (more above them); zeros past its end.
    uint64_t peek(size_t bit) const {
        const size_t byte = bit / 8;
        uint64_t word = 0;
        if (byte + 8 <= len_) {
            std::memcpy(&word, src_ + byte, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            word = __builtin_bswap64(word);
#endif
        } else {
            for (size_t i = 0; byte + i < len_ && i < 8; ++i) word |= static_cast<uint64_t>(src_[byte + i]) << (8 * i);
        }
        return word >> (bit % 8);
    }

    // The first bit in [from, to) where a dynamic block that is not the last begins with complete
    // code sets and an end-of-block code; kNoBit when there is none or the caller passed it.
    size_t find_block_start(size_t from, size_t to) const {
        HuffmanTable litlen;
        HuffmanTable dist;
        for (size_t bit = from; bit < to; ++bit) {
            if ((bit & 0xFFFu) == 0 && stopped(to)) return kNoBit;
            // Not the final block, type 2, at most 286 and 30 codes: bits 0, 1, 2 = 0, 0, 1.
            const uint64_t head = peek(bit);
            if ((head & 7u) != 4u || ((head >> 3) & 31u) > 29u || ((head >> 8) & 31u) > 29u) continue;
            // The code-length code must be complete: 19 lengths of 3 bits at most, 57 bits.
            const unsigned hclen = static_cast<unsigned>((head >> 13) & 15u) + 4;
            const uint64_t lengths = peek(bit + 17);
            uint32_t sum = 0;
            for (unsigned i = 0; i < hclen; ++i) {
                const unsigned length = static_cast<unsigned>((lengths >> (3 * i)) & 7u);
                if (length != 0) sum += 128u >> length;
            }
            if (sum != 128u) continue;
            BitReader br{src_, len_};
            seek_bit(br, bit + 3);
            if (read_dynamic_tables(br, litlen, dist, true, true) == kInflateOk) return bit;
        }
        return kNoBit;
    }

    // Takes n values' worth of the budget shared by the stretches for stretch s.
    bool take_budget(AheadStretch& s, size_t n) {
        if (budget_used_.fetch_add(n, std::memory_order_relaxed) + n > kAheadValueBudget) {
            budget_used_.fetch_sub(n, std::memory_order_relaxed);
            return false;
        }
        s.reserved += n;
        return true;
    }

    // Grows the values to room for `more`, within the stream's size and the shared budget.
    bool room(AheadStretch& s, AheadValues& v, size_t more) {
        if (v.capacity - v.size >= more) return true;
        if (v.size + more > max_output_) return false;
        size_t want = std::min(std::max({v.size + more, v.capacity * 2, size_t{1} << 16}), max_output_);
        if (!take_budget(s, want - v.capacity)) {
            want = v.size + more;
            if (!take_budget(s, want - v.capacity)) return false;
        }
        std::unique_ptr<uint16_t[]> larger(new uint16_t[want]);
        if (v.size > 0) std::memcpy(larger.get(), v.data.get(), v.size * sizeof(uint16_t));
        v.data = std::move(larger);
        v.capacity = want;
        return true;
    }

    // Decodes blocks from `start` until one ends past the stretch or the final one ends.
    bool decode_stretch(AheadStretch& s, size_t start) {
        BitReader br{src_, len_};
        seek_bit(br, start);
        AheadValues v;
        for (;;) {
            // Once the caller is past the start it decodes this part itself.
            if (caller_bit_.load(std::memory_order_relaxed) > start) return false;
            uint32_t final_block = 0, type = 0;
            if (!br.take(1, final_block) || !br.take(2, type)) return false;
            if (type == 0) {
                uint32_t len = 0;
                if (!read_stored_length(br, len) || len > br.len - br.pos || !room(s, v, len)) return false;
                std::copy(br.src + br.pos, br.src + br.pos + len, v.data.get() + v.size);
                v.size += len;
                br.pos += len;
            } else if (type == 1) {
                const FixedTables& fixed = fixed_tables();
                if (!decode_codes(br, s, v, fixed.litlen, fixed.dist)) return false;
            } else if (type == 2) {
                HuffmanTable litlen;
                HuffmanTable dist;
                if (read_dynamic_tables(br, litlen, dist, true, false) != kInflateOk ||
                    !decode_codes(br, s, v, litlen, dist))
                    return false;
            } else {
                return false;
            }
            const size_t at = bit_position(br);
            if (final_block || at >= s.to_bit) {
                s.end_bit = at;
                s.final = final_block != 0;
                break;
            }
        }
        // As bytes, with the places of unknown ones apart: the caller copies the bytes at once.
        // Each place takes four values' worth of the budget.
        const uint16_t* const values = v.data.get();
        size_t unknown = 0;
        for (size_t i = 0; i < v.size; ++i) unknown += values[i] >= 256;
        if (!take_budget(s, 4 * unknown)) return false;
        s.unknown.reserve(unknown);
        s.bytes.reset(new uint8_t[std::max<size_t>(v.size, 1)]);
        uint8_t* const bytes = s.bytes.get();
        for (size_t i = 0; i < v.size; ++i) bytes[i] = static_cast<uint8_t>(values[i]);
        constexpr size_t kGroup = 32;
        for (size_t i = 0; i < v.size; i += kGroup) {
            const size_t end = std::min(v.size, i + kGroup);
            uint16_t any = 0;
            for (size_t j = i; j < end; ++j) any |= values[j];
            if (any < 256) continue;
            for (size_t j = i; j < end; ++j) {
                if (values[j] >= 256) s.unknown.emplace_back(static_cast<uint32_t>(j), static_cast<uint16_t>(values[j] - 256));
            }
        }
        s.size = v.size;
        return true;
    }

    // One block's codes into the values, as inflate_codes decodes them.
    bool decode_codes(BitReader& br, AheadStretch& s, AheadValues& v, const HuffmanTable& litlen,
                      const HuffmanTable& dist) {
        constexpr size_t kMatchRoom = 258;
        for (;;) {
            if (!room(s, v, kMatchRoom)) return false;
            uint16_t* const d = v.data.get();
            size_t n = v.size;
            const size_t last = v.capacity - kMatchRoom;
            const uint16_t* const lit_fast = litlen.fast;
            const uint32_t lit_mask = litlen.fast_mask;
            while (n <= last) {
                if (br.count < 32) br.refill();
                // Table codes are at most 10 bits: two literals fit in the bits a refill leaves.
                uint16_t entry = lit_fast[br.buf & lit_mask];
                int sym;
                if (entry != 0) {
                    if ((entry & 15u) > br.count) return false;
                    br.drop(entry & 15u);
                    sym = entry >> 4;
                    if (sym < 256) {
                        d[n++] = static_cast<uint16_t>(sym);
                        entry = lit_fast[br.buf & lit_mask];
                        if (entry != 0 && (entry >> 4) < 256 && (entry & 15u) <= br.count) {
                            br.drop(entry & 15u);
                            d[n++] = static_cast<uint16_t>(entry >> 4);
                        }
                        continue;
                    }
                } else {
                    sym = decode_symbol(litlen, br, true);
                    if (sym < 0) return false;
                    if (sym < 256) {
                        d[n++] = static_cast<uint16_t>(sym);
                        continue;
                    }
                }
                if (sym == 256) {
                    v.size = n;
                    return true;
                }
                size_t length = 0, distance = 0;
                if (!read_match(br, sym, dist, true, length, distance)) return false;
                const size_t end = n + length;
                if (n >= distance) {
                    const uint16_t* from = d + n - distance;
                    if (distance >= length) {
                        std::memcpy(d + n, from, length * sizeof(uint16_t));
                    } else {
                        for (uint16_t* to = d + n; to < d + end;) *to++ = *from++;
                    }
                    n = end;
                } else {
                    for (; n < end; ++n)
                        d[n] = n >= distance ? d[n - distance]
                                             : static_cast<uint16_t>(256 + kUnknownWindow + n - distance);
                }
            }
            v.size = n;
        }
    }

    // Writes a finished stretch's bytes after what `out` holds; false, with nothing counted as
    // written, when there is no room or a copy reaches before the stream's first byte.
    static bool place(const AheadStretch& s, Output& out) {
        const size_t n = s.size;
        if (n > out.capacity - out.written && !out.grow(n)) return false;
        const size_t base = out.written;
        for (const auto& [offset, index] : s.unknown) {
            if (kUnknownWindow - index > base) return false;  // the decoding itself meets this copy as a fault
        }
        uint8_t* const dest = out.dest + base;
        if (n > 0) std::memcpy(dest, s.bytes.get(), n);
        for (const auto& [offset, index] : s.unknown) dest[offset] = *(dest - (kUnknownWindow - index));
        out.written = base + n;
        return true;
    }

    const uint8_t* const src_;
    const size_t len_;
    const size_t max_output_;
    const size_t stretch_bits_;
    std::vector<AheadStretch> stretches_;
    std::atomic<size_t> next_claim_{0};
    std::atomic<size_t> caller_bit_{0};
    std::atomic<size_t> budget_used_{0};
    size_t next_follow_ = 0;  // the calling thread's own
};

// The decoder behind mz_uncompress and inflate_with_retry; out.written always receives the count
// of bytes written, also when decoding stops at a data error. With `ahead`, stretches decoded
// ahead are taken where the decoding reaches their start.
int inflate_into(Output& out, const unsigned char* source, uint64_t source_len, InflateAhead* ahead = nullptr) {
    const size_t start = deflate_start(source, source_len);
    if (start == SIZE_MAX) return kInflateDataError;
    BitReader br{source + start, static_cast<size_t>(source_len) - start};
    for (;;) {
        uint32_t final_block = 0, type = 0;
        int rc = kInflateDataError;
        if (br.take(1, final_block) && br.take(2, type)) {
            if (type == 0) {
                rc = inflate_stored_block(br, out);
            } else if (type == 1) {
                const FixedTables& fixed = fixed_tables();
                rc = inflate_codes(br, out, fixed.litlen, fixed.dist);
            } else if (type == 2) {
                rc = inflate_dynamic_block(br, out);
            }
        }
        if (rc != kInflateOk) return rc;
        if (final_block) return kInflateOk;
        if (ahead && ahead->follow(br, out)) return kInflateOk;
    }
}

// inflate_into with kept threads decoding ahead where the stream is long enough to share and
// threads are free.
int inflate_into_sharing(Output& out, const unsigned char* source, uint64_t source_len, size_t max_output) {
    const size_t stretch = g_ahead_stretch_bytes.load(std::memory_order_relaxed);
    const size_t start = deflate_start(source, source_len);
    // On one core a helper would only take turns with the calling thread.
    const bool in_turn = g_ahead_in_turn.load(std::memory_order_relaxed);
    if (start == SIZE_MAX || stretch == 0 || source_len - start < 4 * stretch || (usable_cores() < 2 && !in_turn))
        return inflate_into(out, source, source_len);
    const size_t len = static_cast<size_t>(source_len - start);
    const int helpers = static_cast<int>(std::min<size_t>(len / stretch, kept_worker_limit()));
    if (helpers == 0 && !in_turn) return inflate_into(out, source, source_len);
    InflateAhead ahead(source + start, len, max_output, stretch);
    if (in_turn) {
        ahead.help();
        return inflate_into(out, source, source_len, &ahead);
    }
    const std::thread::id caller = std::this_thread::get_id();
    int rc = kInflateDataError;
    run_on_kept_workers(helpers, [&] {
        if (std::this_thread::get_id() != caller) {
            ahead.help();
            return;
        }
        struct Finish {
            InflateAhead& a;
            ~Finish() { a.finish(); }
        } finish{ahead};
        rc = inflate_into(out, source, source_len, &ahead);
    });
    return rc;
}

}  // namespace

void set_inflate_ahead_stretch_bytes(size_t bytes, bool in_turn) {
    g_ahead_stretch_bytes.store(bytes);
    g_ahead_in_turn.store(in_turn);
}

size_t inflate_ahead_stretches_taken() { return g_ahead_taken.load(); }

extern "C" int mz_uncompress(unsigned char* dest, uint64_t* dest_len, const unsigned char* source,
                             uint64_t source_len) {
    if (dest == nullptr || dest_len == nullptr || source == nullptr) return kInflateParamError;
    Output out{dest, static_cast<size_t>(*dest_len)};
    const int rc = inflate_into(out, source, source_len);
    if (rc == kInflateOk) *dest_len = out.written;
    return rc;
}

std::vector<uint8_t> inflate_with_retry(const std::vector<uint8_t>& input, size_t offset, size_t max_output,
                                        bool* too_large, bool keep_partial, InflateLoop loop) {
    if (too_large) *too_large = false;
    if (offset >= input.size()) return {};
    if (max_output == 0) {
        if (too_large) *too_large = true;
        return {};
    }
    size_t capacity = input.size() <= SIZE_MAX / 4 ? std::max<size_t>(input.size() * 4, 1024) : SIZE_MAX;
    capacity = std::min(capacity, max_output);
    std::vector<uint8_t> result;
    result.reserve(capacity);
    Output out{result.data(), 0};
    out.growable = &result;
    out.max_capacity = max_output;
    out.fast_loop = loop == InflateLoop::fast;
    const int rc = out.fast_loop ? inflate_into_sharing(out, input.data() + offset, input.size() - offset, max_output)
                                 : inflate_into(out, input.data() + offset, input.size() - offset);
    if (rc == kInflateOk || (rc == kInflateDataError && keep_partial && out.written > 0)) {
        // One byte to spare: page content joins its streams with a line end after each, and the
        // joined content starts out as the first stream's own bytes.
        result.resize(out.written);
        // A small output well under its guess is copied to a block of its size, as decoded
        // streams may be kept for the document's life; a large one keeps its block, whose pages
        // past the output and its last piece of room were never written.
        if (result.capacity() - out.written > out.written / 4 && out.written < kRoomPieceMax) {
            std::vector<uint8_t> fitted;
            fitted.reserve(out.written + 1);
            fitted.assign(result.begin(), result.end());
            return fitted;
        }
        result.reserve(out.written + 1);
        return result;
    }
    // Room runs out only once the buffer has grown to max_output.
    if (rc == kInflateBufError && too_large) *too_large = true;
    return {};
}

std::vector<uint8_t> CorInflate::decompress(const std::vector<uint8_t>& input) {
    return decompress(input, kMaxDecodedStreamBytes);
}

std::vector<uint8_t> CorInflate::decompress(const std::vector<uint8_t>& input, size_t max_output) {
    Outcome outcome;
    return decompress(input, max_output, outcome);
}

std::vector<uint8_t> CorInflate::decompress(const std::vector<uint8_t>& input, size_t max_output, Outcome& outcome) {
    return decompress(input, max_output, outcome, InflateLoop::fast);
}

std::vector<uint8_t> CorInflate::decompress(const std::vector<uint8_t>& input, size_t max_output, Outcome& outcome,
                                            InflateLoop loop) {
    outcome = Outcome{};
    if (input.empty()) return {};
    bool too_large = false;
    if (has_zlib_header(input.data(), input.size()) && !(input[1] & 0x20u)) {
        // Behind a valid zlib header the data are compressed for sure: a stream damaged or cut
        // short part way gives what it decoded up to the damage, as streaming readers do, rather
        // than its compressed bytes.
        std::vector<uint8_t> out = inflate_with_retry(input, 2, max_output, &too_large, true, loop);
        if (!out.empty()) {
            outcome.inflated = true;
            return out;
        }
        if (too_large) {
            outcome.too_large = true;
            return {};
        }
    }
    std::vector<uint8_t> out = inflate_with_retry(input, 0, max_output, &too_large, false, loop);
    outcome.too_large = too_large;
    if (!out.empty()) {
        outcome.inflated = true;
        return out;
    }
    if (too_large) return {};
    if (input.size() > max_output) {
        outcome.too_large = true;
        return {};
    }
    return input;
}

}  // namespace CorExtract
