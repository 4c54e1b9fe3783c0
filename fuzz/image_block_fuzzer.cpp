// Image records into the page's text extractor, which records each image (its pixels are made
// later, by the converter that fuzz/image_png_fuzzer.cpp feeds).
#include <cstddef>
#include <cstdint>

#include "fuzz/image_record.h"
#include "layout/cor_text_extractor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CorExtract::CorImageXObject img;
    if (!fuzz::image_record_from_bytes(data, size, img)) return 0;
    CorExtract::CorTextExtractor extractor;
    extractor.begin_page(100, 100);
    extractor.add_image(CorExtract::Rect{0, 0, 10, 10}, img);
    return 0;
}
