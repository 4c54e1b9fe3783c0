#include "python/py_cor_document.h"

#include <stdexcept>

#include "document/file_open_error.h"
#include "document/page_index_error.h"
#include "layout/page_matrix.h"

namespace CorExtract {

namespace {

// Not one object, even after the reader's scan for object headers: the input is no PDF at all
// (text, an image, an empty file). It is refused rather than opened as a document of no pages.
bool holds_no_pdf(const CorPdfDocument& doc) { return doc.xref_offsets.empty() && doc.objstm_index.empty(); }

}  // namespace

PyCorDocument::PyCorDocument(const std::string& file_path) : path(file_path) {
    // A path with an embedded NUL would name a different file than the caller gave.
    if (path.find('\0') != std::string::npos) throw std::invalid_argument("path contains a NUL byte");
    int os_error = 0;
    doc = CorPdfDocument::open(path, &os_error);
    if (!doc && os_error != 0) throw corvane::FileOpenError(os_error, path);
    if (!doc) throw std::runtime_error("Cannot open PDF file or xref not found: '" + path + "' is not a regular file");
    if (holds_no_pdf(*doc)) throw std::runtime_error("Cannot open PDF file or xref not found: '" + path + "' holds no PDF");
}

PyCorDocument::PyCorDocument(std::vector<uint8_t> data) : path("<memory>") {
    doc = CorPdfDocument::open_from_memory(data);
    if (!doc || holds_no_pdf(*doc)) throw std::runtime_error("Cannot open PDF from bytes or xref not found");
}

std::shared_ptr<CorPdfDocument> PyCorDocument::open_document() const {
    if (!doc) throw std::invalid_argument("document is closed");
    return doc;
}

void PyCorDocument::close() { doc.reset(); }

int PyCorDocument::page_count() const { return open_document()->count_pages(); }

bool PyCorDocument::is_encrypted() const { return open_document()->encrypted; }

void PyCorDocument::clear_page_cache() { open_document()->clear_page_cache(); }

void PyCorDocument::check_readable() const { open_document()->require_decryptable(path); }

void PyCorDocument::check_page_index(int page_index) const {
    corvane::check_page_index(page_index, open_document()->count_pages());
}

std::vector<float> PyCorDocument::page_rect(int page_index) const {
    check_page_index(page_index);
    PageGeometry g = doc->get_page_geometry(page_index);
    Rect r = transform_rect(g.crop, build_page_matrix(g));
    float w = r.x1 - r.x0, h = r.y1 - r.y0;
    if (!(w > 0.0f)) w = 0.0f;
    if (!(h > 0.0f)) h = 0.0f;
    return {0.0f, 0.0f, w, h};
}

}  // namespace CorExtract
