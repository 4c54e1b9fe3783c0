// Indirect references inside the text of an object (its dictionary, array or other value, never
// its stream data) found and written under new numbers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace CorExtract {

// The text with every reference "num gen R" that stands as tokens of the text (not inside a
// string, a name or a comment) handed to `renumber`, which answers the new number or 0. A
// reference becomes "new 0 R", or "null" for 0. Everything else is copied byte for byte.
std::string renumber_references(std::string_view text, const std::function<int(int num)>& renumber);

}  // namespace CorExtract
