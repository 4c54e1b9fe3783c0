// One image record straight into the pixel converter: JPEG data through the marker check and the
// decoder, and sample data with every layout the converter knows, under a pixel budget the last
// byte chooses. The input's bytes are also written as the pixels of a small image, and the PNG
// file writer must give the reference encoder's bytes for them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/image_record.h"
#include "layout/image_png.h"
#include "layout/png_file.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    png_as_the_reference_writes(data, size);
    CorExtract::CorImageXObject img;
    if (!fuzz::image_record_from_bytes(data, size, img)) return 0;
    CorExtract::image_xobject_to_png(img);
    int64_t budget = int64_t{data[size - 1]} * 16;
    CorExtract::image_xobject_to_png(img, &budget);
    return 0;
}
