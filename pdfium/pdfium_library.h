// One-time start of the PDFium library. Each user (editor documents, drawing listings, page
// rendering) has its own once-guard; the library itself ignores a repeated start.
#pragma once

#include <string>

namespace corvane {

// The folder beside the extension module that holds its private libraries and data (PDFium and
// the substitute fonts), so nothing of ours sits loose in site-packages.
inline constexpr const char* kModulePrivateDir = "corvane_core.libs";

// That folder for the binary this code is linked into (found with dladdr, so from any working
// directory); empty when the binary's path is unknown.
std::string module_private_dir();

// Starts the library for PdfiumEditorDoc; runs once per process.
void init_pdfium_for_editor();

// Starts the library for drawing listings; true once it is ready.
bool init_pdfium_for_drawings();

// Starts the library for page rendering and arranges its release at process exit; true once
// it is ready.
bool init_pdfium_for_preview();

}  // namespace corvane
