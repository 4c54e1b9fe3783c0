// Finding the end of a dictionary in PDF object text, stepping over literal strings, hex strings
// and comments so that a ">>" inside "(...)" does not close it.
#pragma once

#include <cstddef>
#include <string>

namespace Corvane {

// Index of the first '>' of the ">>" that closes the dictionary whose "<<" stands at `start`,
// or std::string::npos.
size_t find_dict_end(const char* text, size_t length, size_t start);

}  // namespace Corvane
