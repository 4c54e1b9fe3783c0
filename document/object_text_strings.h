// The strings of an object's text (literal and hex), each handed to a function and written back
// as a hex string of what it returns; names, comments and everything else copied as they stand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

using StringBytesMap = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;

// A string that never closes ends the walk: the rest is copied unchanged.
std::string map_text_strings(std::string_view text, const StringBytesMap& map);

}  // namespace CorExtract
