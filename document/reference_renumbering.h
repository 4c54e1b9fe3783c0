// Indirect references inside the text of an object (its dictionary, array or other value, never
// its stream data) found and written under new numbers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace CorExtract {

// The text with every reference "num gen R" that stands as tokens of the text (not inside a
// string, a name or a comment) handed to `renumber`, which answers the new number or 0. A
// reference becomes "new 0 R", or "null" for 0. A reference whose "R" has bytes glued to it
// ("2 0 Rd", which the reader takes for a reference) is written as a plain one. Everything else
// is copied byte for byte.
std::string renumber_references(std::string_view text, const std::function<int(int num)>& renumber);

// The dictionary text with the null entries of the arrays under its own keys /Kids and /Contents
// left out: a null there (written by the input, or a reference to nothing) ends the list for
// some readers. Unchanged when there is none.
std::string without_null_kids_or_contents(const std::string& dict);

}  // namespace CorExtract
