#include <gtest/gtest.h>

#include "document/filters/lzw_decoder.h"
#include "tests/cpp/document/filters_test_support.h"

using namespace CorExtract;
using namespace filters_test;

namespace {

constexpr size_t kNoLimit = SIZE_MAX;

// Writes codes MSB first with the given widths.
std::vector<uint8_t> pack_codes(const std::vector<std::pair<uint32_t, int>>& codes) {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int bits = 0;
    for (auto [code, width] : codes) {
        acc = (acc << width) | code;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
            bits -= 8;
        }
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    return out;
}

std::string str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

TEST(FiltersLzw, ClassicExample) {
    // "-----A---B": codes 256 45 258 258 65 259 66 257, nine bits each.
    EXPECT_EQ(str(decode_lzw(hex_bytes("80 0B 60 50 22 0C 0C 85 01"), 1, kNoLimit)), "-----A---B");
}

TEST(FiltersLzw, RoundTripsWithBothEarlyChangeValues) {
    // Long inputs carry the code width through 10, 11 and 12 bits, a full table and clear codes.
    for (int early : {0, 1}) {
        for (const char* kind : {"text", "random", "zeros", "skewed"}) {
            SCOPED_TRACE(std::string(kind) + " EarlyChange " + std::to_string(early));
            const auto data = sample_data(kind, 120000);
            EXPECT_EQ(decode_lzw(lzw_encode(data, early), early, kNoLimit), data);
        }
    }
}

TEST(FiltersLzw, WidthGrowsAtTheEarlyChangeBoundary) {
    // 600 distinct pairs make the table pass 511 and 1023 entries; decoding with the other
    // EarlyChange value reads the codes at the wrong widths and cannot reproduce the data.
    std::vector<uint8_t> data;
    for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>((i * 7) ^ (i >> 3)));
    for (int early : {0, 1}) {
        const auto packed = lzw_encode(data, early);
        EXPECT_EQ(decode_lzw(packed, early, kNoLimit), data);
        EXPECT_NE(decode_lzw(packed, 1 - early, kNoLimit), data);
    }
}

TEST(FiltersLzw, ExactWidthSwitchPoints) {
    // After a clear, the first code adds nothing and every later code adds one entry, so after
    // code k (0-based) next = 258 + k. The width grows once next reaches 2^width - EarlyChange:
    // at 511, 1023 and 2047 with EarlyChange 1, at 512, 1024 and 2048 with EarlyChange 0, and
    // stays at 12 bits once the table is full (next = 4096 after code 3838).
    for (int early : {0, 1}) {
        std::vector<std::pair<uint32_t, int>> codes{{256, 9}};
        std::string expected;
        int width = 9;
        for (int k = 0; k < 4000; ++k) {
            codes.push_back({static_cast<uint32_t>('a' + k % 26), width});
            expected.push_back(static_cast<char>('a' + k % 26));
            const int next = 258 + k;
            if (k >= 1 && next == (1 << width) - early && width < 12) ++width;
        }
        EXPECT_EQ(width, 12);
        codes.push_back({257, 12});
        EXPECT_EQ(str(decode_lzw(pack_codes(codes), early, kNoLimit)), expected) << "EarlyChange " << early;
        // The same codes all read one bit narrower or wider around a switch go wrong.
        EXPECT_NE(str(decode_lzw(pack_codes(codes), 1 - early, kNoLimit)), expected) << "EarlyChange " << early;
    }
}

TEST(FiltersLzw, ClearResetsWidthAndFirstCodeAddsNoEntry) {
    // "ab", clear, then "c": after the clear the width is 9 again, code 258 would be the first
    // free entry and must not exist yet (the 'c' added nothing), so 258 right after fails.
    const auto ok = pack_codes({{256, 9}, {'a', 9}, {'b', 9}, {256, 9}, {'c', 9}, {'d', 9}, {258, 9}, {257, 9}});
    EXPECT_EQ(str(decode_lzw(ok, 1, kNoLimit)), "abcdcd");
    const auto bad = pack_codes({{256, 9}, {'a', 9}, {256, 9}, {258, 9}});
    EXPECT_TRUE(decode_lzw(bad, 1, kNoLimit).empty());
}

TEST(FiltersLzw, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, int>> codes;
        std::string expected;
    };
    const Case cases[] = {
        {"no end code keeps the output", {{'x', 9}, {'y', 9}}, "xy"},
        {"KwKwK code", {{'a', 9}, {258, 9}, {257, 9}}, "aaa"},
        {"code above next", {{'a', 9}, {300, 9}}, ""},
        {"code equal to next at the start", {{258, 9}}, ""},
        {"code 257 ends the data", {{'a', 9}, {257, 9}, {'b', 9}}, "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(decode_lzw(pack_codes(c.codes), 1, kNoLimit)), c.expected) << c.name;
    }
    EXPECT_TRUE(decode_lzw({}, 1, kNoLimit).empty());
    // A partial trailing code (the 6 bits after two whole codes, all ones here) is dropped.
    auto partial = pack_codes({{'x', 9}, {'y', 9}});
    partial.back() |= 0x3F;
    EXPECT_EQ(str(decode_lzw(partial, 1, kNoLimit)), "xy");
}

TEST(FiltersLzw, OutputLimit) {
    const auto data = sample_data("zeros", 50000);
    const auto packed = lzw_encode(data, 1);
    EXPECT_EQ(decode_lzw(packed, 1, data.size()), data);
    EXPECT_TRUE(decode_lzw(packed, 1, data.size() - 1).empty());
}
