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

// True when `data` is a JPEG of four components. Reads the frame header only.
bool jpeg_has_four_components(const uint8_t* data, size_t size);

// Decodes a JPEG of four components into `cmyk`, four bytes a pixel, rows packed. `accept(width,
// height)` is asked before any pixel memory is taken. False when the data is not such a JPEG,
// is damaged before its first row, or accept refused it; damage past that leaves the rest of the
// image as the decoder fills it.
bool decode_jpeg_cmyk(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint8_t>& cmyk,
                      const std::function<bool(int, int)>& accept);

}  // namespace CorExtract
