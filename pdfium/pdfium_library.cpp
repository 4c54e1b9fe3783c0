#include "pdfium/pdfium_library.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "pdfium/fpdf_api.h"

namespace corvane {
namespace {

std::once_flag editor_once;
std::once_flag drawings_once;
std::once_flag preview_once;
std::atomic<bool> pdfium_drawings_ready{false};
std::atomic<bool> pdfium_preview_ready{false};

void destroy_pdfium_at_exit() { FPDF_DestroyLibrary(); }

}  // namespace

void init_pdfium_for_editor() {
    std::call_once(editor_once, [] { FPDF_InitLibrary(); });
}

bool init_pdfium_for_drawings() {
    std::call_once(drawings_once, [] {
        FPDF_InitLibrary();
        pdfium_drawings_ready = true;
    });
    return pdfium_drawings_ready;
}

bool init_pdfium_for_preview() {
    std::call_once(preview_once, [] {
        FPDF_InitLibrary();
        std::atexit(destroy_pdfium_at_exit);
        pdfium_preview_ready = true;
    });
    return pdfium_preview_ready;
}

}  // namespace corvane
