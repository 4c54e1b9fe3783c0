// One-time start of the PDFium library. Each user (editor documents, drawing listings, page
// rendering) has its own once-guard; the library itself ignores a repeated start.
#pragma once

namespace corvane {

// Starts the library for PdfiumEditorDoc; runs once per process.
void init_pdfium_for_editor();

// Starts the library for drawing listings; true once it is ready.
bool init_pdfium_for_drawings();

// Starts the library for page rendering and arranges its release at process exit; true once
// it is ready.
bool init_pdfium_for_preview();

}  // namespace corvane
