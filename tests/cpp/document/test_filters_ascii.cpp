/*
 * Checks the ASCII hex and ASCII85 decoders against literal inputs, and ASCII85 also by a round
 * trip through the encoder below. Both decoders take a limit on the output size in bytes. Output
 * that would pass the limit comes back empty, not cut short, and so does malformed ASCII85, so an
 * empty result stands for failure as well as for empty input.
 */
#include <gtest/gtest.h>

#include "document/filters/ascii85_decoder.h"
#include "document/filters/ascii_hex_decoder.h"
#include "tests/cpp/document/filters_test_support.h"

using namespace CorExtract;
using namespace filters_test;

namespace {

constexpr size_t kNoLimit = SIZE_MAX;

// Reference encoder: full groups as five digits ("z" for zeros), a final group of n bytes as
// n + 1 digits.
std::string ascii85_encode(const std::vector<uint8_t>& data) {
    std::string out;
    for (size_t i = 0; i < data.size(); i += 4) {
        const size_t n = std::min<size_t>(4, data.size() - i);
        uint32_t v = 0;
        // Missing bytes of a short group count as zeros on the right, so the real bytes fill the
        // leading digits: a lone 0x48 gives 0x48000000, whose first two digits are "8,".
        for (size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? data[i + k] : 0);
        // A short group of zeros must stay written as digits, because "z" decodes to four bytes.
        if (n == 4 && v == 0) {
            out += 'z';
            continue;
        }
        char digits[5];
        // The remainder yields the last digit first, so the array is filled from its end.
        for (int k = 4; k >= 0; --k) {
            digits[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out.append(digits, n + 1);
    }
    return out + "~>";
}

}  // namespace

TEST(FiltersAsciiHex, Cases) {
    struct Case {
        const char* in;
        std::vector<uint8_t> out;
    };
    // A lone last digit is the high half of a byte, so "4 8 6>" ends in 0x60. Other characters are
    // skipped, and the closing ">" may be absent.
    const Case cases[] = {
        {"48656C6C6F>", {0x48, 0x65, 0x6C, 0x6C, 0x6F}},
        {"4 8 6>", {0x48, 0x60}},
        {"zz41>", {0x41}},
        {"6a6B\n\t 7f", {0x6A, 0x6B, 0x7F}},
        {"41>42", {0x41}},
        {"4", {0x40}},
        {">", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_ascii_hex(bytes(c.in), kNoLimit), c.out) << c.in;
    EXPECT_EQ(decode_ascii_hex(bytes("414243"), 3).size(), 3u);
    EXPECT_TRUE(decode_ascii_hex(bytes("414243"), 2).empty());
    // The odd fifth digit makes a third byte, which counts against the limit.
    EXPECT_TRUE(decode_ascii_hex(bytes("41424"), 2).empty());
}

TEST(FiltersAscii85, Cases) {
    struct Case {
        const char* in;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {
        {"<~87cURDZ~>", {0x48, 0x65, 0x6C, 0x6C, 0x6F}},
        {"87cURDZ~>", {0x48, 0x65, 0x6C, 0x6C, 0x6F}},
        {"87cUR DZ", {0x48, 0x65, 0x6C, 0x6C, 0x6F}},
        {"z", {0, 0, 0, 0}},
        {"z~>", {0, 0, 0, 0}},
        {"!!!!!z", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"s8W-!", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"87cURDZ~>garbage", {0x48, 0x65, 0x6C, 0x6C, 0x6F}},
        {"8\x01" "7{cU|RD\x80Z", {0x48, 0x65, 0x6C, 0x6C, 0x6F}},  // bytes outside ! to u are ignored
        {"<~~>", {}},
        {"!z", {}},      // z inside a group
        {"87cUR!", {}},  // final group of one digit
        {"<~", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_ascii85(bytes(c.in), kNoLimit), c.out) << c.in;
    // A "<" not followed by "~" is a digit: "<" and four more make one group.
    EXPECT_EQ(decode_ascii85(bytes("<!!!!"), kNoLimit).size(), 4u);
    // Groups above 2^32 - 1 wrap instead of failing.
    EXPECT_EQ(decode_ascii85(bytes("uuuuu"), kNoLimit).size(), 4u);
}

TEST(FiltersAscii85, RoundTripsEveryFinalGroupLength) {
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 1000u, 1001u, 1002u, 1003u}) {
        auto data = sample_data("random", n, static_cast<uint32_t>(n));
        // Eight zero bytes cover exactly two groups; the shorter lengths stay random.
        if (n >= 8) std::fill(data.begin(), data.begin() + 8, 0);  // "z" groups
        EXPECT_EQ(decode_ascii85(bytes("<~" + ascii85_encode(data)), kNoLimit), data) << n;
    }
}

TEST(FiltersAscii85, OutputLimit) {
    EXPECT_EQ(decode_ascii85(bytes("zz"), 8).size(), 8u);
    EXPECT_TRUE(decode_ascii85(bytes("zz"), 7).empty());
    // Five digits give four bytes and the last two give one more, so five bytes meet a limit of
    // four.
    EXPECT_TRUE(decode_ascii85(bytes("87cURDZ"), 4).empty());
}
