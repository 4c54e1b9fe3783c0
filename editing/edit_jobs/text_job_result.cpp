#include "editing/edit_jobs/text_job_result.h"

#include "document/cor_pdf_document.h"
#include "document/edited_output_pages.h"
#include "pdfium/py_pdfium_editor_doc.h"

namespace Corvane {

namespace {

// Every page of the re-save shows the content the update gives it: PDFium may read a damaged
// object (stray bytes before a dictionary) as nothing where this reader reads it.
bool same_page_contents(CorExtract::CorPdfDocument& update, const std::vector<uint8_t>& saved) {
    const std::shared_ptr<CorExtract::CorPdfDocument> again = CorExtract::CorPdfDocument::open_from_memory(saved);
    if (!again) return false;
    for (int i = 0; i < update.count_pages(); ++i)
        if (update.get_page_content(i) != again->get_page_content(i)) return false;
    return true;
}

}  // namespace

std::vector<uint8_t> resave_through_pdfium(const std::vector<uint8_t>& engine_bytes) {
    try {
        PyPdfiumEditorDoc pdfium_doc(engine_bytes);
        std::vector<uint8_t> saved = pdfium_doc.save();
        // A save that writes nothing would lose the whole document, and one that reads with
        // other pages than the update (PDFium read a damaged input otherwise) would lose some.
        if (saved.empty()) return engine_bytes;
        const std::shared_ptr<CorExtract::CorPdfDocument> update = CorExtract::CorPdfDocument::open_from_memory(engine_bytes);
        if (update && CorExtract::reads_same_pages(*update, saved) && same_page_contents(*update, saved)) return saved;
    } catch (...) {
    }
    return engine_bytes;
}

std::vector<uint8_t> finish_text_job(const std::vector<uint8_t>& input_bytes, const std::vector<uint8_t>& engine_bytes) {
    if (engine_bytes.empty()) return input_bytes;
    return resave_through_pdfium(engine_bytes);
}

}  // namespace Corvane
