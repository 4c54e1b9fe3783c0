// Plain text of one page: the page's text blocks in page or reading order, lines joined by "\n"
// (none after a hyphenated line, whose final "-" is dropped), blocks separated by "\n"; lines of
// nothing but spaces are left out.
#pragma once

#include <memory>
#include <string>

#include "document/cor_pdf_document.h"
#include "python/page_build.h"

namespace CorExtract {

// The text of an already built page.
std::string built_page_plain_text(const BuiltPage& built, bool sort);

// Builds the page and returns its text; throws what build_page throws.
std::string page_plain_text(const std::shared_ptr<CorPdfDocument>& doc, int page_index, bool sort);

// The page's text as the text extractor's own writer gives it, blocks in page order.
std::string extracted_page_text(const std::shared_ptr<CorPdfDocument>& doc, int page_index);

}  // namespace CorExtract
