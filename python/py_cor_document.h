// Native object behind a Python Document: one opened PDF and where it came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"

namespace CorExtract {

struct PyCorDocument {
    std::string path;  // the path given to the path constructor, or "<memory>"
    std::shared_ptr<CorPdfDocument> doc;
    std::vector<uint8_t> bytes;  // copy of the input when opened from bytes
    bool from_memory = false;    // set by the bytes constructor; never inferred from path

    // Throws corvane::FileOpenError when the system cannot open or read the file,
    // std::runtime_error when it is no PDF, std::invalid_argument for a path holding a NUL byte.
    explicit PyCorDocument(const std::string& file_path);
    explicit PyCorDocument(std::vector<uint8_t> data);

    int page_count() const;
    bool is_encrypted() const;
    void clear_page_cache();
    std::vector<float> page_rect(int page_index) const;
    // Throws std::runtime_error naming the input when it is encrypted and cannot be decrypted:
    // every call that reads content asks first.
    void check_readable() const;
    // Throws corvane::PageIndexError("page_index out of range") for an index outside
    // 0..page_count-1.
    void check_page_index(int page_index) const;
};

}  // namespace CorExtract
