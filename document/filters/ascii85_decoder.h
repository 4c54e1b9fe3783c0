// ASCII85Decode: groups of five base-85 digits ("!" to "u") giving four bytes, "z" for four zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CorExtract {

// A leading "<~" is skipped and "~" ends the data; white space and bytes that are no digit are
// ignored. Empty for a "z" inside a group, a final group of one digit, data of just "<~", or
// output past max_output. A short final group is padded with "u" digits.
std::vector<uint8_t> decode_ascii85(const std::vector<uint8_t>& data, size_t max_output);

}  // namespace CorExtract
