#include "editing/edit_jobs/text_job_result.h"

#include "pdfium/py_pdfium_editor_doc.h"

namespace Corvane {

std::vector<uint8_t> resave_through_pdfium(const std::vector<uint8_t>& engine_bytes) {
    try {
        PyPdfiumEditorDoc pdfium_doc(engine_bytes);
        std::vector<uint8_t> saved = pdfium_doc.save();
        // A save that writes nothing would lose the whole document.
        if (!saved.empty()) return saved;
    } catch (...) {
    }
    return engine_bytes;
}

std::vector<uint8_t> finish_text_job(const std::vector<uint8_t>& input_bytes, const std::vector<uint8_t>& engine_bytes) {
    if (engine_bytes.empty()) return input_bytes;
    return resave_through_pdfium(engine_bytes);
}

}  // namespace Corvane
