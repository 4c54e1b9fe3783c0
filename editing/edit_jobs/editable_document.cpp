/*
 * Refuses documents and page indexes that an edit cannot handle by throwing an exception. The
 * page-list check looks at encryption, then the startxref, then the page tree, then each index, so
 * the first failing condition decides which message the caller sees.
 */
#include "editing/edit_jobs/editable_document.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "document/page_index_error.h"
#include "document/pdf_lexer.h"

namespace Corvane {

void require_page_tree(const CorExtract::CorPdfDocument& doc, const char* verb) {
    if (doc.page_ids.empty()) {
        throw std::runtime_error(std::string("cannot ") + verb +
                                 " this document: it has no usable page tree (its pages were only guessed from "
                                 "content streams)");
    }
}

void require_editable_pages(const CorExtract::CorPdfDocument& doc, const std::vector<int>& page_indexes) {
    if (doc.encrypted) throw std::runtime_error("cannot edit an encrypted document");
    uint64_t startxref = 0;
    // The null and zero-size tests come first, so no string_view is built over missing data.
    if (!doc.data || doc.data_size == 0 ||
        !CorExtract::find_startxref_offset(std::string_view(doc.data, doc.data_size), startxref)) {
        throw std::runtime_error("cannot edit this document: it has no usable cross-reference (no startxref)");
    }
    require_page_tree(doc, "edit");
    const int page_total = static_cast<int>(doc.page_ids.size());
    for (int index : page_indexes) {
        // Indexes count from 0: with 3 pages, 0 to 2 pass, while -1 and 3 throw.
        if (index < 0 || index >= page_total) throw corvane::PageIndexError("page_index out of range");
    }
}

}  // namespace Corvane
