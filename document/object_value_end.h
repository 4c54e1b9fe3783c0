// Where a PDF value written as text ends, strings, hexadecimal strings and comments stepped over,
// so that a ">>" or "]" inside a string is not taken for the end of its dictionary or array.
#pragma once

#include <cstddef>
#include <string_view>

namespace CorExtract {

// Index just after the value that starts at the first byte at or after `pos` that is neither
// white space nor part of a comment: a dictionary, array, literal or hexadecimal string through
// its closing delimiter, any other token through its last byte. npos when the text ends before
// the value closes or a closing delimiter does not match its opening one.
size_t pdf_value_end(std::string_view text, size_t pos = 0);

// The text holds one whole dictionary and nothing after it but white space and comments: what an
// object's dictionary text must be before it is written back.
bool is_whole_dictionary(std::string_view text);

// The body of an object (the text after "obj", up to "endobj" or the end) holds one whole value
// followed only by white space, optionally then "stream" and the stream's data.
bool is_whole_object_body(std::string_view body);

// The dictionary text read for an object (its first "<<" ... ">>") is the object's whole value:
// the body starts with it, the value ends exactly where it ends, and at most a stream follows.
// False means the dictionary was cut short, and writing it back would lose the object.
bool is_dictionary_of_body(std::string_view dict, std::string_view body);

}  // namespace CorExtract
