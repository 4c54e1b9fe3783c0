// Pixels of an image XObject as a PNG file: JPEG data decoded, 8-bit gray, RGB, CMYK and
// palette samples converted, a soft mask of the image's own size added as alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CorExtract {

struct CorImageXObject;

// Ceilings on what one image may make the converter allocate: pixels (width x height) and bytes
// of the converted pixel buffer. Checked in 64 bits against the image's declared size before
// any buffer is made; a larger image is listed without pixels.
constexpr int64_t kMaxImagePixels = int64_t{1} << 26;
constexpr int64_t kMaxImagePixelBytes = int64_t{1} << 28;

struct ImagePng {
    std::vector<uint8_t> png;  // empty when no pixels could be produced
    int32_t width = 0;         // the record's size, or the decoded JPEG's
    int32_t height = 0;
};

// `pixels_left`, when given, is a budget shared by several images: an image whose pixels exceed
// what is left is not converted, and the pixels of a converted image are taken from it.
ImagePng image_xobject_to_png(const CorImageXObject& image, int64_t* pixels_left = nullptr);

// Write callback for stbi_write_png_to_func: context is a std::vector<uint8_t> to append to.
// Page images are written by png_file (layout/png_file.h), which writes the bytes that encoder
// writes; the callback serves callers of the encoder itself.
void append_png_bytes(void* context, void* data, int size);

// One CMYK pixel as RGB. Without inversion the components are ink amounts (0 = no ink); with
// it they are stored inverted, as Adobe's JPEG writers do.
void cmyk_pixel_to_rgb(const uint8_t* cmyk, bool invert, uint8_t* rgb);

}  // namespace CorExtract
