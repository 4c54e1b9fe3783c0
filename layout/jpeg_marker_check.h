// A walk over the marker segments of JPEG data before it reaches the image decoder. The stb_image
// release the system builds with writes past its Huffman tables when a DHT segment declares more
// than 256 codes, and reads uninitialised tables when a scan names a table no DHT segment defined;
// such data is refused here instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace CorExtract {

// True when data starts with a JPEG start-of-image marker, no DHT table in it declares more than
// 256 codes, every scan decodes with Huffman tables that DHT segments before it defined, and a
// sequential frame comes with entropy-coded data of at least one bit per eight blocks. Entropy-coded data is searched for markers the way the decoder searches it.
bool jpeg_safe_for_decoder(const uint8_t* data, size_t size);

}  // namespace CorExtract
