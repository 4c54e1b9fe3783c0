/*
 * Opens a document from whichever place the source's flag selects, giving null when the pointer
 * for that place is null.
 */
#include "pdfium/pdfium_source.h"

namespace corvane {

FPDF_DOCUMENT open_pdfium_document(const PdfiumSource& source) {
    if (source.from_memory) {
        if (!source.bytes) return nullptr;
        return FPDF_LoadMemDocument64(source.bytes->data(), source.bytes->size(), nullptr);
    }
    if (!source.path) return nullptr;
    return FPDF_LoadDocument(source.path->c_str(), nullptr);
}

}  // namespace corvane
