// Four-component JPEG images come out in the colours a PDF gives them: the samples as stored are
// ink amounts, inverted only by a Decode array, whether the JPEG holds them as CMYK or as YCCK.
// The stb decoder took every such image for inverted, and a photograph with no Decode array came
// out as its negative.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "layout/image_png.h"
#include "layout/image_xobject.h"
#include "layout/jpeg_cmyk.h"
#include "stb_image.h"

using namespace CorExtract;

namespace {

struct Patch {
    uint8_t c, m, y, k;  // ink amounts
    uint8_t r, g, b;     // the colour a PDF shows
};

// Four patches of 16 x 16 side by side: white, black, red, a middle grey of black ink.
const Patch kPatches[] = {
    {0, 0, 0, 0, 255, 255, 255}, {0, 0, 0, 255, 0, 0, 0}, {0, 255, 255, 0, 255, 0, 0}, {0, 0, 0, 128, 127, 127, 127}};
constexpr int kSide = 16, kWidth = kSide * 4;

std::vector<uint8_t> cmyk_jpeg(J_COLOR_SPACE stored) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kWidth;
    info.image_height = kSide;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);  // with the Adobe marker libjpeg writes for these
    jpeg_set_quality(&info, 98, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(kWidth * 4);
    for (int x = 0; x < kWidth; ++x) {
        const Patch& p = kPatches[x / kSide];
        row[x * 4] = p.c, row[x * 4 + 1] = p.m, row[x * 4 + 2] = p.y, row[x * 4 + 3] = p.k;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The image's PNG decoded, three bytes a pixel.
std::vector<uint8_t> extracted_rgb(const std::vector<uint8_t>& jpeg, const std::vector<float>& decode) {
    CorImageXObject image;
    image.width = kWidth;
    image.height = kSide;
    image.color_space = "DeviceCMYK";
    image.filter = "DCTDecode";
    image.decode = decode;
    image.data = std::make_shared<const std::vector<uint8_t>>(jpeg);
    const ImagePng png = image_xobject_to_png(image);
    int w = 0, h = 0, n = 0;
    uint8_t* pixels = stbi_load_from_memory(png.png.data(), static_cast<int>(png.png.size()), &w, &h, &n, 3);
    if (!pixels || w != kWidth || h != kSide) return {};
    std::vector<uint8_t> rgb(pixels, pixels + w * h * 3);
    stbi_image_free(pixels);
    return rgb;
}

}  // namespace

TEST(JpegCmyk, ColoursAsAPdfGivesThemStoredAsCmykOrYcck) {
    for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        const std::vector<uint8_t> jpeg = cmyk_jpeg(stored);
        int w = 0, h = 0;
        std::vector<uint8_t> cmyk;
        ASSERT_EQ(decode_jpeg_cmyk(jpeg.data(), jpeg.size(), w, h, cmyk, [](int, int) { return true; }),
                  CmykJpeg::Decoded);
        for (bool inverted : {false, true}) {
            const std::vector<float> decode = inverted ? std::vector<float>{1, 0, 1, 0, 1, 0, 1, 0} : std::vector<float>{};
            const std::vector<uint8_t> rgb = extracted_rgb(jpeg, decode);
            ASSERT_EQ(rgb.size(), size_t{kWidth} * kSide * 3);
            for (int i = 0; i < 4; ++i) {
                const Patch& p = kPatches[i];
                // The middle of the patch's middle row; inverted, ink c reads as 255 - c.
                const uint8_t* px = &rgb[(size_t{kSide / 2} * kWidth + i * kSide + kSide / 2) * 3];
                const int k = inverted ? 255 - p.k : p.k;
                auto shown = [&](int ink) { return (255 - (inverted ? 255 - ink : ink)) * (255 - k) / 255; };
                const int expected[3] = {shown(p.c), shown(p.m), shown(p.y)};
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(px[c], expected[c], 8)
                        << (stored == JCS_YCCK ? "YCCK" : "CMYK") << (inverted ? ", inverted" : "") << ", patch " << i
                        << ", channel " << c;
            }
        }
    }
}

TEST(JpegCmyk, DamagedOrOtherDataIsNotDecoded) {
    const std::vector<uint8_t> jpeg = cmyk_jpeg(JCS_YCCK);
    int w = 0, h = 0;
    std::vector<uint8_t> cmyk;
    auto any = [](int, int) { return true; };
    EXPECT_EQ(decode_jpeg_cmyk(jpeg.data(), jpeg.size(), w, h, cmyk, any), CmykJpeg::Decoded);
    EXPECT_EQ(cmyk.size(), size_t{kWidth} * kSide * 4);
    // Refused by the budget before any pixel memory is taken.
    EXPECT_EQ(decode_jpeg_cmyk(jpeg.data(), jpeg.size(), w, h, cmyk, [](int, int) { return false; }),
              CmykJpeg::Refused);
    EXPECT_TRUE(cmyk.empty());
    // Cut short, or cut in its header: no crash, and a cut header gives nothing.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{20}, jpeg.size() / 2, jpeg.size() - 1})
        decode_jpeg_cmyk(jpeg.data(), cut, w, h, cmyk, any);
    EXPECT_NE(decode_jpeg_cmyk(jpeg.data(), 20, w, h, cmyk, any), CmykJpeg::Decoded);
    // Data that are not JPEG data of four components go to the other decoder.
    const std::vector<uint8_t> not_jpeg(64, 0x41);
    EXPECT_EQ(decode_jpeg_cmyk(not_jpeg.data(), not_jpeg.size(), w, h, cmyk, any), CmykJpeg::Other);
}
