// Indirect references inside the text of an object (its dictionary, array or other value, never
// its stream data) found and written under new numbers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace CorExtract {

// The text with every reference that starts a token of the text (not inside a string, a name or
// a comment), as the reader takes references (`cv_parse_obj_ref`: "2 0 Rd", "+2 -0 R" and "2 0R"
// too), handed to `renumber`, which answers the new number, 0 when the reference names no
// object, or kNamesNoObject when it names none and no number of the output either. A reference,
// bytes glued to its "R" included, becomes "new 0 R", or "null" for no object; one that names no
// number of the output stays as written where a reader may take it for numbers (bytes glued to
// its "R", or inside an array other than a list of kids or content streams). Everything else is
// copied byte for byte.
inline constexpr int kNamesNoObject = -1;
std::string renumber_references(std::string_view text, const std::function<int(int num)>& renumber);

// The dictionary text with the null entries of the arrays under its own keys /Kids and /Contents
// left out: a null there (written by the input, or a reference to nothing) ends the list for
// some readers. Unchanged when there is none.
std::string without_null_kids_or_contents(const std::string& dict);

}  // namespace CorExtract
