// Native object behind a Python Document: one opened PDF and where it came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"

namespace CorExtract {

// Its members are read and changed only with the GIL held; work without the GIL uses the shared
// document that open_document() hands out, so a close meanwhile leaves that work its document.
struct PyCorDocument {
    std::string path;  // the path given to the path constructor, or "<memory>"
    // Null once closed. Every reader of the input, PDFium's included, reads the bytes it read when
    // it opened, never the path again.
    std::shared_ptr<CorPdfDocument> doc;

    // Throws corvane::FileOpenError when the system cannot open or read the file,
    // std::runtime_error when it is no PDF, std::invalid_argument for a path holding a NUL byte.
    explicit PyCorDocument(const std::string& file_path);
    explicit PyCorDocument(std::vector<uint8_t> data);

    // The open document. Throws std::invalid_argument "document is closed" (ValueError) after
    // close().
    std::shared_ptr<CorPdfDocument> open_document() const;
    // Lets the document and its copy of the input go: their memory is freed now, or when the last call
    // still running on them (an all-pages call's workers included) has finished. Closing a closed
    // document does nothing.
    void close();

    int page_count() const;
    bool is_encrypted() const;
    void clear_page_cache();
    std::vector<float> page_rect(int page_index) const;
    // Throws std::runtime_error naming the input when it is encrypted and cannot be decrypted:
    // every call that reads content asks first.
    void check_readable() const;
    // Throws corvane::PageIndexError("page_index out of range") for an index outside
    // 0..page_count-1. These four throw as open_document() does once the document is closed.
    void check_page_index(int page_index) const;
};

}  // namespace CorExtract
