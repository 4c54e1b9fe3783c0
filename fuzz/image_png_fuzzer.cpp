// One image record straight into the pixel converter: JPEG data through the marker check and the
// decoder, and sample data with every layout the converter knows, under a pixel budget the last
// byte chooses.
#include <cstddef>
#include <cstdint>

#include "fuzz/image_record.h"
#include "layout/image_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CorExtract::CorImageXObject img;
    if (!fuzz::image_record_from_bytes(data, size, img)) return 0;
    CorExtract::image_xobject_to_png(img);
    int64_t budget = int64_t{data[size - 1]} * 16;
    CorExtract::image_xobject_to_png(img, &budget);
    return 0;
}
