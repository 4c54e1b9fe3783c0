// PNG files of 8-bit pixels, written byte for byte as the stb_image_write encoder that the
// library compiles writes them (each row's filter chosen by the least sum of the magnitudes of
// its filtered bytes, the rows deflated by zlib at its fastest level): the rows of a large image
// are filtered on several threads, which for a page holding one large image was a third of the
// page, left on one worker while the others had nothing to do.
#pragma once

#include <cstdint>
#include <vector>

namespace CorExtract {

// `channels` 1 (gray), 2 (gray and alpha), 3 (RGB) or 4 (RGBA) bytes a pixel, rows packed. Empty
// when the file cannot be made (no memory, a size zlib cannot compress in one piece).
std::vector<uint8_t> png_file(const uint8_t* pixels, int width, int height, int channels);

}  // namespace CorExtract
