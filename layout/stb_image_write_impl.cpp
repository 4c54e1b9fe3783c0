// The one translation unit that compiles the stb_image_write encoder for the whole library.
//
// PNG data goes through zlib at its fastest level rather than stb's own deflate: page images are
// encoded on the extraction path, where stb's compressor took most of the time of image-heavy
// pages, and zlib's fastest level is several times quicker for files of about the same size.
// Page images are now written by png_file (layout/png_file.h), which filters rows on several
// threads and writes the very bytes this encoder writes; the tests hold it to that.
#include <climits>
#include <cstdlib>

#include <zlib.h>

namespace {

// stb_image_write's compressor contract: a malloc'ed buffer it frees itself, or null on failure.
unsigned char* corvane_png_deflate(unsigned char* data, int data_len, int* out_len, int /*quality*/) {
    if (data_len < 0) return nullptr;
    uLongf size = compressBound(static_cast<uLong>(data_len));
    if (size > static_cast<uLongf>(INT_MAX)) return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (!out) return nullptr;
    if (compress2(out, &size, data, static_cast<uLong>(data_len), Z_BEST_SPEED) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *out_len = static_cast<int>(size);
    return out;
}

}  // namespace

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STBIW_ZLIB_COMPRESS corvane_png_deflate
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include "stb_image_write.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
