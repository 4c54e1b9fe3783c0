// RunLengthDecode: literal runs (length byte 0-127) and repeated bytes (129-255), 128 ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CorExtract {

// Empty when a run needs bytes past the end of the data or the output would exceed max_output.
// The end marker is optional.
std::vector<uint8_t> decode_run_length(const std::vector<uint8_t>& data, size_t max_output);

}  // namespace CorExtract
