#include "document/cor_inflate.h"

#include <algorithm>
#include <cstring>
#include <memory>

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

// Where the inflated bytes go: a fixed buffer, or a heap block that grows while the data need more
// room. Growth follows the sizes a caller retrying with a buffer twice as large would try, up to
// max_capacity, and the data decoded so far stay; decoding never starts over. The heap block is
// left uninitialised: only bytes written are ever read, and zero-filling a guess several times the
// size of the output cost more than decoding into it.
struct Output {
    uint8_t* dest;
    size_t capacity;
    size_t written = 0;
    std::unique_ptr<uint8_t[]>* growable = nullptr;  // owns dest when set
    size_t max_capacity = 0;
    // false: every symbol through the careful step and the canonical walk (the reference decoding)
    bool fast_loop = true;

    // Makes room for `needed` more bytes; false when the buffer cannot grow that far.
    bool grow(size_t needed) {
        if (!growable) return false;
        size_t c = capacity;
        while (c - written < needed) {
            if (c >= max_capacity) return false;
            c = c <= max_capacity / 2 ? c * 2 : max_capacity;
        }
        std::unique_ptr<uint8_t[]> larger(new uint8_t[c]);
        if (written > 0) std::memcpy(larger.get(), dest, written);
        *growable = std::move(larger);
        dest = growable->get();
        capacity = c;
        return true;
    }
};

int inflate_stored_block(BitReader& br, Output& out) {
    // Back to the byte boundary, then hand the bytes still buffered back to the source.
    br.drop(br.count & 7u);
    br.pos -= br.count >> 3;
    br.buf = 0;
    br.count = 0;
    if (br.len - br.pos < 4) return kInflateDataError;
    const uint8_t* p = br.src + br.pos;
    const uint32_t len = p[0] | (p[1] << 8);
    const uint32_t nlen = p[2] | (p[3] << 8);
    if ((len ^ nlen) != 0xFFFFu) return kInflateDataError;
    br.pos += 4;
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
        if (sym > 285) return stop(kInflateDataError);
        uint32_t extra = 0;
        if (!br.take(kLengthExtra[sym - 257], extra)) return stop(kInflateDataError);
        const size_t length = kLengthBase[sym - 257] + extra;
        const int dsym = decode_symbol(dist, br, out.fast_loop);
        if (dsym < 0 || dsym > 29) return stop(kInflateDataError);
        if (!br.take(kDistExtra[dsym], extra)) return stop(kInflateDataError);
        const size_t distance = kDistBase[dsym] + extra;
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

int inflate_dynamic_block(BitReader& br, Output& out) {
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
    HuffmanTable code_lengths;
    build_table(code_lengths, lengths, 19);

    const int total = nlit + ndist;
    int i = 0;
    while (i < total) {
        const int sym = decode_symbol(code_lengths, br, out.fast_loop);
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

    HuffmanTable litlen;
    HuffmanTable dist;
    if (!build_table(litlen, lengths, nlit) || !build_table(dist, lengths + nlit, ndist)) return kInflateDataError;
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

// The decoder behind mz_uncompress and inflate_with_retry; out.written always receives the count
// of bytes written, also when decoding stops at a data error.
int inflate_into(Output& out, const unsigned char* source, uint64_t source_len) {
    size_t start = 0;
    if (has_zlib_header(source, source_len)) {
        if (source[1] & 0x20u) return kInflateDataError;  // preset dictionary: not available here
        start = 2;
    }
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
    }
}

}  // namespace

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
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
    Output out{buffer.get(), capacity};
    out.growable = &buffer;
    out.max_capacity = max_output;
    out.fast_loop = loop == InflateLoop::fast;
    const int rc = inflate_into(out, input.data() + offset, input.size() - offset);
    if (rc == kInflateOk || (rc == kInflateDataError && keep_partial && out.written > 0)) {
        // One byte to spare: page content joins its streams with a line end after each, and the
        // joined content starts out as the first stream's own bytes.
        std::vector<uint8_t> result;
        result.reserve(out.written + 1);
        result.assign(out.dest, out.dest + out.written);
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
