// Native object behind a Python PdfiumEditorDoc: one PDFium document with page import, image
// insertion, page clean-up, page placement and full saves. Text insertion also uses it from C++
// to re-save its incremental output as a complete file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdfium/fpdf_api.h"

namespace Corvane {

class PyPdfiumEditorDoc {
public:
    // A new, empty document.
    PyPdfiumEditorDoc();
    // A document read from a copy of `data`; throws "FPDF_LoadMemDocument64 failed".
    explicit PyPdfiumEditorDoc(std::vector<uint8_t> data);
    // A document read from the file at `path`; throws "FPDF_LoadDocument failed".
    explicit PyPdfiumEditorDoc(const std::string& path);
    ~PyPdfiumEditorDoc();

    PyPdfiumEditorDoc(const PyPdfiumEditorDoc&) = delete;
    PyPdfiumEditorDoc& operator=(const PyPdfiumEditorDoc&) = delete;

    // Starts the PDFium library once per process, before the first document of this class.
    static void InitPdfium();

    // Closes the document; later calls other than close raise "Invalid document".
    void close();

    // Puts the pages of `source` selected by `page_range` (PDFium's range syntax; empty means
    // all) in front of this document's pages.
    void import_pages(PyPdfiumEditorDoc& source, const std::string& page_range);

    // The complete document as PDFium saves it.
    std::vector<uint8_t> save();

    // Saves to `path` through a temporary file in the same directory that replaces the target
    // only once it is completely written.
    void save_to_file(const std::string& path);

    // Removes every object of page `page_index`; an index without a page changes nothing.
    void clean_contents(int page_index);

    // Places a width x height RGBA image (rows packed, top row first) on page `page_index` so
    // that it fills `rect` (x0, y0, x1, y1 in PDF user space, corners in any order; a non-finite
    // or empty rect is refused as show_pdf_page refuses it).
    void insert_image_rgba(int page_index, int width, int height, const uint8_t* pixels,
                           size_t pixels_size, const std::array<float, 4>& rect);

    // Draws page `source_page` of `source` into `rect` (x0, y0, x1, y1 in PDF user space) of page
    // `page_index`, scaled to fill it or, with `keep_proportion`, scaled uniformly and centred.
    void show_pdf_page(int page_index, PyPdfiumEditorDoc& source, int source_page,
                       const std::array<float, 4>& rect, bool keep_proportion);

    FPDF_DOCUMENT handle() const { return doc_; }

private:
    FPDF_DOCUMENT doc_ = nullptr;
    // PDFium reads a memory document from this buffer for as long as the document is open.
    std::vector<uint8_t> data_;
};

}  // namespace Corvane
