// ASCIIHexDecode: pairs of hexadecimal digits up to ">".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CorExtract {

// White space and any byte that is not a hex digit are skipped; ">" ends the data. A lone last
// digit is the high nibble of a final byte. Empty when the output would exceed max_output.
std::vector<uint8_t> decode_ascii_hex(const std::vector<uint8_t>& data, size_t max_output);

}  // namespace CorExtract
