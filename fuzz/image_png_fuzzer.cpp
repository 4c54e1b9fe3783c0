// One image record straight into the pixel converter: JPEG data through the marker check and the
// decoder, and sample data with every layout the converter knows, under a budget of a million
// pixels and under one the last byte chooses. The input's bytes are also written as the pixels
// of a small image, and the PNG file writer must give the reference encoder's bytes for them;
// and deflated as that writer deflates large images, in stretches parsed in turn, they must give
// zlib's bytes. JPEG data of four components decoded in bands, each band on a decoder of its
// own, must give the rows and the result of one decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/image_record.h"
#include "layout/image_png.h"
#include "layout/jpeg_cmyk.h"
#include "layout/png_file.h"
#include "layout/zlib_level1.h"
#include "stb_image_write.h"

namespace {

void png_as_the_reference_writes(const uint8_t* data, size_t size) {
    if (size < 3) return;
    const int channels = 1 + data[0] % 4, width = 1 + data[1] % 80;
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const int height = static_cast<int>(std::min<size_t>((size - 2) / row, 80));
    if (height < 1) return;
    const uint8_t* pixels = data + 2;
    std::vector<uint8_t> reference;
    if (!stbi_write_png_to_func(CorExtract::append_png_bytes, &reference, width, height, channels, pixels,
                                static_cast<int>(row)))
        return;
    if (CorExtract::png_file(pixels, width, height, channels) != reference) __builtin_trap();
}

// Stretches of at most 1,320 bytes with lead-ins of up to 2,550, so that short inputs are cut
// in several and runs start anywhere from the input's start to past their stretch's start.
void deflate_as_zlib(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const std::vector<uint8_t> reference = CorExtract::zlib_compress2_fastest(data, size);
    if (reference.empty()) return;
    CorExtract::set_zlib_level1_sharing(1, 300 + data[0] * 4u, data[1] * 10u, true);
    const std::vector<uint8_t> ours = CorExtract::zlib_level1(data, size);
    CorExtract::set_zlib_level1_sharing(0, 0, 0, false);
    if (ours != reference) __builtin_trap();
}

struct Rows {
    CorExtract::CmykJpeg result;
    std::vector<uint8_t> samples;
};

Rows cmyk_rows(const std::vector<uint8_t>& jpeg) {
    Rows out;
    int w = 0, h = 0;
    out.result = CorExtract::decode_jpeg_cmyk(
        jpeg.data(), jpeg.size(), w, h,
        [&](int width, int height) {
            if (int64_t{width} * height > (int64_t{1} << 20)) return false;
            out.samples.assign(size_t(width) * size_t(height) * 4, 0);
            return true;
        },
        [&](int y, const uint8_t* row) {
            std::copy(row, row + size_t(w) * 4, out.samples.begin() + ptrdiff_t(size_t(w) * 4 * size_t(y)));
        });
    return out;
}

void jpeg_bands_as_one_decoder(const CorExtract::CorImageXObject& img, uint8_t choice) {
    if (img.filter != "DCTDecode" || !img.data) return;
    CorExtract::set_jpeg_cmyk_bands(SIZE_MAX, 0, false);
    const Rows one = cmyk_rows(*img.data);
    if (one.result == CorExtract::CmykJpeg::Other) {
        CorExtract::set_jpeg_cmyk_bands(0, 0, false);
        return;
    }
    CorExtract::set_jpeg_cmyk_bands(1, 2 + choice % 7, true);
    const Rows banded = cmyk_rows(*img.data);
    CorExtract::set_jpeg_cmyk_bands(0, 0, false);
    if (banded.result != one.result) __builtin_trap();
    if (one.result == CorExtract::CmykJpeg::Decoded && banded.samples != one.samples) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    png_as_the_reference_writes(data, size);
    deflate_as_zlib(data, size);
    CorExtract::CorImageXObject img;
    if (!fuzz::image_record_from_bytes(data, size, img)) return 0;
    jpeg_bands_as_one_decoder(img, data[size - 1]);
    // A few bytes of JPEG data can declare tens of millions of pixels, within the converter's
    // ceilings; under the sanitizers such an image outlasts the fuzzer's time limit, so even the
    // larger of the two budgets stays at a million pixels.
    int64_t large = int64_t{1} << 20;
    CorExtract::image_xobject_to_png(img, &large);
    int64_t budget = int64_t{data[size - 1]} * 16;
    CorExtract::image_xobject_to_png(img, &budget);
    return 0;
}
