#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "document/cor_inflate.h"
#include "document/stream_decoder.h"
#include "document/worker_placement.h"
#include "tests/cpp/document/filters_test_support.h"

using namespace CorExtract;
using namespace filters_test;

namespace {

// sample_data(kind, size) deflated at a level and strategy.
struct SampleStream {
    const char* kind;
    size_t size;
    int level;
    int strategy;
};

// Calls mz_uncompress with the given capacity; returns the code and the output actually written.
std::pair<int, std::vector<uint8_t>> uncompress(const std::vector<uint8_t>& src, size_t capacity) {
    std::vector<uint8_t> dest(capacity + 1);
    uint64_t len = capacity;
    const int rc = mz_uncompress(dest.data(), &len, src.data(), src.size());
    dest.resize(rc == 0 ? static_cast<size_t>(len) : 0);
    return {rc, dest};
}

}  // namespace

TEST(Inflate, RoundTripsAgainstZlib) {
    const SampleStream cases[] = {
        {"text", 1, 6, Z_DEFAULT_STRATEGY},      {"text", 5000, 0, Z_DEFAULT_STRATEGY},
        {"text", 5000, 1, Z_DEFAULT_STRATEGY},   {"text", 300000, 9, Z_DEFAULT_STRATEGY},
        {"text", 70000, 6, Z_FIXED},             {"text", 70000, 6, Z_HUFFMAN_ONLY},
        {"random", 100000, 6, Z_DEFAULT_STRATEGY}, {"random", 200000, 0, Z_DEFAULT_STRATEGY},
        {"zeros", 1000000, 9, Z_DEFAULT_STRATEGY}, {"zeros", 100000, 6, Z_RLE},
        {"skewed", 200000, 6, Z_HUFFMAN_ONLY},   {"skewed", 200000, 9, Z_DEFAULT_STRATEGY},
    };
    for (const SampleStream& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " size " + std::to_string(c.size) + " level " + std::to_string(c.level) +
                     " strategy " + std::to_string(c.strategy));
        const std::vector<uint8_t> data = sample_data(c.kind, c.size);
        EXPECT_EQ(CorInflate::decompress(deflate_with(data, c.level, c.strategy, 15)), data) << "zlib-wrapped";
        EXPECT_EQ(CorInflate::decompress(deflate_with(data, c.level, c.strategy, -15)), data) << "raw";
    }
}

TEST(Inflate, ManySmallRandomStreamsMatchZlib) {
    std::mt19937 rng(42);
    const char* kinds[] = {"text", "random", "zeros", "skewed"};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE, Z_FILTERED};
    for (int i = 0; i < 300; ++i) {
        const std::vector<uint8_t> data = sample_data(kinds[rng() % 4], 1 + rng() % 3000, static_cast<uint32_t>(i));
        const auto packed = deflate_with(data, static_cast<int>(rng() % 10), strategies[rng() % 5], rng() % 2 ? 15 : -15);
        ASSERT_EQ(CorInflate::decompress(packed), data) << "case " << i;
    }
}

TEST(Inflate, InputsThatDoNotInflateComeBackUnchanged) {
    EXPECT_TRUE(CorInflate::decompress({}).empty());
    EXPECT_EQ(CorInflate::decompress({0x41}), std::vector<uint8_t>{0x41});
    const auto text = bytes("BT /F1 12 Tf (not compressed) Tj ET");
    EXPECT_EQ(CorInflate::decompress(text), text);

    // FDICT set (78 BB passes the header check with bit 5 of byte 1 set): no dictionary, no inflating.
    auto with_dict = zlib_compress(bytes("hello hello hello"));
    with_dict[1] = 0xBB;
    ASSERT_EQ((0x78 * 256 + 0xBB) % 31, 0);
    EXPECT_EQ(CorInflate::decompress(with_dict), with_dict);

    // One empty final block decodes to nothing, which counts as not inflating.
    const auto empty_stream = zlib_compress({});
    EXPECT_EQ(CorInflate::decompress(empty_stream), empty_stream);
}

TEST(Inflate, TrailerIsNeitherReadNorChecked) {
    const auto data = sample_data("text", 4000);
    auto packed = zlib_compress(data);
    auto wrong_adler = packed;
    wrong_adler.back() ^= 0xFF;
    auto no_adler = packed;
    no_adler.resize(no_adler.size() - 4);
    auto garbage = packed;
    for (char c : std::string("endstream garbage")) garbage.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(CorInflate::decompress(wrong_adler), data);
    EXPECT_EQ(CorInflate::decompress(no_adler), data);
    EXPECT_EQ(CorInflate::decompress(garbage), data);
}

TEST(Inflate, DamagedZlibStreamGivesWhatItDecoded) {
    // Behind a valid zlib header, a stream cut short or damaged part way gives its output up to the
    // damage (what streaming readers show), not its compressed bytes.
    const auto plain = sample_data("text", 20000);
    const auto packed = zlib_compress(plain);
    const std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    const auto out = CorInflate::decompress(cut);
    ASSERT_FALSE(out.empty());
    ASSERT_LT(out.size(), plain.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
    // The one-call decoder still reports the data error and leaves the length alone.
    EXPECT_EQ(uncompress(cut, 100000).first, kInflateDataError);

    std::vector<uint8_t> damaged = packed;
    damaged[damaged.size() / 2] ^= 0xFF;
    const auto partial = CorInflate::decompress(damaged);
    ASSERT_FALSE(partial.empty());
    EXPECT_NE(partial, damaged);

    // Without a zlib header nothing says the bytes are compressed: they still pass through.
    const std::vector<uint8_t> raw_cut(cut.begin() + 2, cut.end());
    EXPECT_EQ(CorInflate::decompress(raw_cut), raw_cut);
}

TEST(Inflate, HighRatioStreamsInflateUpToTheCeiling) {
    // 64 MiB of zeros compress by more than 1024:1, past what four times the input doubled eight
    // times would hold; the buffer keeps growing up to the ceiling instead of giving up.
    const size_t n = size_t{64} << 20;
    const auto packed = zlib_zeros(n);
    ASSERT_GT(n / packed.size(), 1024u);
    const auto out = CorInflate::decompress(packed);
    ASSERT_EQ(out.size(), n);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<std::ptrdiff_t>(n));
}

// Output that outgrows the first buffer part way through a stored block: the block is copied
// whole into the grown buffer after the compressed data before it, and the limit still holds
// to the byte.
TEST(Inflate, StoredBlockPastTheFirstBufferKeepsWhatCameBefore) {
    std::vector<uint8_t> data(380000, 0);
    const auto tail = sample_data("random", 100000);
    data.insert(data.end(), tail.begin(), tail.end());
    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, 9), Z_OK);
    std::vector<uint8_t> packed(deflateBound(&zs, data.size()) + 1024);
    zs.next_out = packed.data();
    zs.avail_out = static_cast<uInt>(packed.size());
    zs.next_in = data.data();
    zs.avail_in = 380000;
    ASSERT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
    ASSERT_EQ(deflateParams(&zs, 0, Z_DEFAULT_STRATEGY), Z_OK);  // stored blocks from here on
    zs.next_in = data.data() + 380000;
    zs.avail_in = static_cast<uInt>(tail.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    ASSERT_LT(packed.size() * 4, 380000u + 65535u);  // the first buffer ends inside a stored block

    EXPECT_EQ(CorInflate::decompress(packed), data);
    EXPECT_EQ(CorInflate::decompress(packed, data.size()), data);
    EXPECT_TRUE(CorInflate::decompress(packed, data.size() - 1).empty());
    // Cut inside the stored data, the stream gives everything up to the cut.
    const std::vector<uint8_t> cut(packed.begin(), packed.end() - 5000);
    const auto partial = CorInflate::decompress(cut);
    ASSERT_GT(partial.size(), 380000u);
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), data.begin()));
}

TEST(Inflate, OutputBeyondTheLimitIsEmptyNotPassedThrough) {
    const auto data = sample_data("text", 50000);
    const auto packed = zlib_compress(data);
    EXPECT_EQ(CorInflate::decompress(packed, data.size()), data);
    EXPECT_TRUE(CorInflate::decompress(packed, data.size() - 1).empty());
    EXPECT_TRUE(CorInflate::decompress(raw_deflate(data), 1000).empty());
    bool too_large = false;
    EXPECT_TRUE(inflate_with_retry(packed, 2, 4096, &too_large).empty());
    EXPECT_TRUE(too_large);
    EXPECT_EQ(inflate_with_retry(packed, 2, data.size(), &too_large), data);
    EXPECT_FALSE(too_large);
    // A pass-through copy counts as output too.
    const auto text = bytes("plain text labelled as compressed");
    EXPECT_TRUE(CorInflate::decompress(text, text.size() - 1).empty());
}

// Room is made a piece at a time inside a block reserved at a guess (four times the input), and
// past the guess in a block twice as large: outputs that end at, just past and just before those
// edges decode whole, hold to the limit to the byte, and a small one keeps no more than its size.
TEST(Inflate, OutputsAtTheEdgesOfTheRoomMadeKeepEveryByteAndTheLimit) {
    for (const char* kind : {"random", "text", "zeros"}) {
        for (size_t n : {size_t{1}, size_t{16383}, size_t{16384}, size_t{16385}, size_t{20480}, size_t{65537},
                         size_t{1} << 20, (size_t{1} << 20) + 1, (size_t{3} << 20) + 7}) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(n));
            const std::vector<uint8_t> data = sample_data(kind, n);
            const std::vector<uint8_t> packed = zlib_compress(data);
            const std::vector<uint8_t> out = CorInflate::decompress(packed);
            EXPECT_EQ(out, data);
            if (n < (size_t{1} << 20)) EXPECT_LE(out.capacity(), n + n / 4 + 1);
            EXPECT_GT(out.capacity(), out.size());  // the spare byte for a line end after it
            EXPECT_EQ(CorInflate::decompress(packed, n), data);
            bool too_large = false;
            EXPECT_TRUE(inflate_with_retry(packed, 0, n - 1, &too_large).empty());
            EXPECT_TRUE(too_large);
        }
    }
}

TEST(Inflate, DefaultCeilingStopsADecompressionBomb) {
    const auto bomb = zlib_zeros(kMaxDecodedStreamBytes + 1);
    EXPECT_TRUE(CorInflate::decompress(bomb).empty());
}

TEST(Inflate, UncompressCapacityAndLengthPointer) {
    const auto data = sample_data("text", 3000);
    const auto packed = zlib_compress(data);
    EXPECT_EQ(uncompress(packed, data.size()), std::make_pair(kInflateOk, data));

    std::vector<uint8_t> dest(data.size());
    uint64_t len = data.size() - 1;
    EXPECT_EQ(mz_uncompress(dest.data(), &len, packed.data(), packed.size()), kInflateBufError);
    EXPECT_EQ(len, data.size() - 1);

    EXPECT_EQ(mz_uncompress(nullptr, &len, packed.data(), packed.size()), kInflateParamError);
    EXPECT_EQ(mz_uncompress(dest.data(), nullptr, packed.data(), packed.size()), kInflateParamError);
    EXPECT_EQ(mz_uncompress(dest.data(), &len, nullptr, packed.size()), kInflateParamError);

    // Stored data that does not fit is a buffer error as well.
    const auto stored = zlib_compress(data, 0);
    EXPECT_EQ(uncompress(stored, 100).first, kInflateBufError);
    EXPECT_EQ(uncompress(stored, data.size()).second, data);
}

TEST(Inflate, HandMadeBlocks) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        int rc;
        std::string output;
    };
    std::vector<Case> cases;
    {
        // Stored block LEN 3 with NLEN not its complement.
        cases.push_back({"stored NLEN mismatch", {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c'}, kInflateDataError, ""});
        cases.push_back({"stored ok", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, kInflateOk, "abc"});
        cases.push_back({"stored cut short", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a'}, kInflateDataError, ""});
        cases.push_back({"BTYPE 3", {0x07, 0x00}, kInflateDataError, ""});
    }
    {
        // Empty stored block, then a final fixed block holding "x".
        DeflateBits b;
        b.bits(0, 1);
        b.bits(0, 2);
        b.align();
        for (uint8_t v : {0x00, 0x00, 0xFF, 0xFF}) b.byte(v);
        b.bits(1, 1);
        b.bits(1, 2);
        b.fixed_symbol('x');
        b.fixed_symbol(256);
        cases.push_back({"stored LEN 0 then fixed", b.finish(), kInflateOk, "x"});
    }
    {
        // "a" then a match of 258 at distance 1.
        DeflateBits b;
        b.bits(1, 1);
        b.bits(1, 2);
        b.fixed_symbol('a');
        b.fixed_symbol(285);
        b.fixed_distance(0);
        b.fixed_symbol(256);
        cases.push_back({"length 258 distance 1", b.finish(), kInflateOk, std::string(259, 'a')});
    }
    {
        // Overlapping match: "abc" then length 7 at distance 3.
        DeflateBits b;
        b.bits(1, 1);
        b.bits(1, 2);
        for (char c : std::string("abc")) b.fixed_symbol(c);
        b.fixed_symbol(261);  // length 7
        b.fixed_distance(2);  // distance 3
        b.fixed_symbol(256);
        cases.push_back({"overlapping match", b.finish(), kInflateOk, "abcabcabca"});
    }
    {
        DeflateBits b;
        b.bits(1, 1);
        b.bits(1, 2);
        b.fixed_symbol('a');
        b.fixed_symbol(257);
        b.fixed_distance(1);  // distance 2, one byte written
        b.fixed_symbol(256);
        cases.push_back({"distance before output start", b.finish(), kInflateDataError, ""});
    }
    for (int sym : {286, 287}) {
        DeflateBits b;
        b.bits(1, 1);
        b.bits(1, 2);
        b.fixed_symbol('a');
        b.fixed_symbol(sym);
        b.fixed_distance(0);
        cases.push_back({"length symbol 286/287", b.finish(), kInflateDataError, ""});
    }
    for (int dist : {30, 31}) {
        DeflateBits b;
        b.bits(1, 1);
        b.bits(1, 2);
        b.fixed_symbol('a');
        b.fixed_symbol(257);
        b.fixed_distance(dist);
        cases.push_back({"distance symbol 30/31", b.finish(), kInflateDataError, ""});
    }
    {
        DeflateBits b;  // fixed block without its end-of-block code
        b.bits(1, 1);
        b.bits(1, 2);
        b.fixed_symbol('a');
        cases.push_back({"input ends inside a block", b.finish(), kInflateDataError, ""});
    }
    {
        DeflateBits b;  // a non-final block and nothing after it
        b.bits(0, 1);
        b.bits(1, 2);
        b.fixed_symbol('a');
        b.fixed_symbol(256);
        cases.push_back({"no final block", b.finish(), kInflateDataError, ""});
    }
    {
        DeflateBits b;  // dynamic header: HLIT 30 gives 287 literal/length codes
        b.bits(1, 1);
        b.bits(2, 2);
        b.bits(30, 5);
        b.bits(0, 5);
        b.bits(0, 4);
        cases.push_back({"too many literal/length codes", b.finish(), kInflateDataError, ""});
    }
    {
        DeflateBits b;  // dynamic header: HDIST 30 gives 31 distance codes
        b.bits(1, 1);
        b.bits(2, 2);
        b.bits(0, 5);
        b.bits(30, 5);
        b.bits(0, 4);
        cases.push_back({"too many distance codes", b.finish(), kInflateDataError, ""});
    }
    {
        // Dynamic block whose code-length code has only symbols 16 and 18 (length 1 each, codes
        // 0 and 1): the first code-length symbol is a repeat with nothing to repeat.
        DeflateBits b;
        b.bits(1, 1);
        b.bits(2, 2);
        b.bits(0, 5);
        b.bits(0, 5);
        b.bits(0, 4);  // 4 code-length code lengths: symbols 16, 17, 18, 0
        b.bits(1, 3);
        b.bits(0, 3);
        b.bits(1, 3);
        b.bits(0, 3);
        b.code(0, 1);  // symbol 16
        b.bits(0, 2);
        cases.push_back({"repeat without a previous length", b.finish(), kInflateDataError, ""});
    }
    {
        // Same code-length code; 18 with 7 extra bits 127 writes 138 zeros, twice overruns 258.
        DeflateBits b;
        b.bits(1, 1);
        b.bits(2, 2);
        b.bits(0, 5);
        b.bits(0, 5);
        b.bits(0, 4);
        b.bits(1, 3);
        b.bits(0, 3);
        b.bits(1, 3);
        b.bits(0, 3);
        b.code(1, 1);
        b.bits(127, 7);
        b.code(1, 1);
        b.bits(127, 7);
        cases.push_back({"code lengths past their total", b.finish(), kInflateDataError, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [rc, out] = uncompress(c.stream, 4096);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.output);
    }
}

// Dynamic block headers built from a code-length code in which symbol 0 has the code "0",
// symbol `len_symbol` (a length of 1 or 2) the code "10", and symbol 18 (a run of zeros) "11".
class DynamicHeader {
public:
    DynamicHeader(DeflateBits& b, int hlit, int len_symbol) : b_(b) {
        b_.bits(1, 1);
        b_.bits(2, 2);
        b_.bits(static_cast<uint32_t>(hlit), 5);
        b_.bits(0, 5);   // one distance code
        b_.bits(14, 4);  // 18 code-length code lengths, RFC order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
        int cl[18] = {};
        cl[2] = 2;                             // 18
        cl[3] = 1;                             // 0
        cl[len_symbol == 1 ? 17 : 15] = 2;     // 1 or 2
        for (int v : cl) b_.bits(static_cast<uint32_t>(v), 3);
    }
    void zero() { b_.code(0, 1); }
    void length() { b_.code(2, 2); }
    void zeros(int n) {  // 11 to 138
        b_.code(3, 2);
        b_.bits(static_cast<uint32_t>(n - 11), 7);
    }

private:
    DeflateBits& b_;
};

TEST(Inflate, IncompleteCodeSetsAreAcceptedUntilAnUncoveredCodeIsMet) {
    {
        // 'a' and end-of-block have one-bit codes; one distance code of length 1 (incomplete).
        DeflateBits b;
        DynamicHeader h(b, 1, 1);
        h.zeros(97);
        h.length();  // 'a'
        h.zeros(138);
        h.zeros(20);
        h.length();  // 256
        h.zero();    // 257
        h.length();  // distance 0
        b.code(0, 1);
        b.code(1, 1);
        const auto [rc, out] = uncompress(b.finish(), 100);
        EXPECT_EQ(rc, kInflateOk);
        EXPECT_EQ(std::string(out.begin(), out.end()), "a");
    }
    {
        // Only 'a' has a code ("00", length 2), not even end-of-block: the table is still
        // built, 'a' decodes, and the uncovered bits "11" are a data error.
        DeflateBits b;
        DynamicHeader h(b, 0, 2);
        h.zeros(97);
        h.length();  // 'a'
        h.zeros(138);
        h.zeros(22);  // 98..256 and the distance code
        b.code(0, 2);
        b.code(3, 2);
        std::vector<uint8_t> dest(100);
        uint64_t len = dest.size();
        const auto stream = b.finish();
        EXPECT_EQ(mz_uncompress(dest.data(), &len, stream.data(), stream.size()), kInflateDataError);
        EXPECT_EQ(dest[0], 'a');
        EXPECT_EQ(len, 100u);
    }
}

TEST(Inflate, BuildHuffmanTable) {
    const uint8_t lengths[] = {3, 3, 3, 3, 3, 2, 4, 4};  // RFC 1951 section 3.2.2 example (A..H)
    uint16_t table[16 + 8];
    ASSERT_EQ(build_huffman_table(table, lengths, 8), 1);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[2], 1);
    EXPECT_EQ(table[3], 5);
    EXPECT_EQ(table[4], 2);
    const std::vector<uint16_t> symbols(table + 16, table + 24);
    EXPECT_EQ(symbols, (std::vector<uint16_t>{5, 0, 1, 2, 3, 4, 6, 7}));

    const uint8_t with_zero[] = {0, 1, 0, 1};
    ASSERT_EQ(build_huffman_table(table, with_zero, 4), 1);
    EXPECT_EQ(table[0], 2);
    EXPECT_EQ(table[1], 2);
    EXPECT_EQ(table[16], 1);
    EXPECT_EQ(table[17], 3);

    const uint8_t too_long[] = {1, 16};
    EXPECT_EQ(build_huffman_table(table, too_long, 2), 0);
}

TEST(Inflate, CorruptedStreamsNeverCrashAndEndBoundedly) {
    const auto packed = zlib_compress(sample_data("text", 20000));
    std::mt19937 rng(3);
    for (int i = 0; i < 500; ++i) {
        auto bad = packed;
        for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        const auto out = CorInflate::decompress(bad, size_t{1} << 20);
        EXPECT_LE(out.size(), size_t{1} << 20);
    }
}

namespace {

// Decodes input with both loops under one limit and checks that they agree on everything a
// caller sees: the bytes and both outcome flags.
void expect_loops_agree(const std::vector<uint8_t>& input, size_t limit, const std::string& what) {
    CorInflate::Outcome fast_outcome, reference_outcome;
    const auto fast = CorInflate::decompress(input, limit, fast_outcome, InflateLoop::fast);
    const auto reference = CorInflate::decompress(input, limit, reference_outcome, InflateLoop::reference);
    ASSERT_EQ(fast.size(), reference.size()) << what;
    ASSERT_TRUE(fast == reference) << what;
    ASSERT_EQ(fast_outcome.inflated, reference_outcome.inflated) << what;
    ASSERT_EQ(fast_outcome.too_large, reference_outcome.too_large) << what;
}

// Well-formed streams of several shapes: stored blocks (level 0), fixed codes, dynamic codes with
// codes past the look-up width (skewed), long runs whose output outgrows the first buffer (zeros),
// matches of every distance class (text, level 9), empty and one-byte outputs.
const SampleStream kDifferentialSources[] = {
    {"text", 0, 6, Z_DEFAULT_STRATEGY},    {"text", 1, 6, Z_DEFAULT_STRATEGY},   {"text", 3000, 0, Z_DEFAULT_STRATEGY},
    {"text", 3000, 6, Z_FIXED},            {"text", 5000, 1, Z_DEFAULT_STRATEGY}, {"text", 200000, 9, Z_DEFAULT_STRATEGY},
    {"skewed", 40000, 6, Z_HUFFMAN_ONLY},  {"skewed", 40000, 9, Z_DEFAULT_STRATEGY}, {"zeros", 300000, 9, Z_DEFAULT_STRATEGY},
    {"zeros", 20000, 6, Z_RLE},            {"random", 20000, 6, Z_DEFAULT_STRATEGY},
};

}  // namespace

// The fast loop against the reference loop on well-formed streams, zlib-wrapped and raw, under
// limits just under, at and over their size, and on the ways streams come damaged: cut short at
// many offsets, trailer wrong or missing, garbage after the end, header missing or flagged for a
// preset dictionary, and bits flipped anywhere.
static void expect_fast_loop_matches_reference_on_every_kind_of_input() {
    constexpr size_t kDefaultLimit = size_t{1} << 24;
    for (const SampleStream& src : kDifferentialSources) {
        const std::string name = std::string(src.kind) + " size " + std::to_string(src.size) + " level " +
                                 std::to_string(src.level) + " strategy " + std::to_string(src.strategy);
        const auto data = sample_data(src.kind, src.size);
        const auto wrapped = deflate_with(data, src.level, src.strategy, 15);
        const auto raw = deflate_with(data, src.level, src.strategy, -15);
        for (const auto& [form, packed] : {std::pair{"wrapped", wrapped}, std::pair{"raw", raw}}) {
            const std::string what = name + " " + form;
            expect_loops_agree(packed, kDefaultLimit, what);
            for (size_t limit : {size_t{1}, size_t{300}, size_t{1024}, data.size() - std::min<size_t>(data.size(), 1),
                                 data.size(), data.size() + 1})
                expect_loops_agree(packed, limit, what + " limit " + std::to_string(limit));

            // Cut short: every offset of small streams, about 400 offsets of large ones.
            const size_t step = std::max<size_t>(1, packed.size() / 400);
            for (size_t cut = 0; cut < packed.size(); cut += step)
                expect_loops_agree(std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut)),
                                   kDefaultLimit, what + " cut at " + std::to_string(cut));

            auto garbage = packed;
            for (char c : std::string("\r\nendstream\nendobj garbage")) garbage.push_back(static_cast<uint8_t>(c));
            expect_loops_agree(garbage, kDefaultLimit, what + " garbage appended");

            std::mt19937 rng(static_cast<uint32_t>(packed.size()));
            for (int i = 0; i < 60; ++i) {
                auto bad = packed;
                const size_t at = rng() % bad.size();
                bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                expect_loops_agree(bad, kDefaultLimit, what + " bit flipped at " + std::to_string(at));
            }
        }
        auto wrong_adler = wrapped;
        wrong_adler.back() ^= 0x5A;
        expect_loops_agree(wrong_adler, kDefaultLimit, name + " wrong Adler-32");
        expect_loops_agree(std::vector<uint8_t>(wrapped.begin(), wrapped.end() - 4), kDefaultLimit, name + " no Adler-32");
        auto with_dict = wrapped;
        with_dict[1] = 0xBB;  // still a valid header check, with FDICT set
        expect_loops_agree(with_dict, kDefaultLimit, name + " FDICT");
        auto small_window = wrapped;
        small_window[0] = 0x08;  // CINFO 0; 0x08 0x1D passes the header check
        small_window[1] = 0x1D;
        expect_loops_agree(small_window, kDefaultLimit, name + " small window");
    }
}

TEST(Inflate, FastLoopMatchesReferenceOnEveryKindOfInput) { expect_fast_loop_matches_reference_on_every_kind_of_input(); }

// The same inputs with stretches of 512 bytes decoded ahead, so that every stream of 2 KiB or
// more is shared out, each stretch decoded before the calling thread starts (the order that
// makes every stretch count): stretches that begin on a block boundary or on bits that only look
// like one, copies reaching back into the unknown 32 KiB before a stretch (text at level 9 has
// matches at every distance), and damage anywhere, which the calling thread must meet where it
// meets it alone. The bytes and outcomes must be the reference loop's.
TEST(Inflate, StretchesDecodedAheadChangeNoByteAndNoOutcome) {
    set_inflate_ahead_stretch_bytes(512, true);
    const size_t taken_before = inflate_ahead_stretches_taken();
    expect_fast_loop_matches_reference_on_every_kind_of_input();
    const size_t taken = inflate_ahead_stretches_taken() - taken_before;
    set_inflate_ahead_stretch_bytes(size_t{128} << 10);
    EXPECT_GT(taken, 0u) << "no stretch decoded ahead was taken";
}

// Kept threads decoding ahead while the calling thread decodes: a stream of about ten stretches
// of 128 KiB, long enough for helpers to join (several milliseconds), whole, cut short and with bits
// flipped, under the stream's own size as a limit and under less. Helpers join when they are
// scheduled, so the stream is decoded again until a stretch of theirs was taken.
TEST(InflateParallel, HelpersDecodingAheadChangeNoByte) {
    if (usable_cores() < 2) GTEST_SKIP() << "one core: nothing is decoded ahead";
    const auto data = sample_data("text", 4'000'000);
    const auto packed = deflate_with(data, 6, Z_DEFAULT_STRATEGY, 15);
    set_inflate_ahead_stretch_bytes(size_t{128} << 10);
    const size_t taken_before = inflate_ahead_stretches_taken();
    for (int attempt = 0; attempt < 50 && inflate_ahead_stretches_taken() == taken_before; ++attempt)
        expect_loops_agree(packed, size_t{1} << 24, "whole");
    EXPECT_GT(inflate_ahead_stretches_taken(), taken_before) << "no stretch decoded ahead was taken";
    for (const size_t limit : {data.size(), data.size() - 1, data.size() / 2})
        expect_loops_agree(packed, limit, "limit " + std::to_string(limit));
    for (const size_t cut : {packed.size() / 3, packed.size() * 2 / 3, packed.size() - 5})
        expect_loops_agree(std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut)),
                           size_t{1} << 24, "cut at " + std::to_string(cut));
    std::mt19937 rng(11);
    for (int i = 0; i < 12; ++i) {
        auto bad = packed;
        const size_t at = packed.size() / 8 + rng() % (packed.size() * 7 / 8);
        bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        expect_loops_agree(bad, size_t{1} << 24, "bit flipped at " + std::to_string(at));
    }
    set_inflate_ahead_stretch_bytes(size_t{128} << 10);
}

// Fixed-code blocks whose trouble comes with input to spare, where the fast loop is the one to
// meet it: codes that are no symbol, distances too far back or out of range, and matches whose
// source overlaps their output at every short distance. Each stream is zlib-wrapped, so that a
// data error keeps the output before it.
TEST(Inflate, FastLoopMeetsTroubleAsTheReferenceDoes) {
    struct Case {
        const char* name;
        std::function<void(DeflateBits&)> event;
        std::string expected;  // after the 40 leading literals
    };
    const std::string lead(40, 'q');
    auto match = [](DeflateBits& b, int length_symbol, int distance_code, uint32_t distance_extra, int extra_bits) {
        b.fixed_symbol(length_symbol);
        b.fixed_distance(distance_code);
        b.bits(distance_extra, extra_bits);
    };
    std::vector<Case> cases = {
        {"literal/length symbol 286", [](DeflateBits& b) { b.fixed_symbol(286); }, ""},
        {"literal/length symbol 287", [](DeflateBits& b) { b.fixed_symbol(287); }, ""},
        {"distance code 30", [&](DeflateBits& b) { match(b, 257, 30, 0, 0); }, ""},
        {"distance code 31", [&](DeflateBits& b) { match(b, 257, 31, 0, 0); }, ""},
        {"distance 41 with 40 bytes out", [&](DeflateBits& b) { match(b, 257, 10, 8, 4); }, ""},
        {"distance 40 with 40 bytes out", [&](DeflateBits& b) { match(b, 257, 10, 7, 4); }, "qqq"},
    };
    // "0123456789" then a 258-byte match at each short distance, to the end of block.
    for (int d = 1; d <= 10; ++d) {
        std::string expected = "0123456789";
        for (int k = 0; k < 258; ++k) expected += expected[expected.size() - static_cast<size_t>(d)];
        cases.push_back({"overlapping match", [d](DeflateBits& b) {
                             for (char c : std::string("0123456789")) b.fixed_symbol(static_cast<uint8_t>(c));
                             b.fixed_symbol(285);
                             if (d <= 4) {
                                 b.fixed_distance(d - 1);
                             } else if (d <= 6) {
                                 b.fixed_distance(4);
                                 b.bits(static_cast<uint32_t>(d - 5), 1);
                             } else if (d <= 8) {
                                 b.fixed_distance(5);
                                 b.bits(static_cast<uint32_t>(d - 7), 1);
                             } else {
                                 b.fixed_distance(6);
                                 b.bits(static_cast<uint32_t>(d - 9), 2);
                             }
                             b.fixed_symbol(256);
                         },
                         expected});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeflateBits b;
        b.bits(1, 1);
        b.bits(1, 2);
        for (char ch : lead) b.fixed_symbol(static_cast<uint8_t>(ch));
        c.event(b);
        std::vector<uint8_t> stream = {0x78, 0x9C};
        const auto body = b.finish();
        stream.insert(stream.end(), body.begin(), body.end());
        stream.insert(stream.end(), 32, 0);  // input to spare after the trouble
        expect_loops_agree(stream, size_t{1} << 20, c.name);
        const auto out = CorInflate::decompress(stream);
        EXPECT_EQ(std::string(out.begin(), out.end()), lead + c.expected);
    }
}

// Dynamic blocks with code-length sets of every kind: complete, incomplete, over-subscribed,
// with codes short enough to fill many look-up entries and long enough to need the canonical
// walk. Each block holds a few thousand symbols drawn from the codes the set can express
// (literals, and matches whose distance reaches back no further than the output), then random
// bits. The fast loop finds codes through its look-up tables and the reference loop by walking
// the canonical code, so the tables must give what the walk gives for every set.
TEST(Inflate, LookUpTablesDecodeAsTheCanonicalWalkForEveryCodeSet) {
    struct Shape {
        const char* name;
        int min_length;  // nonzero lengths are drawn from [min_length, max_length]
        int max_length;
        int zero_percent;
    };
    const Shape shapes[] = {
        {"short, dense", 1, 4, 0},       {"short, sparse", 1, 3, 97},      {"mixed, over-subscribed", 1, 15, 0},
        {"long only", 11, 15, 0},        {"long, sparse", 9, 15, 60},      {"around the table width", 9, 11, 30},
        {"medium, half empty", 5, 9, 50}, {"single lengths", 9, 9, 0},       {"almost all empty", 1, 15, 99},
    };
    // The canonical code of each symbol of a set, or length 0 when the set leaves it none.
    struct Code {
        uint32_t bits = 0;
        int length = 0;
    };
    auto canonical_codes = [](const std::vector<int>& lengths) {
        std::vector<Code> codes(lengths.size());
        uint32_t first = 0;
        for (int len = 1; len <= 15; ++len) {
            uint32_t next = first;
            for (size_t s = 0; s < lengths.size(); ++s) {
                if (lengths[s] != len) continue;
                if (next < (1u << len)) codes[s] = {next, len};
                ++next;
            }
            first = next << 1;
        }
        return codes;
    };
    const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    const int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    const uint32_t dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    const int dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

    std::mt19937 rng(11);
    size_t decoded_total = 0;
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 30; ++round) {
            std::vector<int> lengths(286 + 30);
            for (int& length : lengths) {
                if (static_cast<int>(rng() % 100) >= shape.zero_percent)
                    length = shape.min_length + static_cast<int>(rng() % (shape.max_length - shape.min_length + 1));
            }
            const std::vector<int> lit_lengths(lengths.begin(), lengths.begin() + 286);
            const std::vector<int> dist_lengths(lengths.begin() + 286, lengths.end());
            const std::vector<Code> lit = canonical_codes(lit_lengths);
            const std::vector<Code> dist = canonical_codes(dist_lengths);
            std::vector<int> literals, length_symbols, distance_symbols;
            for (int s = 0; s < 256; ++s)
                if (lit[s].length) literals.push_back(s);
            for (int s = 257; s < 286; ++s)
                if (lit[s].length) length_symbols.push_back(s);
            for (int s = 0; s < 30; ++s)
                if (dist[s].length) distance_symbols.push_back(s);

            DeflateBits b;
            b.byte(0x78);  // zlib header: output up to an error is kept, so the loops are compared to it
            b.byte(0x9C);
            b.bits(1, 1);   // final
            b.bits(2, 2);   // dynamic
            b.bits(29, 5);  // 286 literal/length codes
            b.bits(29, 5);  // 30 distance codes
            b.bits(15, 4);  // all 19 code-length code lengths
            // Code-length symbols 0..15 at four bits each (a complete code: symbol s is "s" in
            // four bits), 16 to 18 unused. RFC order: 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15.
            for (int i = 0; i < 19; ++i) b.bits(i < 3 ? 0 : 4, 3);
            for (int length : lengths) b.code(static_cast<uint32_t>(length), 4);
            size_t written = 0;
            for (int k = 0; k < 4000 && !literals.empty(); ++k) {
                if (written > 0 && !length_symbols.empty() && !distance_symbols.empty() && rng() % 3 == 0) {
                    const int d = distance_symbols[rng() % distance_symbols.size()];
                    const uint32_t extra = rng() & ((1u << dist_extra[d]) - 1);
                    if (dist_base[d] + extra <= written) {
                        const int l = length_symbols[rng() % length_symbols.size()];
                        const uint32_t lextra = rng() & ((1u << length_extra[l - 257]) - 1);
                        b.code(lit[l].bits, lit[l].length);
                        b.bits(lextra, length_extra[l - 257]);
                        b.code(dist[d].bits, dist[d].length);
                        b.bits(extra, dist_extra[d]);
                        written += length_base[l - 257] + lextra;
                        continue;
                    }
                }
                const int s = literals[rng() % literals.size()];
                b.code(lit[s].bits, lit[s].length);
                ++written;
            }
            for (int k = 0; k < 64; ++k) b.bits(rng() & 0xFFu, 8);
            const auto stream = b.finish();
            const std::string what = std::string(shape.name) + " round " + std::to_string(round);
            expect_loops_agree(stream, size_t{1} << 22, what);
            expect_loops_agree(stream, 700, what + " limit 700");
            CorInflate::Outcome outcome;
            const auto out = CorInflate::decompress(stream, size_t{1} << 22, outcome);
            if (outcome.inflated) decoded_total += out.size();
        }
    }
    // The symbols drawn above must have been decoded, not lost to an early error.
    EXPECT_GT(decoded_total, size_t{1} << 20);
}
