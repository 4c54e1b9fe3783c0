// An all-pages result as its parts: the UTF-8 text of every page and the strings that join them.
// Kept apart so that the Python str can be made from the parts in one step, written in parallel,
// rather than by joining them into one string and decoding that string again as a whole: on a
// large document the joined JSON runs to tens of megabytes, and copying and decoding it on the
// calling thread alone took a third of a call on four cores.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "python/utf8_measure.h"

namespace CorExtract {

struct JoinedPages {
    std::string open;       // before the first page
    std::string separator;  // between two pages
    std::string close;      // after the last page
    std::vector<std::string> pages;
    std::vector<Utf8Measure> measures;  // of each page, when filled in by the pages' workers

    // The whole text in one string.
    std::string str() const;
    // The pieces of the whole text in order, the joining strings included.
    std::vector<std::string_view> pieces() const;
};

}  // namespace CorExtract
