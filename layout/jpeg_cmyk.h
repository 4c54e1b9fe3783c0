// Four-component JPEG data as the CMYK samples a PDF's DCTDecode filter gives: YCCK data (Adobe's
// colour transform) turned back into CMYK, and every sample as stored, with no inversion taken
// from the Adobe marker. A PDF says with the image's Decode array whether its samples are
// inverted; the stb decoder that reads the other JPEG data assumes they always are, and gave
// colour negatives of images with no Decode array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace CorExtract {

enum class CmykJpeg {
    Other,    // not JPEG data of four components, as far as its header tells: for another decoder
    Decoded,  // in `cmyk`
    Refused,  // four components, but refused by `accept` or damaged before its first row
};

// Decodes JPEG data of four components into `cmyk`, four bytes a pixel, rows packed, its header
// read by the decoder itself. `accept(width, height)` is asked before any pixel memory is taken.
// Damage past the first row leaves the rest of the image as the decoder fills it.
CmykJpeg decode_jpeg_cmyk(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint8_t>& cmyk,
                          const std::function<bool(int, int)>& accept);

}  // namespace CorExtract
