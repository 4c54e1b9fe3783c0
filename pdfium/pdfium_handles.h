// Owning wrappers for PDFium handles, so every early return closes what is open in reverse order
// of opening (bitmap, page, document).
#pragma once

#include <memory>

#include "pdfium/fpdf_api.h"

namespace corvane {

struct PdfiumDocumentCloser {
    void operator()(fpdf_document_t__* doc) const { FPDF_CloseDocument(doc); }
};
struct PdfiumPageCloser {
    void operator()(fpdf_page_t__* page) const { FPDF_ClosePage(page); }
};
struct PdfiumBitmapDestroyer {
    void operator()(fpdf_bitmap_t__* bitmap) const { FPDFBitmap_Destroy(bitmap); }
};
struct PdfiumPageObjectDestroyer {
    void operator()(fpdf_pageobject_t__* object) const { FPDFPageObj_Destroy(object); }
};
struct PdfiumXObjectCloser {
    void operator()(fpdf_xobject_t__* xobject) const { FPDF_CloseXObject(xobject); }
};

using ScopedPdfiumDocument = std::unique_ptr<fpdf_document_t__, PdfiumDocumentCloser>;
using ScopedPdfiumPage = std::unique_ptr<fpdf_page_t__, PdfiumPageCloser>;
using ScopedPdfiumBitmap = std::unique_ptr<fpdf_bitmap_t__, PdfiumBitmapDestroyer>;
using ScopedPdfiumPageObject = std::unique_ptr<fpdf_pageobject_t__, PdfiumPageObjectDestroyer>;
using ScopedPdfiumXObject = std::unique_ptr<fpdf_xobject_t__, PdfiumXObjectCloser>;

}  // namespace corvane
