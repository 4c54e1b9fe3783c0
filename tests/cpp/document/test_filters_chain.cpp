/*
 * Runs apply_filter_chain on data encoded by the support helpers and expects the stages to undo
 * that encoding, first entry first. Each stage's output is the next one's input, and a single
 * output ceiling covers the whole chain. The result is a plain byte vector with no error value, so
 * the failure tests look for an empty one. Damaged Flate input is the exception tested here: its
 * bytes pass through unchanged.
 */
#include <gtest/gtest.h>

#include "document/filters/filter_chain.h"
#include "tests/cpp/document/filters_test_support.h"

using namespace CorExtract;
using namespace filters_test;

namespace {

constexpr size_t kNoLimit = SIZE_MAX;

// With the defaults a stage has Predictor 1, which leaves the decoded bytes alone, so Columns
// matters only when a test sets both.
FilterStage stage(const char* name, int predictor = 1, int columns = 1) {
    FilterStage s{name, {}};
    s.parms.predictor = predictor;
    s.parms.columns = columns;
    return s;
}

std::string to_hex(const std::vector<uint8_t>& data) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    // The end marker closes the hex text; the digits before it are two per byte, high half first.
    return out + ">";
}

}  // namespace

TEST(FiltersChain, StagesRunInOrder) {
    const auto data = sample_data("text", 5000);
    const auto packed = zlib_compress(data);
    EXPECT_EQ(apply_filter_chain(packed, {stage("FlateDecode")}, kNoLimit), data);
    // Hex was applied last when encoding, so it must be the first stage here.
    EXPECT_EQ(apply_filter_chain(bytes(to_hex(packed)), {stage("ASCIIHexDecode"), stage("FlateDecode")}, kNoLimit), data);
    EXPECT_EQ(apply_filter_chain(lzw_encode(data, 1), {stage("LZWDecode")}, kNoLimit), data);
    // Length byte 02 copies the next three bytes, FE (254) repeats the next byte 257 - 254 = 3
    // times, and 80 ends the data.
    EXPECT_EQ(apply_filter_chain(hex_bytes("02 61 62 63 FE 7A 80"), {stage("RunLengthDecode")}, kNoLimit), bytes("abczzz"));
    EXPECT_EQ(apply_filter_chain(bytes("<~87cURDZ~>"), {stage("ASCII85Decode")}, kNoLimit), bytes("Hello"));
    EXPECT_EQ(apply_filter_chain(data, {}, kNoLimit), data);
}

TEST(FiltersChain, PredictorsFollowFlateAndLzwOnly) {
    // Cross-reference-stream style rows: Predictor 12, Columns 4.
    std::vector<uint8_t> rows;
    for (int i = 0; i < 50; ++i) {
        for (int k = 0; k < 4; ++k) rows.push_back(static_cast<uint8_t>(i * 3 + k));
    }
    // Type 2 stores the difference from the row above, so after the first row each row is a type
    // byte and four 3s. That makes 5 bytes per row although Columns is 4.
    const auto filtered = png_filter(rows, 4, 1, {2});
    EXPECT_EQ(apply_filter_chain(zlib_compress(filtered), {stage("FlateDecode", 12, 4)}, kNoLimit), rows);
    EXPECT_EQ(apply_filter_chain(lzw_encode(filtered, 1), {stage("LZWDecode", 12, 4)}, kNoLimit), rows);
    // ASCIIHex ignores its Predictor.
    EXPECT_EQ(apply_filter_chain(bytes(to_hex(filtered)), {stage("ASCIIHexDecode", 12, 4)}, kNoLimit), filtered);
}

TEST(FiltersChain, UnsupportedOrFailingStagesEmptyTheResult) {
    const auto packed = zlib_compress(bytes("content"));
    struct Case {
        const char* name;
        std::vector<uint8_t> raw;
        std::vector<FilterStage> chain;
    };
    // A late failure also discards what earlier stages produced, as in Flate followed by DCT. The
    // run-length case announces six bytes and supplies two; the predictor case has three bytes
    // where a row needs five.
    const Case cases[] = {
        {"DCTDecode", packed, {stage("DCTDecode")}},
        {"Flate worked, then DCT", packed, {stage("FlateDecode"), stage("DCTDecode")}},
        {"Crypt", packed, {stage("Crypt")}},
        {"names are case-sensitive", packed, {stage("flatedecode")}},
        {"ASCII85 z inside a group", bytes("!z"), {stage("ASCII85Decode")}},
        {"stage output empty from non-empty raw", bytes(">"), {stage("ASCIIHexDecode")}},
        {"RunLength cut short", hex_bytes("05 61 62"), {stage("RunLengthDecode")}},
        {"predictor rows not whole", zlib_compress(hex_bytes("00 01 02")), {stage("FlateDecode", 12, 4)}},
    };
    for (const Case& c : cases) EXPECT_TRUE(apply_filter_chain(c.raw, c.chain, kNoLimit).empty()) << c.name;
    EXPECT_TRUE(apply_filter_chain({}, {stage("FlateDecode")}, kNoLimit).empty());
}

TEST(FiltersChain, DamagedFlatePassesItsBytesOn) {
    const auto text = bytes("BT (plain) Tj ET");
    // The first byte, 0x42, names compression method 2 where zlib requires 8, so nothing can be
    // inflated and the input itself is the result.
    EXPECT_EQ(apply_filter_chain(text, {stage("FlateDecode")}, kNoLimit), text);
}

TEST(FiltersChain, StagesShareOneOutputCeiling) {
    // ASCIIHex produces packed.size() bytes, Flate then data.size(): the sum must fit.
    const auto data = sample_data("text", 20000);
    const auto packed = zlib_compress(data);
    const auto hex = bytes(to_hex(packed));
    const std::vector<FilterStage> chain{stage("ASCIIHexDecode"), stage("FlateDecode")};
    const size_t total = packed.size() + data.size();
    EXPECT_EQ(apply_filter_chain(hex, chain, total), data);
    // Hex still fits, but Flate is left with room for one byte less than it needs.
    EXPECT_TRUE(apply_filter_chain(hex, chain, total - 1).empty());
    // Hex uses up the whole ceiling and leaves Flate nothing.
    EXPECT_TRUE(apply_filter_chain(hex, chain, packed.size()).empty());
    for (const char* name : {"LZWDecode", "RunLengthDecode", "ASCII85Decode"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> raw;
        if (std::string(name) == "LZWDecode") raw = lzw_encode(data, 1);
        // Each 81 (129) repeats its byte 257 - 129 = 128 times, 256 bytes in all, with no end
        // marker.
        if (std::string(name) == "RunLengthDecode") raw = hex_bytes("81 41 81 42");
        if (std::string(name) == "ASCII85Decode") raw = bytes("zzzz");
        const size_t full = apply_filter_chain(raw, {stage(name)}, kNoLimit).size();
        // An empty result would make full - 1 wrap round to the largest size_t and turn the last
        // check into an unlimited run.
        ASSERT_GT(full, 0u);
        EXPECT_EQ(apply_filter_chain(raw, {stage(name)}, full).size(), full);
        EXPECT_TRUE(apply_filter_chain(raw, {stage(name)}, full - 1).empty());
    }
}
