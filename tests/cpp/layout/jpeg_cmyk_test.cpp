// Four-component JPEG images come out in the colours a PDF gives them: the samples as stored are
// ink amounts, inverted only by a Decode array, whether the JPEG holds them as CMYK or as YCCK.
// The stb decoder took every such image for inverted, and a photograph with no Decode array came
// out as its negative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <string>
#include <utility>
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

// Four-component JPEG data written by libjpeg, stored as `stored` (with the Adobe marker libjpeg
// writes for these); `setup` sets more of the encoder, `fill` gives each row.
std::vector<uint8_t> write_cmyk_jpeg(int width, int height, J_COLOR_SPACE stored, int quality,
                                     const std::function<void(jpeg_compress_struct&)>& setup,
                                     const std::function<void(int, uint8_t*)>& fill) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);
    jpeg_set_quality(&info, quality, TRUE);
    setup(info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    while (info.next_scanline < info.image_height) {
        fill(static_cast<int>(info.next_scanline), row.data());
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> cmyk_jpeg(J_COLOR_SPACE stored) {
    return write_cmyk_jpeg(
        kWidth, kSide, stored, 98, [](jpeg_compress_struct&) {},
        [](int, uint8_t* row) {
            for (int x = 0; x < kWidth; ++x) {
                const Patch& p = kPatches[x / kSide];
                row[x * 4] = p.c, row[x * 4 + 1] = p.m, row[x * 4 + 2] = p.y, row[x * 4 + 3] = p.k;
            }
        });
}

// The decoded rows, four bytes a pixel, each row checked to come once at most.
CmykJpeg decoded(const std::vector<uint8_t>& jpeg, int& w, int& h, std::vector<uint8_t>& cmyk) {
    cmyk.clear();
    CmykJpeg result = decode_jpeg_cmyk(
        jpeg.data(), jpeg.size(), w, h,
        [&](int width, int height) {
            cmyk.assign(size_t(width) * size_t(height) * 4, 0);
            return true;
        },
        [&](int y, const uint8_t* row) { std::copy(row, row + size_t(w) * 4, cmyk.begin() + size_t(w) * 4 * y); });
    if (result != CmykJpeg::Decoded) cmyk.clear();
    return result;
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
        ASSERT_EQ(decoded(jpeg, w, h, cmyk), CmykJpeg::Decoded);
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
    EXPECT_EQ(decoded(jpeg, w, h, cmyk), CmykJpeg::Decoded);
    EXPECT_EQ(cmyk.size(), size_t{kWidth} * kSide * 4);
    // Refused by the budget before any pixel memory is taken: no row is given.
    bool rows = false;
    EXPECT_EQ(decode_jpeg_cmyk(
                  jpeg.data(), jpeg.size(), w, h, [](int, int) { return false; },
                  [&](int, const uint8_t*) { rows = true; }),
              CmykJpeg::Refused);
    EXPECT_FALSE(rows);
    // Cut short, or cut in its header: no crash, and a cut header gives nothing.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{20}, jpeg.size() / 2, jpeg.size() - 1})
        decoded(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(cut)), w, h, cmyk);
    EXPECT_NE(decoded(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20), w, h, cmyk), CmykJpeg::Decoded);
    // Data that are not JPEG data of four components go to the other decoder.
    const std::vector<uint8_t> not_jpeg(64, 0x41);
    EXPECT_EQ(decoded(not_jpeg, w, h, cmyk), CmykJpeg::Other);
}

// A large image of one scan is decoded in bands, each band's decoder passing the rows before its
// band without making them: every row must be the one decoder's row, for each way of sampling and
// of restarting, and for damaged data, where the bands give way to the one decoder.
namespace {

struct Shape {
    const char* name;
    int width, height;
    J_COLOR_SPACE stored;
    int h_samp, v_samp;  // of the first component; the others 1 x 1
    int restart_rows;    // restart markers every this many MCU rows; 0 for none
    bool progressive;
};

const Shape kShapes[] = {
    {"CMYK", 300, 203, JCS_CMYK, 1, 1, 0, false},
    {"YCCK 2x2", 301, 197, JCS_YCCK, 2, 2, 0, false},
    {"YCCK 2x1", 233, 150, JCS_YCCK, 2, 1, 0, false},
    {"YCCK 1x2", 160, 141, JCS_YCCK, 1, 2, 0, false},
    {"CMYK, restarts", 257, 180, JCS_CMYK, 1, 1, 2, false},
    {"YCCK 2x2, restarts", 190, 211, JCS_YCCK, 2, 2, 1, false},
    {"CMYK, progressive", 200, 120, JCS_CMYK, 1, 1, 0, true},
};

// Gradients with noise, so that every block has coefficients of its own.
std::vector<uint8_t> shaped_jpeg(const Shape& shape) {
    uint32_t seed = 12345;
    return write_cmyk_jpeg(
        shape.width, shape.height, shape.stored, 90,
        [&](jpeg_compress_struct& info) {
            for (int c = 0; c < 4; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
            info.comp_info[0].h_samp_factor = shape.h_samp;
            info.comp_info[0].v_samp_factor = shape.v_samp;
            info.restart_in_rows = shape.restart_rows;
            if (shape.progressive) jpeg_simple_progression(&info);
        },
        [&](int y, uint8_t* row) {
            for (int x = 0; x < shape.width; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int noise = static_cast<int>((seed >> 16) % 41) - 20;
                const int v[4] = {x * 255 / shape.width, y * 255 / shape.height, (x + y) % 256, (x * y / 7) % 256};
                for (int c = 0; c < 4; ++c) row[static_cast<size_t>(x) * 4 + c] = static_cast<uint8_t>(std::clamp(v[c] + noise, 0, 255));
            }
        });
}

struct Decoding {
    CmykJpeg result;
    std::vector<uint8_t> cmyk;
    bool banded;
};

// Decoded by one decoder (bands < 0), or in `bands` bands, in turn on this thread or on threads.
Decoding decode_as(const std::vector<uint8_t>& jpeg, int bands, bool in_turn) {
    if (bands < 0) set_jpeg_cmyk_bands(SIZE_MAX, 0, false);
    else set_jpeg_cmyk_bands(1, bands, in_turn);
    const size_t before = jpeg_cmyk_banded_images();
    Decoding d;
    int w = 0, h = 0;
    d.result = decoded(jpeg, w, h, d.cmyk);
    d.banded = jpeg_cmyk_banded_images() != before;
    set_jpeg_cmyk_bands(0, 0, false);
    return d;
}

}  // namespace

TEST(JpegCmyk, BandsGiveTheRowsOfOneDecoder) {
    for (const Shape& shape : kShapes) {
        const std::vector<uint8_t> jpeg = shaped_jpeg(shape);
        const Decoding one = decode_as(jpeg, -1, false);
        ASSERT_EQ(one.result, CmykJpeg::Decoded) << shape.name;
        ASSERT_EQ(one.cmyk.size(), size_t(shape.width) * size_t(shape.height) * 4) << shape.name;
        for (int bands : {2, 3, 5, 8}) {
            const Decoding banded = decode_as(jpeg, bands, true);
            EXPECT_EQ(banded.result, CmykJpeg::Decoded) << shape.name << ", " << bands << " bands";
            EXPECT_TRUE(banded.cmyk == one.cmyk) << shape.name << ", " << bands << " bands";
            // An image of several scans has its entropy-coded data read whole before its first
            // row: it is decoded by one decoder.
            EXPECT_EQ(banded.banded, !shape.progressive) << shape.name << ", " << bands << " bands";
        }
    }
}

TEST(JpegCmyk, DamagedBandsGiveTheRowsOfOneDecoder) {
    int gave_way = 0;  // images whose bands met damage and were decoded again by one decoder
    for (const Shape& shape : {kShapes[1], kShapes[4]}) {
        const std::vector<uint8_t> jpeg = shaped_jpeg(shape);
        const size_t scan = jpeg.size() / 5;  // well inside the entropy-coded data
        std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
        for (double at : {0.3, 0.6, 0.9, 0.99})
            damaged.push_back({"cut at " + std::to_string(at),
                               std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * at))});
        for (size_t at : {scan, 2 * scan, 4 * scan}) {
            std::vector<uint8_t> flipped = jpeg;
            for (size_t k = at; k < at + 6; ++k) flipped[k] ^= 0x5a;
            damaged.push_back({"bytes changed at " + std::to_string(at), flipped});
            std::vector<uint8_t> marker = jpeg;  // a restart marker out of its order
            marker[at] = 0xFF, marker[at + 1] = 0xD3;
            damaged.push_back({"a marker at " + std::to_string(at), marker});
        }
        std::vector<uint8_t> trailing = jpeg;  // bytes after the end of the image
        trailing.insert(trailing.end() - 2, {0x12, 0x34, 0x56});
        damaged.push_back({"bytes before the end marker", trailing});
        for (const auto& [what, data] : damaged) {
            const Decoding one = decode_as(data, -1, false);
            for (bool in_turn : {true, false}) {
                const Decoding banded = decode_as(data, 4, in_turn);
                EXPECT_EQ(banded.result, one.result) << shape.name << ", " << what;
                EXPECT_TRUE(banded.cmyk == one.cmyk) << shape.name << ", " << what;
                gave_way += !banded.banded;
            }
        }
    }
    EXPECT_GT(gave_way, 0);
}

// Real threads: run under ThreadSanitizer too.
TEST(JpegCmyk, ParallelBandsGiveTheRowsOfOneDecoder) {
    for (const Shape& shape : {Shape{"CMYK", 900, 700, JCS_CMYK, 1, 1, 0, false},
                               Shape{"YCCK 2x2", 700, 650, JCS_YCCK, 2, 2, 0, false}}) {
        const std::vector<uint8_t> jpeg = shaped_jpeg(shape);
        const Decoding one = decode_as(jpeg, -1, false);
        ASSERT_EQ(one.result, CmykJpeg::Decoded) << shape.name;
        for (int round = 0; round < 3; ++round) {
            const Decoding banded = decode_as(jpeg, 6, false);
            EXPECT_EQ(banded.result, CmykJpeg::Decoded) << shape.name;
            EXPECT_TRUE(banded.banded) << shape.name;
            EXPECT_TRUE(banded.cmyk == one.cmyk) << shape.name << ", round " << round;
        }
    }
}
