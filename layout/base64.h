// Base64 text (standard alphabet, "=" padding) of bytes, for data URIs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace CorExtract {

// Appends the Base64 text of size bytes at data to out.
void append_base64(std::string& out, const uint8_t* data, size_t size);

}  // namespace CorExtract
