// The checks every insertion runs before it reads a font or writes a byte: a document that
// cannot take an incremental update, or a job that names a page the document does not have, is
// refused with an exception instead of coming back unchanged or half-edited.
#pragma once

#include <map>
#include <vector>

#include "document/cor_pdf_document.h"

namespace Corvane {

// Throws std::runtime_error "cannot <verb> this document: it has no usable page tree ..." when the
// document's pages are only guessed from loose content streams: no edited page can be written
// back where a reader would find it.
void require_page_tree(const CorExtract::CorPdfDocument& doc, const char* verb);

// Throws std::runtime_error when the document is encrypted (new objects would be written in the
// clear), has no "startxref" an update could chain to, or no page tree (its pages are
// only guessed from loose content streams, which an update cannot reach). Throws
// corvane::PageIndexError (a std::out_of_range) "page_index out of range" for a page index outside the page list.
void require_editable_pages(const CorExtract::CorPdfDocument& doc, const std::vector<int>& page_indexes);

template <typename Task>
void require_editable_pages(const CorExtract::CorPdfDocument& doc, const std::map<int, std::vector<Task>>& tasks) {
    std::vector<int> pages;
    pages.reserve(tasks.size());
    for (const auto& entry : tasks) pages.push_back(entry.first);
    require_editable_pages(doc, pages);
}

}  // namespace Corvane
