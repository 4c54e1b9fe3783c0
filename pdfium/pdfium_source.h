// Where a PDFium copy of a document is loaded from: the bytes a document was opened from, or
// its file. Which one is decided by how the document was opened, never by its path text, so a
// document opened from memory never reads a file that happens to be named like its label.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdfium/fpdf_api.h"

namespace corvane {

struct PdfiumSource {
    bool from_memory = false;
    const std::string* path = nullptr;            // used when !from_memory
    const std::vector<uint8_t>* bytes = nullptr;  // used when from_memory; must outlive the document
};

// Loads the source without a password; null when PDFium refuses it (FPDF_GetLastError says why).
// Memory goes through the 64-bit loader, so inputs past 2 GiB keep their full length.
FPDF_DOCUMENT open_pdfium_document(const PdfiumSource& source);

}  // namespace corvane
