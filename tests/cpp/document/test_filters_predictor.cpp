/*
 * Tests apply_predictor, which reverses PNG and TIFF prediction on bytes that are already
 * decompressed. Hex examples pin down the arithmetic, while the round trips filter random rows
 * with a support helper and expect the same rows back for many sample layouts. PNG rows carry a
 * leading type byte and TIFF rows do not, so the same Columns value gives different row lengths.
 * Rows that are not whole and impossible parameters give an empty result, but a predictor value
 * outside both families returns the data untouched.
 */
#include <gtest/gtest.h>

#include <climits>

#include "document/filters/predictor.h"
#include "tests/cpp/document/filters_test_support.h"

using namespace CorExtract;
using namespace filters_test;

namespace {

// All four arguments are ints, so a swapped pair still compiles; the order is predictor, colours,
// bits per component, columns.
StreamDecodeParms parms(int predictor, int colors, int bpc, int columns) {
    StreamDecodeParms p;
    p.predictor = predictor;
    p.colors = colors;
    p.bits_per_component = bpc;
    p.columns = columns;
    return p;
}

}  // namespace

TEST(FiltersPredictor, PngRowsOfFourBytes) {
    const auto p = parms(12, 1, 8, 3);
    // Row 1 has type 0 and is copied. Row 2 has type 2 and adds the byte above: 01 + 05 = 06.
    EXPECT_EQ(apply_predictor(hex_bytes("00 05 06 07 02 01 01 01"), p), hex_bytes("05 06 07 06 07 08"));
    EXPECT_TRUE(apply_predictor(hex_bytes("00 05 06 07 02 01 01"), p).empty());  // 7 bytes: not whole rows
    EXPECT_TRUE(apply_predictor(hex_bytes("00 05 06 07 05 01 01 01"), p).empty());  // type 5
    EXPECT_TRUE(apply_predictor({}, p).empty());
}

TEST(FiltersPredictor, PngEveryTypeAndGeometryRoundTrips) {
    struct Geometry {
        int colors, bpc, columns;
    };
    const Geometry geometries[] = {{1, 8, 1}, {1, 8, 37}, {3, 8, 20}, {4, 8, 9}, {3, 16, 7},
                                   {1, 1, 50}, {1, 4, 13}, {2, 2, 9},  {1, 16, 5}};
    // With types 2, 3 and 4 the first row has no row above it, and zeros stand in. The last list
    // mixes types, so a row is restored from one that was filtered differently.
    const std::vector<std::vector<int>> type_sets = {{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0, 2}};
    for (const Geometry& g : geometries) {
        const uint64_t bits = uint64_t(g.colors) * g.bpc;
        // Distance in bytes to the left neighbour, at least 1: three 16-bit colours give 6, while
        // two 2-bit colours share a byte and give 1.
        const size_t bpp = bits > 8 ? (bits + 7) / 8 : 1;
        // Rows are padded to whole bytes: 50 one-bit samples take 7.
        const size_t row_size = (bits * g.columns + 7) / 8;
        const auto data = sample_data("random", row_size * 6, static_cast<uint32_t>(row_size));
        for (const auto& types : type_sets) {
            // The type byte of each row decides how it is restored, so both predictor values must
            // give the same result.
            for (int predictor : {10, 15}) {
                SCOPED_TRACE("colors " + std::to_string(g.colors) + " bpc " + std::to_string(g.bpc) + " columns " +
                             std::to_string(g.columns) + " first type " + std::to_string(types[0]) + " predictor " +
                             std::to_string(predictor));
                EXPECT_EQ(apply_predictor(png_filter(data, row_size, bpp, types), parms(predictor, g.colors, g.bpc, g.columns)),
                          data);
            }
        }
    }
}

TEST(FiltersPredictor, PngPaethPicksLeftUpUpperLeftInThatOrderOnTies) {
    // Two rows of two bytes. Row 2 is Paeth-filtered; its byte 1 has left a (restored byte 0 of
    // row 2), up b and upper-left c (row 1). Its filtered value is 7 - expected prediction.
    struct Case {
        int a, b, c, expected;
        const char* why;
    };
    // The prediction is whichever of a, b and c is nearest to p = a + b - c. For 4, 22 and 10, p
    // is 16 and the distances are 12, 6 and 6, so up is taken before upper-left.
    const Case cases[] = {
        {10, 10, 10, 10, "all equal"},
        {2, 3, 1, 3, "p 4: up nearest"},
        {4, 0, 2, 2, "p 2: upper-left nearest"},
        {4, 22, 10, 22, "p 16: up and upper-left tie, up wins"},
        {2, 14, 10, 2, "p 6: left and upper-left tie, left wins"},
    };
    // Differences wrap modulo 256: with a = 2 and c = 10 the stored byte is 0xF8, and adding 10
    // restores 2.
    for (const Case& c : cases) {
        // Byte 0 of row 2: Paeth(0, c, 0) predicts c.
        const std::vector<uint8_t> in{0, static_cast<uint8_t>(c.c), static_cast<uint8_t>(c.b),
                                      4, static_cast<uint8_t>(c.a - c.c), static_cast<uint8_t>(7 - c.expected)};
        const auto out = apply_predictor(in, parms(13, 1, 8, 2));
        ASSERT_EQ(out.size(), 4u);
        // Byte 0 must be right first, since it is the left neighbour used to predict byte 1.
        EXPECT_EQ(out[2], c.a) << c.why;
        EXPECT_EQ(out[3], 7) << c.why;
    }
}

TEST(FiltersPredictor, TiffBytesOfThreeColours) {
    const auto p = parms(2, 3, 8, 2);
    // Each byte adds the one three places back, the same colour of the previous pixel: 01 + 10 =
    // 11.
    EXPECT_EQ(apply_predictor(hex_bytes("10 20 30 01 02 03"), p), hex_bytes("10 20 30 11 22 33"));
    // The second row starts afresh, keeping FF 00 01 as its first pixel; then 01 + FF wraps to 00.
    EXPECT_EQ(apply_predictor(hex_bytes("10 20 30 01 02 03 FF 00 01 01 01 01"), p),
              hex_bytes("10 20 30 11 22 33 FF 00 01 00 01 02"));
    EXPECT_TRUE(apply_predictor(hex_bytes("10 20 30 01 02"), p).empty());
}

// Samples are packed from the high bit down and sums wrap at the sample width, so adding byte by
// byte would fail here.
TEST(FiltersPredictor, TiffWorksOnSamplesNotBytes) {
    // 16-bit samples carry into their high byte: 0x01FF + 0x0001 = 0x0200.
    EXPECT_EQ(apply_predictor(hex_bytes("01 FF 00 01"), parms(2, 1, 16, 2)), hex_bytes("01 FF 02 00"));
    // 1-bit samples: each bit adds (xors) the one before it, 10000000 -> 11111111.
    EXPECT_EQ(apply_predictor(hex_bytes("80"), parms(2, 1, 1, 8)), hex_bytes("FF"));
    // 4-bit samples, two colours: pixels (1,2) (+1,+1) (+15,+0) -> (1,2) (2,3) (1,3); modulo 16.
    EXPECT_EQ(apply_predictor(hex_bytes("12 11 F0"), parms(2, 2, 4, 3)), hex_bytes("12 23 13"));
}

TEST(FiltersPredictor, TiffRoundTripsAcrossGeometries) {
    struct Geometry {
        int colors, bpc, columns;
    };
    // Five 12-bit samples take 60 bits, so samples straddle bytes and the row ends in 4 pad bits.
    const Geometry geometries[] = {{1, 8, 10}, {3, 8, 7}, {4, 8, 5},  {1, 16, 9}, {3, 16, 4},
                                   {1, 1, 13}, {1, 2, 7}, {3, 4, 5},  {2, 1, 11}, {1, 12, 5}};
    for (const Geometry& g : geometries) {
        SCOPED_TRACE("colors " + std::to_string(g.colors) + " bpc " + std::to_string(g.bpc) + " columns " +
                     std::to_string(g.columns));
        const size_t row_size = (size_t(g.colors) * g.bpc * g.columns + 7) / 8;
        auto data = sample_data("random", row_size * 5, static_cast<uint32_t>(row_size + g.bpc));
        // Pad bits at the end of each row are not samples: keep them zero on both sides.
        const size_t used_bits = size_t(g.colors) * g.bpc * g.columns;
        if (used_bits % 8 != 0) {
            // With 13 bits used, 13 % 8 = 5 bits of the last byte are samples, and the mask is
            // 0xF8.
            for (size_t r = 0; r < 5; ++r) data[r * row_size + row_size - 1] &= static_cast<uint8_t>(0xFF << (8 - used_bits % 8));
        }
        EXPECT_EQ(apply_predictor(tiff_difference(data, g.colors, g.bpc, g.columns), parms(2, g.colors, g.bpc, g.columns)),
                  data);
    }
}

TEST(FiltersPredictor, OtherPredictorValuesLeaveDataAlone) {
    const auto data = hex_bytes("01 02 03 04 05");
    // At four columns these five bytes would be one PNG row or an uneven TIFF row, so treating a
    // value as either kind would change the result.
    for (int predictor : {1, 3, 9, 16, 100}) EXPECT_EQ(apply_predictor(data, parms(predictor, 1, 8, 4)), data) << predictor;
}

TEST(FiltersPredictor, HostileParametersGiveEmptyWithoutOverflow) {
    const auto data = sample_data("random", 4096);
    // The first two products come near 2^93, too large for 64 bits, and 65536 x 65536 x 2 would
    // wrap to 0 in 32 bits. The 2^20-column case is a valid row of 6 MiB, longer than the 4096
    // bytes given. Zero colours or negative bits leave no usable row size to divide by.
    const StreamDecodeParms cases[] = {
        parms(12, INT_MAX, INT_MAX, INT_MAX), parms(2, INT_MAX, INT_MAX, INT_MAX), parms(12, 1, 8, INT_MAX),
        parms(2, 65536, 65536, 2), parms(15, 3, 16, 1 << 20), parms(2, 0, 8, 1), parms(12, 1, -4, 1),
    };
    for (const StreamDecodeParms& p : cases) {
        EXPECT_TRUE(apply_predictor(data, p).empty()) << p.colors << " " << p.bits_per_component << " " << p.columns;
    }
}
