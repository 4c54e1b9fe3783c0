// Every page of a document at once, built in parallel on the page worker pool: the plain text of
// all pages joined by form feeds, and the page JSON of all pages as one JSON array.
#pragma once

#include <memory>
#include <string>

#include "document/cor_pdf_document.h"
#include "python/joined_pages.h"

namespace CorExtract {

// Page texts in page order (never sorted), separated by exactly one "\f"; "" without pages. Each
// page comes with its measure.
JoinedPages all_pages_text(const std::shared_ptr<CorPdfDocument>& doc);

// "[" + the page JSON text of every page, separated by "," + "]"; "[]" without pages. Each page
// comes with its measure.
JoinedPages all_pages_json(const std::shared_ptr<CorPdfDocument>& doc, bool include_chars, bool sort);

}  // namespace CorExtract
