// TIFF and PNG predictors. The first five bytes choose Predictor, Colors, BitsPerComponent and
// Columns (255 and 0xFFFF stand for INT_MAX, to reach the overflow guards); the rest is the data.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "document/filters/predictor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    if (size < 5) return 0;
    StreamDecodeParms p;
    p.predictor = data[0] % 17;
    p.colors = data[1] == 255 ? INT_MAX : data[1] % 8;
    p.bits_per_component = data[2] == 255 ? INT_MAX : data[2] % 33;
    const int columns = data[3] << 8 | data[4];
    p.columns = columns == 0xFFFF ? INT_MAX : columns;
    const std::vector<uint8_t> bytes(data + 5, data + size);
    const std::vector<uint8_t> out = apply_predictor(bytes, p);
    const bool tiff = p.predictor == 2;
    const bool png = p.predictor >= 10 && p.predictor <= 15;
    if (!tiff && !png && out != bytes) std::abort();
    if (tiff && !out.empty() && out.size() != bytes.size()) std::abort();
    if (png && out.size() >= bytes.size() && !out.empty()) std::abort();
    return 0;
}
