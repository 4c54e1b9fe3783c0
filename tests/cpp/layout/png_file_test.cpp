// png_file writes the bytes the library's stb_image_write encoder writes, on one thread or several.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "document/kept_workers.h"
#include "layout/image_png.h"
#include "layout/png_file.h"
#include "stb_image_write.h"

using namespace CorExtract;

namespace {

std::vector<uint8_t> reference_png(const std::vector<uint8_t>& pixels, int w, int h, int n) {
    std::vector<uint8_t> out;
    const int ok = stbi_write_png_to_func(append_png_bytes, &out, w, h, n, pixels.data(), w * n);
    return ok ? out : std::vector<uint8_t>{};
}

enum class Fill { Noise, Gradient, Flat, Stripes };

std::vector<uint8_t> image(int w, int h, int n, Fill fill) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * n);
    std::mt19937 random(static_cast<unsigned>(w * 131 + h * 7 + n));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c) {
                uint8_t& v = px[(static_cast<size_t>(y) * w + x) * n + c];
                switch (fill) {
                    case Fill::Noise: v = static_cast<uint8_t>(random()); break;
                    case Fill::Gradient: v = static_cast<uint8_t>(x * 3 + y * 5 + c * 40); break;
                    case Fill::Flat: v = static_cast<uint8_t>(200 - c); break;
                    case Fill::Stripes: v = static_cast<uint8_t>((x / 3 + y) % 2 ? 250 : (random() & 15)); break;
                }
            }
    return px;
}

}  // namespace

// Every filter wins somewhere across these (noise keeps rows raw, gradients favour up, average
// and Paeth, flat rows sub); sizes from one pixel to images past the size filtered on several
// threads (also run under ThreadSanitizer), with rows that are not a multiple of the band.
TEST(PngFile, ParallelOrNotTheBytesTheReferenceEncoderWrites) {
    struct Case {
        int w, h, n;
        Fill fill;
    };
    const Case cases[] = {
        {1, 1, 1, Fill::Noise},        {1, 7, 3, Fill::Gradient},    {7, 1, 4, Fill::Gradient},
        {33, 17, 1, Fill::Stripes},    {64, 64, 2, Fill::Gradient},  {50, 40, 3, Fill::Noise},
        {31, 29, 4, Fill::Flat},       {640, 579, 3, Fill::Gradient}, {700, 517, 3, Fill::Stripes},
        {1024, 300, 4, Fill::Noise},   {2000, 530, 1, Fill::Gradient},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> px = image(c.w, c.h, c.n, c.fill);
        const std::vector<uint8_t> expected = reference_png(px, c.w, c.h, c.n);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(png_file(px.data(), c.w, c.h, c.n), expected) << c.w << "x" << c.h << "x" << c.n;
    }
}

TEST(PngFile, NothingForWhatIsNoImage) {
    const std::vector<uint8_t> px(16, 1);
    EXPECT_TRUE(png_file(nullptr, 2, 2, 1).empty());
    EXPECT_TRUE(png_file(px.data(), 0, 2, 1).empty());
    EXPECT_TRUE(png_file(px.data(), 2, -1, 1).empty());
    EXPECT_TRUE(png_file(px.data(), 2, 2, 5).empty());
}
