// Image blocks: pixels of image records as PNG data URIs, and how an image ends a text block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "layout/base64.h"
#include "layout/cor_text_extractor.h"
#include "layout/image_pixels.h"
#include "layout/image_png.h"
#include "layout/image_xobject.h"
#include "layout/jpeg_marker_check.h"
#include "placement_helpers.h"
#include "stb_image.h"
#include "stb_image_write.h"

namespace CorExtract {
namespace {

using Bytes = std::vector<uint8_t>;

std::shared_ptr<const Bytes> shared(Bytes b) { return std::make_shared<const Bytes>(std::move(b)); }

CorImageXObject image(int w, int h, Bytes data, const std::string& filter = "FlateDecode") {
    CorImageXObject img;
    img.width = w;
    img.height = h;
    img.filter = filter;
    img.data = shared(std::move(data));
    return img;
}

Bytes base64_decode(const std::string& s) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        int v = val(c);
        if (v < 0) break;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

struct Decoded {
    int w = 0, h = 0, channels = 0;
    Bytes pixels;
};

// The pixels of a block's data URI as stored in the PNG.
Decoded decode_block(const CorBlock& b) {
    Decoded d;
    const std::string prefix = "data:image/png;base64,";
    EXPECT_EQ(b.image.compare(0, prefix.size(), prefix), 0);
    Bytes png = base64_decode(b.image.substr(prefix.size()));
    uint8_t* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &d.w, &d.h, &d.channels, 0);
    EXPECT_NE(px, nullptr);
    if (px) {
        d.pixels.assign(px, px + static_cast<size_t>(d.w) * d.h * d.channels);
        stbi_image_free(px);
    }
    return d;
}

CorBlock only_block(const CorImageXObject& img, Rect box = {1, 2, 3, 4}) {
    CorTextExtractor ex;
    ex.begin_page(100, 100);
    ex.add_image(box, img);
    attach_image_pixels(ex.blocks, nullptr);
    EXPECT_EQ(ex.blocks.size(), 1u);
    return ex.blocks.empty() ? CorBlock{} : ex.blocks[0];
}

// A 5 x 3 grayscale JPEG (one component); the encoder here always writes three components.
const char kGrayJpeg[] =
    "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x43"
    "\x00\x03\x02\x02\x03\x02\x02\x03\x03\x03\x03\x04\x03\x03\x04\x05\x08\x05\x05\x04\x04\x05\x0a\x07"
    "\x07\x06\x08\x0c\x0a\x0c\x0c\x0b\x0a\x0b\x0b\x0d\x0e\x12\x10\x0d\x0e\x11\x0e\x0b\x0b\x10\x16\x10"
    "\x11\x13\x14\x15\x15\x15\x0c\x0f\x17\x18\x16\x14\x18\x12\x14\x15\x14\xff\xc0\x00\x0b\x08\x00\x03"
    "\x00\x05\x01\x01\x11\x00\xff\xc4\x00\x14\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x08\xff\xc4\x00\x1d\x10\x00\x01\x02\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x02\x07\x42\x00\x05\x08\x16\x26\x51\x71\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\x4c\x24\x54"
    "\xae\x93\x5b\x23\x82\x4a\x9a\xc2\xd7\x63\xff\xd9";

Bytes gray_jpeg() { return Bytes(kGrayJpeg, kGrayJpeg + sizeof kGrayJpeg - 1); }

Bytes jpeg(int w, int h, int comp) {
    Bytes pixels(static_cast<size_t>(w) * h * comp);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37);
    Bytes out;
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<Bytes*>(ctx);
            v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w, h, comp, pixels.data(), 90);
    return out;
}

TEST(Base64, StandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
    for (const auto& [in, want] : cases) {
        std::string out = "x";
        append_base64(out, reinterpret_cast<const uint8_t*>(in.data()), in.size());
        EXPECT_EQ(out, "x" + want) << in;
    }
}

// A picture's text of a megabyte and more is written in pieces on several threads: it must be the
// text of its 3-byte groups written one after another, whatever the size's remainder.
TEST(Base64, LargeDataAsItsGroupsOneAfterAnother) {
    for (size_t size : {size_t{1} << 20, (size_t{1} << 20) + 1, (size_t{1} << 20) + 2, size_t{3} * 196608 * 5 + 4}) {
        Bytes data(size);
        uint32_t seed = static_cast<uint32_t>(size);
        for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        std::string whole = "x";
        append_base64(whole, data.data(), data.size());
        std::string pieces = "x";
        constexpr size_t kStep = 3 * 1000;  // small calls, each written by the calling thread
        for (size_t at = 0; at < size; at += kStep) append_base64(pieces, data.data() + at, std::min(kStep, size - at));
        EXPECT_TRUE(whole == pieces) << size;
    }
}

TEST(ImageBlock, EmptyDataAddsNothingAndKeepsTheTextBlock) {
    using testing::write;
    CorTextExtractor ex;
    ex.begin_page(200, 200);
    write(ex, U"ab", 10, 100);
    ex.add_image({0, 0, 10, 10}, std::shared_ptr<const CorImageXObject>());
    ex.add_image({0, 0, 10, 10}, image(1, 1, {}));
    write(ex, U"cd", 20, 100);
    ASSERT_EQ(ex.blocks.size(), 1u);
    ASSERT_EQ(ex.blocks[0].lines.size(), 1u);
    EXPECT_EQ(testing::utf8_of(ex.blocks[0].lines[0]), "abcd");
}

TEST(ImageBlock, TextAfterAnImageStartsANewBlockEvenOnTheSameLine) {
    using testing::write;
    CorTextExtractor ex;
    ex.begin_page(200, 200);
    float x = write(ex, U"ab", 10, 100);
    ex.add_image({0, 0, 10, 10}, image(1, 1, {7}));
    write(ex, U"cd", x, 100);
    ASSERT_EQ(ex.blocks.size(), 3u);
    EXPECT_EQ(ex.blocks[0].type, kCorBlockText);
    EXPECT_EQ(ex.blocks[1].type, kCorBlockImage);
    EXPECT_EQ(ex.blocks[2].type, kCorBlockText);
    EXPECT_EQ(testing::utf8_of(ex.blocks[2].lines[0]), "cd");
    CorPage page = ex.finish_page();
    EXPECT_EQ(page.blocks.size(), 3u);
}

TEST(ImageBlock, RecordFieldsAreCopiedEvenWithoutPixels) {
    CorImageXObject img = image(40, 30, {1, 2, 3}, "CCITTFaxDecode");
    img.color_space = "DeviceGray";
    img.decode = {1, 0};
    CorBlock b = only_block(img, {5, 6, 7, 8});
    EXPECT_EQ(b.type, kCorBlockImage);
    EXPECT_TRUE(b.image.empty());
    EXPECT_EQ(b.ext, "png");
    EXPECT_EQ(b.width, 40);
    EXPECT_EQ(b.height, 30);
    EXPECT_EQ(b.color_space, "DeviceGray");
    EXPECT_EQ(b.decode, (std::vector<float>{1, 0}));
    EXPECT_EQ(b.bbox.x0, 5);
    EXPECT_EQ(b.bbox.y1, 8);
    EXPECT_TRUE(b.lines.empty());
}

TEST(ImageBlock, NoPixelsForOtherDepthsSizesAndSampleCounts) {
    CorImageXObject sixteen = image(2, 2, Bytes(8, 0x80));
    sixteen.bits_per_component = 16;
    CorImageXObject two_samples = image(2, 2, Bytes(8, 0x80));   // gray + alpha: not drawn
    CorImageXObject too_short = image(4, 4, Bytes(15, 0x80));    // fewer bytes than pixels
    CorImageXObject negative = image(-3, 4, Bytes(12, 0x80));
    CorImageXObject huge = image(INT32_MAX, INT32_MAX, Bytes(64, 0x80));
    for (const CorImageXObject* img : {&sixteen, &two_samples, &too_short, &negative, &huge}) {
        CorBlock b = only_block(*img);
        EXPECT_TRUE(b.image.empty());
        EXPECT_EQ(b.width, img->width);
        EXPECT_EQ(b.height, img->height);
    }
}

TEST(ImageBlock, GrayAndRgbSamplesWithAndWithoutSoftMask) {
    CorImageXObject gray = image(2, 2, {0, 64, 128, 255});
    Decoded d = decode_block(only_block(gray));
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.pixels, (Bytes{0, 64, 128, 255}));

    gray.smask = shared({10, 20, 30, 40});
    d = decode_block(only_block(gray));
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.pixels, (Bytes{0, 10, 64, 20, 128, 30, 255, 40}));

    gray.smask = shared({10, 20, 30});  // one byte short of the image: not a mask of this image
    d = decode_block(only_block(gray));
    EXPECT_EQ(d.channels, 1);

    CorImageXObject rgb = image(1, 2, {1, 2, 3, 4, 5, 6, 99});  // a trailing extra byte is ignored
    d = decode_block(only_block(rgb));
    EXPECT_EQ(d.channels, 3);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 4, 5, 6}));
    rgb.smask = shared({200, 100, 50});  // a longer mask still covers every pixel
    d = decode_block(only_block(rgb));
    EXPECT_EQ(d.channels, 4);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 200, 4, 5, 6, 100}));

    CorImageXObject unfiltered = image(1, 1, {42}, "");
    EXPECT_EQ(decode_block(only_block(unfiltered)).pixels, Bytes{42});
}

// The record's data is already decoded by every filter the document core knows, so the filter
// text only says whether it holds samples, a JPEG file, or a format that is not drawn.
TEST(ImageBlock, FilterNamesAndChainsChooseTheDecoder) {
    struct Case {
        std::string filter;
        bool jpeg_pixels, sample_pixels;
    } cases[] = {
        {"DCTDecode", true, false},          {"[/DCTDecode]", true, false},
        {"[ /FlateDecode /DCT ]", true, false}, {"[/LZWDecode /DCTDecode]", true, false},
        {"FlateDecode", false, true},        {"[ /FlateDecode ]", false, true},
        {"LZWDecode", false, true},          {"[/AHx /Fl]", false, true},
        {"RunLengthDecode", false, true},    {"", false, true},
        {"CCITTFaxDecode", false, false},    {"JPXDecode", false, false},
        {"[/FlateDecode /JBIG2Decode]", false, false}, {"[/DCTDecode /FlateDecode]", false, false},
        {"Unknown", false, false},
    };
    for (const Case& c : cases) {
        CorBlock j = only_block(image(5, 3, gray_jpeg(), c.filter));
        EXPECT_EQ(!j.image.empty(), c.jpeg_pixels) << c.filter;
        CorBlock g = only_block(image(2, 1, {1, 2}, c.filter));
        EXPECT_EQ(!g.image.empty(), c.sample_pixels) << c.filter;
    }
}

TEST(ImageBlock, PaletteIndexesPastTheEndAreBlack) {
    CorImageXObject img = image(3, 1, {0, 1, 2});
    img.palette = {255, 0, 0, 0, 255, 0, 7};  // two whole entries and a stray byte
    Decoded d = decode_block(only_block(img));
    EXPECT_EQ(d.channels, 3);
    EXPECT_EQ(d.pixels, (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 0}));

    img.smask = shared({1, 2, 3});
    d = decode_block(only_block(img));
    EXPECT_EQ(d.channels, 4);
    EXPECT_EQ(d.pixels, (Bytes{255, 0, 0, 1, 0, 255, 0, 2, 0, 0, 0, 3}));
}

TEST(ImageBlock, PaletteEntriesFollowTheBaseSpace) {
    struct Case {
        std::string cs;
        Bytes palette;
        Bytes rgb;  // of the indexes 0, 1, 2
    } cases[] = {
        {"[/Indexed /DeviceRGB 2 <>]", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"[/Indexed /DeviceGray 2 <>]", {10, 20, 30}, {10, 10, 10, 20, 20, 20, 30, 30, 30}},
        {"[/I /G 1 <>]", {10, 20}, {10, 10, 10, 20, 20, 20, 0, 0, 0}},
        {"[/Indexed /DeviceCMYK 1 <>]", {0, 0, 0, 0, 0, 0, 0, 255}, {255, 255, 255, 0, 0, 0, 0, 0, 0}},
        {"[/Indexed [/ICCBased 5 0 R] 2 <>]", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 0, 0, 0}},
        {"", {1, 2, 3}, {1, 2, 3, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CorImageXObject img = image(3, 1, {0, 1, 2});
        img.color_space = c.cs;
        img.palette = c.palette;
        Decoded d = decode_block(only_block(img));
        EXPECT_EQ(d.channels, 3) << c.cs;
        EXPECT_EQ(d.pixels, c.rgb) << c.cs;
    }
}

TEST(ImageBlock, CmykSamplesAndInversion) {
    CorImageXObject img = image(2, 1, {0, 0, 0, 0, 255, 0, 0, 0});
    Decoded d = decode_block(only_block(img));
    EXPECT_EQ(d.channels, 3);
    EXPECT_EQ(d.pixels, (Bytes{255, 255, 255, 0, 255, 255}));

    img.decode = {1, 0, 1, 0, 1, 0, 1, 0};
    d = decode_block(only_block(img));
    EXPECT_EQ(d.pixels, (Bytes{0, 0, 0, 0, 0, 0}));

    img.decode = {1, 0};  // fewer than eight numbers: stored as ink amounts
    EXPECT_EQ(decode_block(only_block(img)).pixels, (Bytes{255, 255, 255, 0, 255, 255}));
}

TEST(ImageBlock, CmykPixelFormula) {
    struct Case {
        Bytes cmyk;
        bool invert;
        Bytes rgb;
    } cases[] = {
        // Single precision, truncated: (1 - 128/255) * 255 lands just below 127.
        {{0, 0, 0, 0}, false, {255, 255, 255}},   {{0, 0, 0, 255}, false, {0, 0, 0}},
        {{255, 0, 128, 0}, false, {0, 255, 126}}, {{128, 128, 128, 128}, false, {63, 63, 63}},
        {{255, 255, 255, 255}, true, {255, 255, 255}}, {{255, 128, 0, 128}, true, {128, 64, 0}},
    };
    for (const Case& c : cases) {
        uint8_t rgb[3];
        cmyk_pixel_to_rgb(c.cmyk.data(), c.invert, rgb);
        EXPECT_EQ(Bytes(rgb, rgb + 3), c.rgb) << int(c.cmyk[0]) << " " << int(c.cmyk[3]) << " " << c.invert;
    }
}

TEST(ImageBlock, JpegTakesTheDecodedSizeAndChannels) {
    for (int comp : {1, 3}) {
        CorImageXObject img = image(99, 77, comp == 1 ? gray_jpeg() : jpeg(5, 3, 3), "DCTDecode");
        CorBlock b = only_block(img);
        EXPECT_EQ(b.width, 5);
        EXPECT_EQ(b.height, 3);
        Decoded d = decode_block(b);
        EXPECT_EQ(d.channels, comp);
        EXPECT_EQ(d.w, 5);
        EXPECT_EQ(d.h, 3);
    }
}

TEST(ImageBlock, BrokenOrOversizedJpegKeepsTheRecordSize) {
    Bytes broken = jpeg(4, 4, 3);
    broken.resize(20);
    CorBlock b = only_block(image(12, 13, broken, "DCTDecode"));
    EXPECT_TRUE(b.image.empty());
    EXPECT_EQ(b.width, 12);
    EXPECT_EQ(b.height, 13);

    // A valid stream whose frame header claims 60000 x 60000 pixels: refused before decoding.
    Bytes big = jpeg(8, 8, 3);
    bool patched = false;
    for (size_t i = 0; i + 8 < big.size(); ++i) {
        if (big[i] == 0xFF && (big[i + 1] == 0xC0 || big[i + 1] == 0xC2)) {
            big[i + 5] = 0xEA, big[i + 6] = 0x60, big[i + 7] = 0xEA, big[i + 8] = 0x60;
            patched = true;
            break;
        }
    }
    ASSERT_TRUE(patched);
    int w = 0, h = 0, comp = 0;
    ASSERT_TRUE(stbi_info_from_memory(big.data(), static_cast<int>(big.size()), &w, &h, &comp));
    ASSERT_EQ(w, 60000);
    b = only_block(image(8, 8, big, "DCTDecode"));
    EXPECT_TRUE(b.image.empty());
    EXPECT_EQ(b.width, 8);
}

// The decoder this library is built with overruns its Huffman tables on a DHT segment of more
// than 256 codes; such data must not reach it.
TEST(JpegMarkerCheck, RefusesHuffmanTablesTheDecoderWouldOverrun) {
    const Bytes good = jpeg(8, 8, 3);
    EXPECT_TRUE(jpeg_safe_for_decoder(good.data(), good.size()));
    EXPECT_TRUE(jpeg_safe_for_decoder(gray_jpeg().data(), gray_jpeg().size()));

    size_t dht = 0;
    for (size_t i = 2; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xC4) {
            dht = i;
            break;
        }
    ASSERT_GT(dht, 0u);
    Bytes overrun = good;
    overrun[dht + 5 + 15] = 0xFF;  // the last count of the first table: far more than 256 codes
    overrun[dht + 5 + 14] = 0xFF;
    EXPECT_FALSE(jpeg_safe_for_decoder(overrun.data(), overrun.size()));
    CorBlock b = only_block(image(8, 8, overrun, "DCTDecode"));
    EXPECT_TRUE(b.image.empty());

    // Cut inside the counts: the decoder reads the missing bytes as 0 and still adds up past 256.
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(dht + 5 + 12));
    for (size_t i = dht + 5; i < cut.size(); ++i) cut[i] = 0x30;
    EXPECT_FALSE(jpeg_safe_for_decoder(cut.data(), cut.size()));

    const Bytes not_jpeg = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_FALSE(jpeg_safe_for_decoder(not_jpeg.data(), not_jpeg.size()));
    EXPECT_FALSE(jpeg_safe_for_decoder(good.data(), 1));
}

// The decoder's Huffman tables are uninitialised until a DHT segment fills them: a scan that names
// a table no DHT defined must not reach it.
TEST(JpegMarkerCheck, RefusesScansThatNameUndefinedHuffmanTables) {
    const Bytes good = jpeg(8, 8, 3);
    size_t sos = 0;
    for (size_t i = 2; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    ASSERT_GT(sos, 0u);
    ASSERT_EQ(good[sos + 4], 3);  // three components: id, tables; id, tables; id, tables
    const size_t first_tables = sos + 6;
    const size_t se = sos + 4 + 1 + 2 * 3 + 1;  // Se: after the count, three components and Ss
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        bool safe;
    };
    const Case cases[] = {
        {"DC slot 2 never defined", first_tables, 0x20, false},
        {"AC slot 3 never defined", first_tables + 2, 0x13, false},
        {"slot out of range: the decoder refuses it itself", first_tables, 0x50, true},
        {"a DC-only scan needs no AC table", se, 0x00, true},
    };
    for (const Case& c : cases) {
        Bytes patched = good;
        patched[c.at] = c.value;
        if (c.at == se) patched[first_tables] = 0x03;  // AC slot 3 undefined but unused
        EXPECT_EQ(jpeg_safe_for_decoder(patched.data(), patched.size()), c.safe) << c.what;
        if (!c.safe) EXPECT_TRUE(only_block(image(8, 8, patched, "DCTDecode")).image.empty()) << c.what;
    }
}

// A few bytes of scan data under a frame header that declares millions of blocks: the decoder would
// fill the picture from nothing, work out of all proportion to the input.
TEST(JpegMarkerCheck, RefusesFramesFarLargerThanTheirData) {
    auto frame_resized = [](Bytes data, int w, int h) {
        for (size_t i = 2; i + 8 < data.size(); ++i)
            if (data[i] == 0xFF && data[i + 1] == 0xC0) {
                data[i + 5] = static_cast<uint8_t>(h >> 8), data[i + 6] = static_cast<uint8_t>(h);
                data[i + 7] = static_cast<uint8_t>(w >> 8), data[i + 8] = static_cast<uint8_t>(w);
                return data;
            }
        ADD_FAILURE() << "no frame header";
        return data;
    };
    const Bytes small = jpeg(16, 16, 3);
    EXPECT_TRUE(jpeg_safe_for_decoder(small.data(), small.size()));
    const Bytes big = frame_resized(small, 8000, 4000);
    EXPECT_FALSE(jpeg_safe_for_decoder(big.data(), big.size()));
    EXPECT_TRUE(only_block(image(16, 16, big, "DCTDecode")).image.empty());

    // Real pictures, and a real one cut short with half its data left, still decode.
    const Bytes large = jpeg(320, 240, 3);
    EXPECT_TRUE(jpeg_safe_for_decoder(large.data(), large.size()));
    Bytes cut(large.begin(), large.begin() + static_cast<std::ptrdiff_t>(large.size() / 2));
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    EXPECT_TRUE(jpeg_safe_for_decoder(cut.data(), cut.size()));
    EXPECT_FALSE(only_block(image(320, 240, cut, "DCTDecode")).image.empty());
}

TEST(ImageBlock, CmykJpegRecordKeepsDecoderChannels) {
    // The decoder turns four-component JPEG data into RGB itself; the block is then RGB too.
    CorImageXObject img = image(2, 2, jpeg(2, 2, 3), "DCTDecode");
    img.color_space = "DeviceCMYK";
    EXPECT_EQ(decode_block(only_block(img)).channels, 3);
}

// A JPEG that never defines the quantisation tables its frame names decodes to the same pixels
// whatever memory held before: the decoder's state starts zeroed, not as earlier allocations left
// it (the pixels of such an image changed from call to call, made of bytes freed by others).
TEST(ImageBlock, JpegWithoutItsTablesDecodesAlikeWhateverMemoryHeld) {
    const Bytes whole = jpeg(16, 16, 3);
    Bytes data;
    for (size_t i = 0; i < whole.size();) {
        const bool marker = whole[i] == 0xFF && i + 3 < whole.size();
        if (marker && whole[i + 1] == 0xDB) {  // DQT: left out
            i += 2 + (size_t{whole[i + 2]} << 8 | whole[i + 3]);
            continue;
        }
        if (marker && whole[i + 1] == 0xDA) {  // the scan to the end
            data.insert(data.end(), whole.begin() + static_cast<std::ptrdiff_t>(i), whole.end());
            break;
        }
        data.push_back(whole[i++]);
    }
    ASSERT_LT(data.size(), whole.size());
    std::string first;
    for (const int fill : {0x00, 0x5A, 0xA5, 0xFF}) {
        for (size_t size = 12 << 10; size < 40 << 10; size += 256) {
            void* junk = std::malloc(size);
            ASSERT_NE(junk, nullptr);
            std::memset(junk, fill, size);
            std::free(junk);
        }
        const std::string uri = only_block(image(16, 16, data, "DCTDecode")).image;
        if (fill == 0x00) first = uri;
        EXPECT_EQ(uri, first) << "after memory filled with " << fill;
    }
}

// A page painting one image object many times converts it once: every block shows the same
// bytes. Distinct images share the page's pixel budget; those past it are listed without
// pixels and keep their declared size.
TEST(ImageBlock, PagePixelsAreMadeOncePerImageWithinTheBudget) {
    auto shared_record = [](CorImageXObject img, int number) {
        img.object_number = number;
        return std::make_shared<const CorImageXObject>(std::move(img));
    };
    auto a = shared_record(image(3, 3, Bytes(9, 7)), 5);       // 9 pixels
    auto a_again = shared_record(image(3, 3, Bytes(9, 7)), 5);  // the same object under another name
    auto b = shared_record(image(2, 1, {1, 2}), 6);             // 2 pixels
    auto c = shared_record(image(1, 1, {3}), 7);                // 1 pixel
    CorTextExtractor ex;
    ex.begin_page(100, 100);
    for (const auto& img : {a, a, a_again, b, c, a}) ex.add_image({0, 0, 1, 1}, img);
    attach_image_pixels(ex.blocks, nullptr, 10);
    ASSERT_EQ(ex.blocks.size(), 6u);
    for (size_t i : {1, 2, 5}) EXPECT_EQ(ex.blocks[i].image, ex.blocks[0].image);
    EXPECT_EQ(decode_block(ex.blocks[0]).pixels, Bytes(9, 7));
    EXPECT_TRUE(ex.blocks[3].image.empty());  // 2 more pixels than the 1 left
    EXPECT_EQ(ex.blocks[3].width, 2);
    EXPECT_EQ(decode_block(ex.blocks[4]).pixels, Bytes{3});  // the last pixel still fits
}

// Only an image that is converted takes pixels from the shared budget.
TEST(ImageBlock, SharedBudgetIsTakenOnlyByConvertedImages) {
    int64_t left = 5;
    EXPECT_TRUE(image_xobject_to_png(image(2, 2, Bytes(4, 1)), &left).png.size() > 0);
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(image_xobject_to_png(image(2, 1, Bytes(2, 1)), &left).png.empty());
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(image_xobject_to_png(image(1, 1, Bytes(1, 1), "CCITTFaxDecode"), &left).png.empty());
    EXPECT_EQ(left, 1);  // not converted: nothing taken
}

// The pages of one call share their images across threads: an image every page asks for is made
// twice in all (for the first page alone, then once to keep), each page takes its pixels from its
// own budget, a page whose budget is short of them makes it itself and gets what it would alone,
// and an image made without pixels is not kept.
TEST(SharedImagesThreads, RepeatedImagesAreMadeTwiceAndEachPageKeepsItsBudget) {
    SharedImages images;
    std::atomic<int> made{0};
    auto make_for = [&](int number) {
        return [&made, number](int64_t& left) {
            ++made;
            SharedImages::Made m;
            m.width = m.height = 3;
            if (number == 9 || left < 9) return m;  // 9 is never made; a short budget gets nothing
            left -= 9;
            m.pixels = 9;
            m.uri = "data:" + std::to_string(number);
            return m;
        };
    };
    // Pages on eight threads at once: all with room for the image, then every third one short.
    constexpr int kThreads = 8, kPages = 12;
    auto pages_on_threads = [&](bool some_short) {
        std::vector<std::thread> threads;
        std::vector<int> wrong(kThreads, 0);
        int short_pages = 0;
        for (int t = 0; t < kThreads; ++t) {
            for (int page = 0; page < kPages; ++page) short_pages += some_short && (t + page) % 3 == 0;
            threads.emplace_back([&, t] {
                for (int page = 0; page < kPages; ++page) {
                    const bool short_budget = some_short && (t + page) % 3 == 0;
                    int64_t left = short_budget ? 8 : 100;
                    const SharedImages::Made m = images.made_for_page(5, left, make_for(5));
                    wrong[t] += !(short_budget ? m.uri.empty() && left == 8 : m.uri == "data:5" && left == 91);
                }
            });
        }
        for (std::thread& t : threads) t.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
        return short_pages;
    };
    pages_on_threads(false);
    EXPECT_EQ(made.load(), 2);
    made = 0;
    const int short_pages = pages_on_threads(true);
    EXPECT_EQ(made.load(), short_pages);  // each short page makes its own; the others take the kept one
    made = 0;
    for (int page = 0; page < 3; ++page) {
        int64_t left = 100;
        EXPECT_TRUE(images.made_for_page(9, left, make_for(9)).uri.empty());
        EXPECT_EQ(left, 100);
    }
    EXPECT_EQ(made.load(), 3);
}

// Large images of one page are made at once where the page's budget holds the most each may ask
// of it, and one by one otherwise: every block gets what the images made one after another give.
// A JPEG's size is its data's, whatever its record declares.
TEST(ImageBlockThreads, LargeImagesOfAPageGetWhatTheyGetOneByOne) {
    auto gray = [](int w, int h, int seed) {
        Bytes px(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * seed + i / 977);
        return image(w, h, std::move(px));
    };
    auto numbered = [](CorImageXObject img, int number) {
        img.object_number = number;
        return std::make_shared<const CorImageXObject>(std::move(img));
    };
    const auto a = numbered(gray(300, 300, 7), 11);                          // 90,000 pixels
    const auto j = numbered(image(10, 10, jpeg(320, 240, 3), "DCTDecode"), 12);  // 76,800, declared 100
    const auto b = numbered(gray(300, 300, 13), 13);
    const auto icon = numbered(gray(4, 4, 3), 14);
    const auto a_again = numbered(gray(300, 300, 7), 11);  // the same object under another name
    const std::vector<std::shared_ptr<const CorImageXObject>> painted = {a, icon, j, a_again, b, a};
    const std::string alone_a = only_block(*a).image, alone_j = only_block(*j).image, alone_b = only_block(*b).image,
                      alone_icon = only_block(*icon).image;
    ASSERT_FALSE(alone_j.empty());

    struct Case {
        int64_t budget;
        bool b_shown;  // b fits in what a, the icon and the JPEG (256,816 pixels with b) leave
    };
    for (const Case& c : {Case{kMaxPagePixels, true}, Case{260'000, true}, Case{250'000, false}}) {
        for (int round = 0; round < 4; ++round) {
            CorTextExtractor ex;
            ex.begin_page(100, 100);
            for (const auto& img : painted) ex.add_image({0, 0, 1, 1}, img);
            attach_image_pixels(ex.blocks, nullptr, c.budget);
            ASSERT_EQ(ex.blocks.size(), painted.size());
            // Compared whole, not printed: each is kilobytes of base64.
            auto same = [&](size_t i, const std::string& want) {
                EXPECT_TRUE(ex.blocks[i].image == want) << "block " << i << ", budget " << c.budget;
            };
            for (size_t i : {0, 3, 5}) same(i, alone_a);
            same(1, alone_icon);
            same(2, alone_j);
            same(4, c.b_shown ? alone_b : std::string());
            EXPECT_EQ(ex.blocks[2].width, 320) << c.budget;
            EXPECT_EQ(ex.blocks[4].width, 300) << c.budget;
        }
    }
}

}  // namespace
}  // namespace CorExtract
