// The page range text of import_pages ("1,3,5-7", 1-based, spaces ignored), read here rather
// than by PDFium: PDFium reads each number with atoi, so a number past 2^31 stops the process on
// a failed check and one past 2^32 wraps around to a small page.
#pragma once

#include <string>

namespace corvane {

// The range in a form PDFium reads as meant: entries "a" or "a-b" joined by ",", every number
// between 1 and `page_count` and a <= b. Throws std::runtime_error naming the range and what is
// wrong with it (a character other than digits, ',', '-' and space, an empty entry, a number out
// of range, a range running backwards). "" stays "" (every page).
std::string checked_page_range(const std::string& range, int page_count);

}  // namespace corvane
