// A page index that names no page of the document. Derived from std::out_of_range so that C++
// callers may catch it as such; the bindings raise it as an exception that is both an IndexError
// and, for code written when such indexes raised RuntimeError, a RuntimeError.
#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

class PageIndexError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Throws PageIndexError(message) unless 0 <= page_index < page_count.
inline void check_page_index(long long page_index, long long page_count,
                             const char* message = "page_index out of range") {
    if (page_index < 0 || page_index >= page_count) throw PageIndexError(message);
}

}  // namespace corvane
