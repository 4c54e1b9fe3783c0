/*
 * Checks decode_run_length on literals, repeats, the end marker and damaged input, where a record
 * cut short empties the whole result, and at the edge of its output limit.
 */
#include <gtest/gtest.h>

#include "document/filters/run_length_decoder.h"
#include "tests/cpp/document/filters_test_support.h"

using namespace CorExtract;
using namespace filters_test;

TEST(FiltersRunLength, Cases) {
    constexpr size_t kNoLimit = SIZE_MAX;
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"literal, run, end", "02 61 62 63 FE 7A 80", "61 62 63 7A 7A 7A"},
        {"no end marker needed", "00 41 FF 42", "41 42 42"},
        {"bytes after the end marker are ignored", "00 41 80 00 42", "41"},
        {"literal cut short", "05 61 62", ""},
        {"run without its byte", "FF", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_run_length(hex_bytes(c.in), kNoLimit), hex_bytes(c.out)) << c.name;

    // The longest record of each kind: 0x7F copies 127 + 1 = 128 literal bytes, and 0x81 (129)
    // repeats the next byte 257 - 129 = 128 times.
    std::vector<uint8_t> longest{0x7F};
    for (int i = 0; i < 128; ++i) longest.push_back(static_cast<uint8_t>(i));
    longest.push_back(0x81);
    longest.push_back(0xEE);
    const auto out = decode_run_length(longest, kNoLimit);
    ASSERT_EQ(out.size(), 256u);
    EXPECT_EQ(out[127], 127);
    EXPECT_EQ(out[128], 0xEE);
    EXPECT_EQ(out[255], 0xEE);

    // The limit is inclusive, and output past it is dropped whole, not cut to 127 bytes.
    EXPECT_EQ(decode_run_length(hex_bytes("81 41"), 128).size(), 128u);
    EXPECT_TRUE(decode_run_length(hex_bytes("81 41"), 127).empty());
}
