#include "layout/zlib_level1.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <list>
#include <memory>
#include <new>

#include <zlib.h>

#include "document/kept_workers.h"
#include "document/worker_placement.h"

namespace CorExtract {

namespace {

// zlib's constants for level 1 with its default window and memory level.
constexpr uint32_t kWindow = 32768, kWindowMask = kWindow - 1;
constexpr uint32_t kMinMatch = 3, kMaxMatch = 258;
constexpr uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;
constexpr uint32_t kMaxDist = kWindow - kMinLookahead;  // farthest match
constexpr uint32_t kHashSize = 1u << 15, kHashMask = kHashSize - 1;
constexpr unsigned kMaxChain = 4, kNiceMatch = 8, kMaxInsert = 4;
constexpr size_t kBlockSymbols = 16383;  // a block is coded when its symbol buffer is full

// A parse: one value a symbol, a literal byte (below 256) or a match, its distance times 256
// plus its length less 3.
inline uint32_t symbol_length(uint32_t sym) { return sym < 256 ? 1 : (sym & 255) + kMinMatch; }

// Where zlib's window of 64 KiB starts when the parse stands at symbol start `s` of `size` bytes:
// it slides by 32 KiB at the first symbol start more than kWindow + kMaxDist past its start
// (fewer than kMinLookahead bytes left in it), or, once it holds the input's last byte, at that
// distance already.
uint64_t window_base(uint64_t s, uint64_t size) {
    constexpr uint64_t first = kWindow + kMaxDist;
    if (s < first) return 0;
    const uint64_t j = (s - first) / kWindow;
    const uint64_t slide_j = kWindow * j + first + (size < kWindow * j + 2 * kWindow ? 0 : 1);
    return kWindow * (j + (s >= slide_j ? 1 : 0));
}

// zlib's parse at level 1 over absolute positions: every position where a symbol starts is
// entered in the hash chains, and the positions inside a match of at most kMaxInsert bytes; a
// position is a candidate while it is at most kMaxDist back (the chain's later links less), the
// first four links of the chain are tried, and a match of kNiceMatch bytes ends the search.
class Parser {
public:
    Parser(const uint8_t* data, uint32_t size) : d_(data), n_(size) {
        head_.reset(new uint32_t[kHashSize]());
        prev_.reset(new uint32_t[kWindow]);
    }

    // Parses from `s`, where a symbol starts, to the first symbol start at or past `until`.
    uint32_t parse(uint32_t s, uint32_t until, std::vector<uint32_t>& out) {
        while (s < until && s < n_) {
            const uint32_t left = n_ - s;
            uint32_t head = 0, length = 0, start = 0;
            if (left >= kMinMatch) head = insert(s);
            if (head != 0 && s - head <= kMaxDist &&
                !(s - head == kMaxDist && head == window_base(s, n_)))  // zlib's empty link there
                length = longest_match(s, head, start);
            if (length >= kMinMatch) {
                out.push_back(((s - start) << 8) | (length - kMinMatch));
                if (length <= kMaxInsert && left - length >= kMinMatch)
                    for (uint32_t p = s + 1; p < s + length; ++p) insert(p);
                s += length;
            } else {
                out.push_back(d_[s]);
                ++s;
            }
        }
        return s;
    }

    // Enters in the chains what parse enters for `count` symbols from `s`, those that start at
    // or past `from`.
    void replay(const uint32_t* syms, size_t count, uint32_t s, uint32_t from) {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t length = symbol_length(syms[i]);
            if (s < from) {
                s += length;
                continue;
            }
            if (n_ - s >= kMinMatch) insert(s);
            if (syms[i] >= 256 && length <= kMaxInsert && n_ - s - length >= kMinMatch)
                for (uint32_t p = s + 1; p < s + length; ++p) insert(p);
            s += length;
        }
    }

    void clear() { std::fill(head_.get(), head_.get() + kHashSize, 0u); }

private:
    uint32_t insert(uint32_t p) {
        const uint32_t h = ((uint32_t{d_[p]} << 10) ^ (uint32_t{d_[p + 1]} << 5) ^ d_[p + 2]) & kHashMask;
        const uint32_t old = head_[h];
        prev_[p & kWindowMask] = old;
        head_[h] = p;
        return old;
    }

    // The length of zlib's longest match at `s` from the chain starting at `cur`, its position in
    // `start`; at most the bytes left. Bytes at index 2 are equal where 0 and 1 are, the hash says.
    // zlib compares on past the input's last byte, into what its window holds there, but a
    // candidate that matches every byte left ends the search (its nice length is then the bytes
    // left), and its length is cut to them, so those bytes change nothing and are not read here.
    uint32_t longest_match(uint32_t s, uint32_t cur, uint32_t& start) const {
        const uint32_t left = n_ - s;
        const uint32_t nice = std::min(kNiceMatch, left);
        uint32_t best = kMinMatch - 1;
        unsigned chain = kMaxChain;
        const bool near_end = left <= kMaxMatch;
        do {
            const uint8_t *a = d_ + s, *b = d_ + cur;
            uint32_t length = 0;
            if (b[best] == a[best] && b[best - 1] == a[best - 1] && b[0] == a[0] && b[1] == a[1]) {
                if (!near_end) {
                    length = common_from_3(a, b);
                } else {
                    length = 3;
                    while (length < left && a[length] == b[length]) ++length;
                }
            }
            if (length > best) {
                start = cur;
                best = length;
                if (length >= nice) break;
            }
            cur = prev_[cur & kWindowMask];
        } while (cur != 0 && s - cur < kMaxDist && --chain != 0);
        return std::min(best, left);
    }

    static uint32_t common_from_3(const uint8_t* a, const uint8_t* b) {
        for (uint32_t i = 3; i < kMaxMatch; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (const uint64_t diff = x ^ y) return std::min(kMaxMatch, i + (__builtin_ctzll(diff) >> 3));
        }
        return kMaxMatch;
    }

    const uint8_t* d_;
    uint32_t n_;
    std::unique_ptr<uint32_t[]> head_, prev_;
};

// ---- Huffman codes as zlib builds them ----

constexpr int kLiterals = 256, kLengthCodes = 29, kLitCodes = kLiterals + 1 + kLengthCodes, kDistCodes = 30,
              kBitLengthCodes = 19, kMaxBits = 15, kMaxBitLengthBits = 7, kHeapSize = 2 * kLitCodes + 1,
              kEndBlock = 256;
constexpr int kExtraLengthBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kExtraDistBits[kDistCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int kExtraBitLengthBits[kBitLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr uint8_t kBitLengthOrder[kBitLengthCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

uint32_t reverse_bits(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return r;
}

// Codes from lengths, the shorter first and in symbol order within a length.
void assign_codes(uint16_t* code, const uint16_t* length, int max_code, const uint16_t* count) {
    uint16_t next[kMaxBits + 1];
    uint32_t c = 0;
    for (int bits = 1; bits <= kMaxBits; ++bits) next[bits] = static_cast<uint16_t>(c = (c + count[bits - 1]) << 1);
    for (int n = 0; n <= max_code; ++n)
        if (length[n]) code[n] = static_cast<uint16_t>(reverse_bits(next[length[n]]++, length[n]));
}

struct Tables {
    uint8_t length_code[256];  // match length less 3 to length code
    uint8_t dist_code[512];    // distance less 1 to code: below 256 directly, else by its top bits
    int base_length[kLengthCodes];
    int base_dist[kDistCodes];
    uint16_t fixed_lit_code[kLitCodes + 2], fixed_lit_len[kLitCodes + 2];
    uint16_t fixed_dist_code[kDistCodes], fixed_dist_len[kDistCodes];

    Tables() {
        int length = 0, code = 0;
        for (; code < kLengthCodes - 1; ++code) {
            base_length[code] = length;
            for (int n = 0; n < (1 << kExtraLengthBits[code]); ++n) length_code[length++] = static_cast<uint8_t>(code);
        }
        length_code[255] = static_cast<uint8_t>(code);  // length 258 as its own code
        base_length[code] = 0;  // unused: code 28 carries no extra bits
        int dist = 0;
        for (code = 0; code < 16; ++code) {
            base_dist[code] = dist;
            for (int n = 0; n < (1 << kExtraDistBits[code]); ++n) dist_code[dist++] = static_cast<uint8_t>(code);
        }
        dist >>= 7;
        for (; code < kDistCodes; ++code) {
            base_dist[code] = dist << 7;
            for (int n = 0; n < (1 << (kExtraDistBits[code] - 7)); ++n) dist_code[256 + dist++] = static_cast<uint8_t>(code);
        }
        uint16_t count[kMaxBits + 1] = {};
        for (int n = 0; n < kLitCodes + 2; ++n) {
            fixed_lit_len[n] = n <= 143 ? 8 : n <= 255 ? 9 : n <= 279 ? 7 : 8;
            ++count[fixed_lit_len[n]];
        }
        assign_codes(fixed_lit_code, fixed_lit_len, kLitCodes + 1, count);
        for (int n = 0; n < kDistCodes; ++n) {
            fixed_dist_len[n] = 5;
            fixed_dist_code[n] = static_cast<uint16_t>(reverse_bits(static_cast<uint32_t>(n), 5));
        }
    }

    int distance_code(uint32_t dist_less_1) const {
        return dist_less_1 < 256 ? dist_code[dist_less_1] : dist_code[256 + (dist_less_1 >> 7)];
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// One tree's frequencies, and after build, its lengths and codes.
struct Tree {
    uint32_t freq[kHeapSize] = {};
    uint16_t dad[kHeapSize] = {}, len[kHeapSize] = {}, code[kHeapSize] = {};
    int max_code = -1;
};

struct TreeKind {
    const uint16_t* fixed_len;  // or null
    const int* extra;
    int extra_base, elems, max_length;
};

// Builds the tree as zlib does: a heap ordered by frequency and then depth, the two least
// frequent joined each time, lengths over the maximum cut back the way zlib cuts them; adds the
// coded size of the symbols to `opt_len` and, with fixed codes, to `fixed_len`. Both wrap as
// zlib's unsigned longs do.
void build_tree(Tree& t, const TreeKind& kind, uint64_t& opt_len, uint64_t& fixed_len) {
    int heap[kHeapSize];
    uint8_t depth[kHeapSize];
    uint16_t count[kMaxBits + 1] = {};
    int heap_len = 0, heap_max = kHeapSize, max_code = -1;
    for (int n = 0; n < kind.elems; ++n) {
        if (t.freq[n] != 0) {
            heap[++heap_len] = max_code = n;
            depth[n] = 0;
        } else {
            t.len[n] = 0;
        }
    }
    while (heap_len < 2) {  // at least two codes, so that each takes a bit
        const int node = heap[++heap_len] = max_code < 2 ? ++max_code : 0;
        t.freq[node] = 1;
        depth[node] = 0;
        --opt_len;
        if (kind.fixed_len) fixed_len -= kind.fixed_len[node];
    }
    t.max_code = max_code;
    auto smaller = [&](int a, int b) { return t.freq[a] < t.freq[b] || (t.freq[a] == t.freq[b] && depth[a] <= depth[b]); };
    auto down = [&](int k) {
        const int v = heap[k];
        for (int j = k << 1; j <= heap_len; j <<= 1) {
            if (j < heap_len && smaller(heap[j + 1], heap[j])) ++j;
            if (smaller(v, heap[j])) break;
            heap[k] = heap[j];
            k = j;
        }
        heap[k] = v;
    };
    for (int n = heap_len / 2; n >= 1; --n) down(n);
    int node = kind.elems;
    do {
        const int n = heap[1];
        heap[1] = heap[heap_len--];
        down(1);
        const int m = heap[1];
        heap[--heap_max] = n;
        heap[--heap_max] = m;
        t.freq[node] = t.freq[n] + t.freq[m];
        depth[node] = static_cast<uint8_t>(std::max(depth[n], depth[m]) + 1);
        t.dad[n] = t.dad[m] = static_cast<uint16_t>(node);
        heap[1] = node++;
        down(1);
    } while (heap_len >= 2);
    heap[--heap_max] = heap[1];

    // Lengths from the root down, in the order the nodes left the heap.
    int overflow = 0;
    t.len[heap[heap_max]] = 0;
    int h = heap_max + 1;
    for (; h < kHeapSize; ++h) {
        const int n = heap[h];
        int bits = t.len[t.dad[n]] + 1;
        if (bits > kind.max_length) bits = kind.max_length, ++overflow;
        t.len[n] = static_cast<uint16_t>(bits);
        if (n > max_code) continue;  // not a leaf
        ++count[bits];
        const int xbits = n >= kind.extra_base ? kind.extra[n - kind.extra_base] : 0;
        opt_len += uint64_t{t.freq[n]} * static_cast<unsigned>(bits + xbits);
        if (kind.fixed_len) fixed_len += uint64_t{t.freq[n]} * static_cast<unsigned>(kind.fixed_len[n] + xbits);
    }
    if (overflow != 0) {
        do {
            int bits = kind.max_length - 1;
            while (count[bits] == 0) --bits;
            --count[bits];
            count[bits + 1] = static_cast<uint16_t>(count[bits + 1] + 2);
            --count[kind.max_length];
            overflow -= 2;
        } while (overflow > 0);
        for (int bits = kind.max_length; bits != 0; --bits) {
            for (int k = count[bits]; k != 0;) {
                const int m = heap[--h];
                if (m > max_code) continue;
                if (t.len[m] != bits) {
                    opt_len += (static_cast<uint64_t>(bits) - t.len[m]) * t.freq[m];
                    t.len[m] = static_cast<uint16_t>(bits);
                }
                --k;
            }
        }
    }
    assign_codes(t.code, t.len, max_code, count);
}

// Bits written into the stream from bit `bit` on, the first in the lowest place, as deflate
// writes them. The byte the first bit falls in is kept aside when an earlier part of the stream
// also has bits in it, for the thread that writes that part may be writing it at the same time.
class BitWriter {
public:
    BitWriter(uint8_t* out, uint64_t bit) : out_(out), at_(bit / 8), first_(bit / 8), fill_(bit % 8) {
        shared_ = fill_ != 0;
    }
    // `value` has no bits at or past `length`, which is at most 32.
    __attribute__((always_inline)) void put(uint64_t value, unsigned length) {
        acc_ |= value << fill_;
        fill_ += length;
        if (fill_ >= 32) {
            if (std::endian::native == std::endian::little && at_ != first_) {
                const uint32_t low = static_cast<uint32_t>(acc_);
                std::memcpy(out_ + at_, &low, 4);
                at_ += 4;
            } else {
                for (int i = 0; i < 4; ++i) write(static_cast<uint8_t>(acc_ >> (8 * i)));
            }
            acc_ >>= 32;
            fill_ -= 32;
        }
    }
    void align() {
        if (fill_ % 8) put(0, 8 - fill_ % 8);
    }
    // Writes what is left, the last byte padded by zeros; returns the byte kept aside, if any.
    uint8_t finish() {
        for (; fill_ > 0; fill_ = fill_ >= 8 ? fill_ - 8 : 0, acc_ >>= 8) write(static_cast<uint8_t>(acc_));
        return kept_;
    }

private:
    void write(uint8_t byte) {
        if (shared_ && at_ == first_) kept_ = byte;
        else out_[at_] = byte;
        ++at_;
    }

    uint8_t* out_;
    uint64_t at_, first_;
    uint64_t acc_ = 0;
    unsigned fill_;
    bool shared_;
    uint8_t kept_ = 0;
};

// Symbols in pieces that follow one another in the input.
struct Piece {
    const uint32_t* syms;
    size_t count;
    uint32_t pos;  // where its first symbol starts
};

// Walks `count` symbols from symbol `first` of the pieces.
template <typename F>
void for_each_symbol(const std::vector<Piece>& pieces, const std::vector<size_t>& piece_first, size_t first,
                     size_t count, F&& f) {
    size_t p = static_cast<size_t>(std::upper_bound(piece_first.begin(), piece_first.end(), first) -
                                   piece_first.begin()) - 1;
    size_t i = first - piece_first[p];
    while (count > 0) {
        const size_t take = std::min(count, pieces[p].count - i);
        for (size_t k = 0; k < take; ++k) f(pieces[p].syms[i + k]);
        count -= take;
        ++p;
        i = 0;
    }
}

// One block of the stream: its symbols, its codes, and where its bits go.
struct Block {
    size_t first = 0, count = 0;
    uint64_t bytes = 0;        // input bytes it covers
    uint32_t last_length = 0;  // of its last symbol
    bool last = false;
    bool fixed = false;        // fixed codes, else dynamic
    bool stored = false;
    int max_blindex = 0;
    uint64_t coded_bits = 0;   // with the codes chosen, its header's three bits less
    // Its dynamic codes: lengths and codes of the literal and length, distance and bit length
    // alphabets, each with room for the guard walk_lengths reads past the last code.
    struct Codes {
        uint16_t lit_len[kLitCodes + 1], lit_code[kLitCodes + 1];
        uint16_t dist_len[kDistCodes + 1], dist_code[kDistCodes + 1];
        uint16_t bl_len[kBitLengthCodes], bl_code[kBitLengthCodes];
        int lit_max, dist_max;
    };
    std::unique_ptr<Codes> codes;
    uint64_t input_pos = 0, bit = 0;  // where its input starts, and where its bits start
    uint8_t kept = 0;                 // its first byte, where shared with the block before
};

// A tree's lengths as deflate sends them, the way zlib runs them together: each code of the
// bit length alphabet to `emit` with its extra bits. Reads the guard len[max_code + 1].
template <typename F>
void walk_lengths(const uint16_t* len, int max_code, F&& emit) {
    int prev = -1, next = len[0], count = 0, max_count = 7, min_count = 4;
    if (next == 0) max_count = 138, min_count = 3;
    for (int n = 0; n <= max_code; ++n) {
        const int cur = next;
        next = len[n + 1];
        if (++count < max_count && cur == next) continue;
        if (count < min_count) {
            do emit(cur, 0, 0);
            while (--count != 0);
        } else if (cur != 0) {
            if (cur != prev) {
                emit(cur, 0, 0);
                --count;
            }
            emit(16, count - 3, 2);
        } else if (count <= 10) {
            emit(17, count - 3, 3);
        } else {
            emit(18, count - 11, 7);
        }
        count = 0;
        prev = cur;
        if (next == 0) max_count = 138, min_count = 3;
        else if (cur == next) max_count = 6, min_count = 3;
        else max_count = 7, min_count = 4;
    }
}

// Builds block `b`'s trees and chooses its codes as zlib does, fixed or dynamic, keeping their
// size in bits for the choice of storing the block, which waits for the block's position.
void plan_block(const std::vector<Piece>& pieces, const std::vector<size_t>& piece_first, Block& b) {
    const Tables& tb = tables();
    auto trees = std::make_unique<std::array<Tree, 3>>();
    Tree &lit = (*trees)[0], &dist = (*trees)[1], &bl = (*trees)[2];
    lit.freq[kEndBlock] = 1;
    for_each_symbol(pieces, piece_first, b.first, b.count, [&](uint32_t s) {
        if (s < 256) {
            ++lit.freq[s];
            b.bytes += 1;
            b.last_length = 1;
        } else {
            const uint32_t lc = s & 255;
            ++lit.freq[tb.length_code[lc] + kLiterals + 1];
            ++dist.freq[tb.distance_code((s >> 8) - 1)];
            b.bytes += lc + kMinMatch;
            b.last_length = lc + kMinMatch;
        }
    });
    uint64_t opt_len = 0, fixed_len = 0;
    build_tree(lit, {tb.fixed_lit_len, kExtraLengthBits, kLiterals + 1, kLitCodes, kMaxBits}, opt_len, fixed_len);
    build_tree(dist, {tb.fixed_dist_len, kExtraDistBits, 0, kDistCodes, kMaxBits}, opt_len, fixed_len);
    lit.len[lit.max_code + 1] = 0xffff;  // guards for walk_lengths
    dist.len[dist.max_code + 1] = 0xffff;
    auto count = [&](int c, int, int) { ++bl.freq[c]; };
    walk_lengths(lit.len, lit.max_code, count);
    walk_lengths(dist.len, dist.max_code, count);
    build_tree(bl, {nullptr, kExtraBitLengthBits, 0, kBitLengthCodes, kMaxBitLengthBits}, opt_len, fixed_len);
    int max_blindex = kBitLengthCodes - 1;
    for (; max_blindex >= 3; --max_blindex)
        if (bl.len[kBitLengthOrder[max_blindex]] != 0) break;
    opt_len += 3 * static_cast<uint64_t>(max_blindex + 1) + 5 + 5 + 4;
    b.max_blindex = max_blindex;
    // zlib compares whole bytes, the header's bits counted.
    b.fixed = ((fixed_len + 3 + 7) >> 3) <= ((opt_len + 3 + 7) >> 3);
    b.coded_bits = b.fixed ? fixed_len : opt_len;
    if (b.fixed) return;
    b.codes = std::make_unique<Block::Codes>();
    Block::Codes& c = *b.codes;
    std::copy_n(lit.len, kLitCodes + 1, c.lit_len);
    std::copy_n(lit.code, kLitCodes + 1, c.lit_code);
    std::copy_n(dist.len, kDistCodes + 1, c.dist_len);
    std::copy_n(dist.code, kDistCodes + 1, c.dist_code);
    std::copy_n(bl.len, kBitLengthCodes, c.bl_len);
    std::copy_n(bl.code, kBitLengthCodes, c.bl_code);
    c.lit_max = lit.max_code;
    c.dist_max = dist.max_code;
}

// zlib's size in bytes of the block with the codes chosen, to compare with storing it.
uint64_t coded_bytes(const Block& b) { return (b.coded_bits + 3 + 7) >> 3; }

// Writes block `b` at its bit.
void write_block(const std::vector<Piece>& pieces, const std::vector<size_t>& piece_first, const uint8_t* input,
                 uint8_t* stream, Block& b) {
    BitWriter out(stream, b.bit);
    if (b.stored) {
        out.put(b.last ? 1 : 0, 3);
        out.align();
        out.put(b.bytes & 0xffff, 16);
        out.put(~b.bytes & 0xffff, 16);
        for (uint64_t i = 0; i < b.bytes; ++i) out.put(input[b.input_pos + i], 8);
        b.kept = out.finish();
        return;
    }
    const Tables& tb = tables();
    const Block::Codes* c = b.codes.get();
    const uint16_t *lit_code = b.fixed ? tb.fixed_lit_code : c->lit_code, *lit_len = b.fixed ? tb.fixed_lit_len : c->lit_len;
    const uint16_t *dist_code = b.fixed ? tb.fixed_dist_code : c->dist_code,
                   *dist_len = b.fixed ? tb.fixed_dist_len : c->dist_len;
    out.put((b.fixed ? 2u : 4u) + (b.last ? 1u : 0u), 3);
    if (!b.fixed) {
        out.put(static_cast<unsigned>(c->lit_max + 1 - 257), 5);
        out.put(static_cast<unsigned>(c->dist_max), 5);
        out.put(static_cast<unsigned>(b.max_blindex + 1 - 4), 4);
        for (int rank = 0; rank <= b.max_blindex; ++rank) out.put(c->bl_len[kBitLengthOrder[rank]], 3);
        auto send = [&](int code, int extra, int extra_bits) {
            out.put(c->bl_code[code], c->bl_len[code]);
            if (extra_bits) out.put(static_cast<unsigned>(extra), static_cast<unsigned>(extra_bits));
        };
        walk_lengths(c->lit_len, c->lit_max, send);
        walk_lengths(c->dist_len, c->dist_max, send);
    }
    for_each_symbol(pieces, piece_first, b.first, b.count, [&](uint32_t s) {
        if (s < 256) {
            out.put(lit_code[s], lit_len[s]);
            return;
        }
        const uint32_t lc = s & 255, d = (s >> 8) - 1;
        int code = tb.length_code[lc];
        out.put(lit_code[code + kLiterals + 1], lit_len[code + kLiterals + 1]);
        if (kExtraLengthBits[code]) out.put(lc - static_cast<uint32_t>(tb.base_length[code]), kExtraLengthBits[code]);
        code = tb.distance_code(d);
        out.put(dist_code[code], dist_len[code]);
        if (kExtraDistBits[code]) out.put(d - static_cast<uint32_t>(tb.base_dist[code]), kExtraDistBits[code]);
    });
    out.put(lit_code[kEndBlock], lit_len[kEndBlock]);
    if (b.last) out.align();
    b.kept = out.finish();
}

std::atomic<size_t> g_min_bytes{size_t{512} << 10};
std::atomic<size_t> g_stretch_bytes{0};  // zero: by the input's size
std::atomic<bool> g_in_turn{false};
std::atomic<size_t> g_lead_in_bytes{0};  // zero: by the stretch
std::atomic<size_t> g_joined{0}, g_parsed_again{0};

constexpr uint32_t kJoin = kWindow;  // equal choices over this many bytes join two parses
constexpr size_t kAutoStretch = size_t{256} << 10;
constexpr size_t kMaxSharedBytes = size_t{64} << 20;
// How far before its stretch a run's parse starts: half the stretch, within these bounds. On
// page images a parse started with empty chains came to make zlib's choices after 40 KiB to
// 400 KiB, most often within 100 KiB; where it has not by the stretch's start, the calling
// thread parses on from the true state until it has.
constexpr uint32_t kMinLeadIn = 128 << 10, kMaxLeadIn = 256 << 10;

// One thread's parse of consecutive stretches, from `from` (a lead-in before its first stretch,
// or the input's start) to `end`, where the parse of the last stretch ended.
struct Run {
    uint32_t from = 0, end = 0;
    size_t next_stretch = 0;
    std::vector<uint32_t> syms;
};

// Compares a run's parse with the true parse, from the run's start on, as far as the true parse
// reaches: where both have made the same choices over kJoin bytes, their hash chains hold the
// same positions over the whole window, and the run's parse goes on as the true one.
class Joiner {
public:
    enum State { Joined, NeedsTruth, RunEnded };

    Joiner(const std::vector<Piece>& pieces, uint32_t end, const Run& r) : run_(r), ph_(r.from) {
        piece_ = pieces.size() - 1;
        index_ = pieces[piece_].count;
        pt_ = end;
        for (;;) {  // back to the true parse's first symbol at or past the run's start
            if (index_ == 0) {
                if (piece_ == 0 || pieces[piece_].pos <= r.from) break;
                index_ = pieces[--piece_].count;
                continue;
            }
            const uint32_t length = symbol_length(pieces[piece_].syms[index_ - 1]);
            if (pt_ - length < r.from) break;
            pt_ -= length;
            --index_;
        }
    }

    // Compares on up to `end`, where the true parse stops for now.
    State advance(const std::vector<Piece>& pieces, uint32_t end) {
        for (;;) {
            if (pt_ == ph_ && agreeing_ && pt_ - agree_ >= kJoin) return Joined;
            if (k_ >= run_.syms.size()) return RunEnded;
            if (pt_ >= end) return NeedsTruth;
            if (pt_ <= ph_) {
                while (index_ == pieces[piece_].count) ++piece_, index_ = 0;
                const uint32_t t = pieces[piece_].syms[index_++];
                const bool same = pt_ == ph_ && t == run_.syms[k_];
                if (same && !agreeing_) agree_ = pt_;
                agreeing_ = same;
                if (pt_ == ph_) ph_ += symbol_length(run_.syms[k_++]);
                pt_ += symbol_length(t);
            } else {
                agreeing_ = false;
                ph_ += symbol_length(run_.syms[k_++]);
            }
        }
    }

    // Ends the true parse where the run joined it.
    void cut(std::vector<Piece>& pieces) const {
        pieces.resize(piece_ + 1);
        pieces[piece_].count = index_;
    }
    size_t run_index() const { return k_; }
    uint32_t pos() const { return pt_; }

private:
    const Run& run_;
    size_t piece_ = 0, index_ = 0, k_ = 0;
    uint32_t pt_ = 0, ph_ = 0, agree_ = 0;
    bool agreeing_ = false;
};

class SharedDeflate {
public:
    SharedDeflate(const uint8_t* data, uint32_t size, size_t stretch, bool in_turn)
        : d_(data), n_(size), stretch_(stretch), count_((size + stretch - 1) / stretch),
          lead_in_(static_cast<uint32_t>(g_lead_in_bytes.load(std::memory_order_relaxed)
                                             ? g_lead_in_bytes.load(std::memory_order_relaxed)
                                             : std::clamp<size_t>(stretch / 2, kMinLeadIn, kMaxLeadIn))),
          in_turn_(in_turn),
          runs_(count_), adler_(count_) {}

    size_t stretches() const { return count_; }

    // Parses stretches until none is left; a thread that takes the stretch after its last one
    // goes on with its own parse, otherwise it starts a run with a lead-in.
    void parse_stretches() {
        std::unique_ptr<Parser> parser;
        Run* run = nullptr;
        for (size_t j = next_.fetch_add(1); j < count_; j = next_.fetch_add(1)) {
            adler_[j] = adler32(1L, d_ + start_of(j), start_of(j + 1) - start_of(j));
            if (!run || run->next_stretch != j || in_turn_) {
                if (parser) parser->clear();
                else parser = std::make_unique<Parser>(d_, n_);
                runs_[j] = std::make_unique<Run>();
                run = runs_[j].get();
                run->from = run->end = j == 0 ? 0 : start_of(j) - std::min(start_of(j), lead_in_);
                run->syms.reserve((start_of(j + 1) - run->from) / 2);
            }
            run->end = parser->parse(run->end, start_of(j + 1), run->syms);
            run->next_stretch = j + 1;
        }
    }

    // The true parse, in pieces: each run joined where it has made the same choices as the true
    // parse before it; where it has not by the end of the true parse, the true parse goes on from
    // there, parsed again here, until the run joins it or the run's stretches are parsed.
    void join(std::vector<Piece>& pieces) {
        Run& first = *runs_[0];
        pieces.push_back({first.syms.data(), first.syms.size(), 0});
        uint32_t end = first.end;
        for (size_t j = first.next_stretch; j < count_;) {
            const Run& r = *runs_[j];
            Joiner joiner(pieces, end, r);
            Joiner::State state = joiner.advance(pieces, end);
            if (state != Joiner::Joined) {
                g_parsed_again.fetch_add(1, std::memory_order_relaxed);
                Parser parser(d_, n_);
                replay_tail(pieces, end, parser);
                const uint32_t target = start_of(r.next_stretch);
                again_.emplace_back();
                std::vector<uint32_t>& syms = again_.back();
                syms.reserve(target - end + kMaxMatch);  // never moves while pieces point into it
                pieces.push_back({syms.data(), 0, end});
                while (end < target && state != Joiner::Joined) {
                    end = parser.parse(end, std::min(target, end + std::min(target - end, kWindow)), syms);
                    pieces.back().count = syms.size();
                    if (state == Joiner::NeedsTruth) state = joiner.advance(pieces, end);
                }
            }
            if (state == Joiner::Joined) {
                g_joined.fetch_add(1, std::memory_order_relaxed);
                joiner.cut(pieces);
                pieces.push_back({r.syms.data() + joiner.run_index(), r.syms.size() - joiner.run_index(), joiner.pos()});
                end = r.end;
            }
            j = r.next_stretch;
        }
    }

    uLong adler() const {
        uLong a = adler_[0];
        for (size_t j = 1; j < count_; ++j) a = adler32_combine(a, adler_[j], static_cast<z_off_t>(start_of(j + 1) - start_of(j)));
        return a;
    }

private:
    uint32_t start_of(size_t j) const { return j >= count_ ? n_ : static_cast<uint32_t>(j * stretch_); }

    // Enters in `parser` what the true parse has in its chains at `end`: the window before it.
    void replay_tail(const std::vector<Piece>& pieces, uint32_t end, Parser& parser) const {
        const uint32_t from = end - std::min(end, kWindow + kMaxMatch);
        size_t p = pieces.size();
        while (p > 1 && pieces[p - 1].pos > from) --p;
        p = p == 0 ? 0 : p - 1;
        for (; p < pieces.size(); ++p) parser.replay(pieces[p].syms, pieces[p].count, pieces[p].pos, from);
    }

    const uint8_t* d_;
    const uint32_t n_;
    const size_t stretch_, count_;
    const uint32_t lead_in_;
    const bool in_turn_;
    std::vector<std::unique_ptr<Run>> runs_;  // by first stretch
    std::vector<uLong> adler_;
    std::list<std::vector<uint32_t>> again_;
    std::atomic<size_t> next_{0};
};

std::vector<uint8_t> shared_zlib(const uint8_t* data, uint32_t size, size_t stretch, bool in_turn, size_t head,
                                 size_t tail) {
    SharedDeflate shared(data, size, stretch, in_turn);
    const int helpers = in_turn ? 0 : static_cast<int>(std::min<size_t>(shared.stretches() - 1, kept_worker_limit()));
    if (helpers > 0) run_on_kept_workers(helpers, [&] { shared.parse_stretches(); });
    else shared.parse_stretches();
    std::vector<Piece> pieces;
    shared.join(pieces);

    std::vector<size_t> piece_first;
    size_t total = 0;
    for (const Piece& p : pieces) {
        piece_first.push_back(total);
        total += p.count;
    }
    const size_t block_count = total / kBlockSymbols + 1;
    std::vector<Block> blocks(block_count);
    for (size_t b = 0; b < block_count; ++b) {
        blocks[b].first = b * kBlockSymbols;
        blocks[b].count = std::min(kBlockSymbols, total - blocks[b].first);
        blocks[b].last = b + 1 == block_count;
    }
    // Each block's codes, on several threads; then where each block's bits go, and whether zlib
    // stores it, which takes the blocks before it; then the bits, on several threads.
    auto on_blocks = [&](auto&& body) {
        std::atomic<size_t> next{0};
        auto each = [&] {
            for (size_t b = next.fetch_add(1); b < block_count; b = next.fetch_add(1)) body(blocks[b]);
        };
        const int helpers = in_turn ? 0 : static_cast<int>(std::min<size_t>(block_count - 1, kept_worker_limit()));
        if (helpers > 0) run_on_kept_workers(helpers, each);
        else each();
    };
    on_blocks([&](Block& b) { plan_block(pieces, piece_first, b); });
    uint64_t bit = 16, pos = 0;  // after zlib's two header bytes
    for (Block& b : blocks) {
        // zlib stores a block that would take no more room stored, when its bytes are still in
        // the window at the time it is written.
        const uint64_t written_at = b.last ? size : pos + b.bytes - b.last_length;
        b.stored = b.bytes + 4 <= coded_bytes(b) && pos >= window_base(written_at, size);
        b.input_pos = pos;
        b.bit = bit;
        bit += b.stored ? 3 + (8 - (bit + 3) % 8) % 8 + 32 + 8 * b.bytes : 3 + b.coded_bits;
        pos += b.bytes;
    }
    const uint64_t stream_bytes = (bit + 7) / 8;
    std::vector<uint8_t> file;
    file.reserve(head + stream_bytes + 4 + tail);
    file.resize(head + stream_bytes + 4);
    uint8_t* out = file.data() + head;
    out[0] = 0x78;  // zlib's header for a 32 KiB window at the fastest level
    out[1] = 0x01;
    on_blocks([&](Block& b) {
        write_block(pieces, piece_first, data, out, b);
        b.codes.reset();
    });
    for (const Block& b : blocks)
        if (b.bit % 8) out[b.bit / 8] |= b.kept;
    const uLong adler = shared.adler();
    for (int i = 0; i < 4; ++i) out[stream_bytes + i] = static_cast<uint8_t>(adler >> (24 - 8 * i));
    return file;
}

}  // namespace

std::vector<uint8_t> zlib_compress2_fastest(const uint8_t* data, size_t size, size_t head, size_t tail) {
    uLongf packed_size = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> packed;
    packed.reserve(head + packed_size + tail);
    packed.resize(head + packed_size);
    if (compress2(packed.data() + head, &packed_size, data, static_cast<uLong>(size), Z_BEST_SPEED) != Z_OK) return {};
    packed.resize(head + packed_size);
    return packed;
}

std::vector<uint8_t> zlib_level1(const uint8_t* data, size_t size, size_t head, size_t tail) {
    try {
        if (size > static_cast<size_t>(INT_MAX)) return {};
        const bool in_turn = g_in_turn.load(std::memory_order_relaxed);
        // On one core, or with no kept thread, zlib itself is the quicker. The parse is kept whole
        // until the blocks are written, four bytes a symbol and up to a symbol a byte, so the
        // largest inputs go to zlib too, which needs no more than its window.
        if (size == 0 || size < g_min_bytes.load(std::memory_order_relaxed) || size > kMaxSharedBytes ||
            (!in_turn && (usable_cores() < 2 || kept_worker_limit() == 0)))
            return zlib_compress2_fastest(data, size, head, tail);
        size_t stretch = g_stretch_bytes.load(std::memory_order_relaxed);
        if (stretch == 0)
            stretch = std::max(kAutoStretch, size / static_cast<size_t>(kept_worker_limit() + 1));
        return shared_zlib(data, static_cast<uint32_t>(size), std::max<size_t>(stretch, 2 * kMaxMatch), in_turn, head,
                           tail);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void set_zlib_level1_sharing(size_t min_bytes, size_t stretch_bytes, size_t lead_in_bytes, bool in_turn) {
    const bool set = min_bytes != 0;
    g_min_bytes.store(set ? min_bytes : size_t{512} << 10);
    g_stretch_bytes.store(set ? stretch_bytes : 0);
    g_lead_in_bytes.store(set ? std::min<size_t>(lead_in_bytes, UINT32_MAX) : 0);
    g_in_turn.store(set && in_turn);
}

ZlibLevel1Joins zlib_level1_joins() { return {g_joined.load(), g_parsed_again.load()}; }

}  // namespace CorExtract
