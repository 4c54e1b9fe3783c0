// JSON edit jobs on arbitrary input: text and rectangle jobs either parse or fail with a runtime
// error; parsed rectangle jobs are drawn onto a small fixed document, whose update must start
// with the document's own bytes and never print non-finite numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/edit_jobs/edit_job_json.h"
#include "editing/insert_rects/insert_rects.h"

namespace {

// Two pages: one with a content reference, one with a content array object; rotated and cropped.
std::vector<uint8_t> fixture() {
    const char* objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Rotate 90 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /CropBox [10 10 300 400] >>",
        "<< /Length 3 >>\nstream\n0 g\nendstream",
        "[5 0 R]",
    };
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (int i = 0; i < 6; ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 7\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        Corvane::parse_text_job_json(text);
    } catch (const std::runtime_error&) {
    }
    Corvane::InsertRectTaskMap tasks;
    try {
        tasks = Corvane::parse_rect_job_json(text);
    } catch (const std::runtime_error&) {
        return 0;
    }
    size_t count = 0;
    for (const auto& [page, list] : tasks) count += list.size();
    if (count > 2000) return 0;
    static const std::vector<uint8_t> input = fixture();
    auto doc = CorExtract::CorPdfDocument::open_from_memory(input);
    std::vector<uint8_t> out;
    try {
        out = Corvane::InsertRectsToMultiplePages(doc.get(), tasks, {}, 0);
    } catch (const std::out_of_range&) {
        return 0;  // a page the fixture does not have: the job is refused as a whole
    } catch (const std::invalid_argument&) {
        return 0;  // a rectangle that cannot be drawn: refused as a whole too
    }
    if (out.empty()) return 0;
    if (out.size() <= input.size() || std::memcmp(out.data(), input.data(), input.size()) != 0) std::abort();
    const std::string update(out.begin() + static_cast<long>(input.size()), out.end());
    if (update.find("inf") != std::string::npos || update.find("nan") != std::string::npos) std::abort();
    return 0;
}
