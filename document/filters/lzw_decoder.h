// LZWDecode: variable-width codes of 9 to 12 bits, most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CorExtract {

// Decoded bytes; empty when a code is neither in the table nor the one being defined, or when the
// output would exceed max_output. early_change 1 widens the codes one entry early, 0 does not.
// Data that ends without an end-of-data code keeps everything decoded so far.
std::vector<uint8_t> decode_lzw(const std::vector<uint8_t>& data, int early_change, size_t max_output);

}  // namespace CorExtract
