#include "python/bindings/redact_bindings.h"

#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "editing/redact/redact_output.h"
#include "editing/redact/redact_page.h"
#include "python/bindings/checked_self.h"
#include "python/bindings/path_argument.h"
#include "layout/page_matrix.h"

namespace py = pybind11;
using CorExtract::PyCorDocument;

namespace {

using PyRect = std::array<float, 4>;
using PyPageMap = std::map<int, std::vector<PyRect>>;

std::vector<corvane::CorRedactZone_TopDown> to_zones(const std::vector<PyRect>& rects) {
    std::vector<corvane::CorRedactZone_TopDown> zones;
    zones.reserve(rects.size());
    for (const PyRect& r : rects) zones.push_back({r[0], r[1], r[2], r[3]});
    return zones;
}

CorExtract::CorPdfDocument& document_of(const PyCorDocument* self) {
    const PyCorDocument& checked = checked_self(self);
    if (!checked.doc) throw std::runtime_error("Invalid document");
    return *checked.doc;
}

// A map with no page of the document would only fail later as a save with nothing to write; it
// is refused before any work, saying what was wrong. Pages outside the document beside valid
// ones are left out, as they always were.
void check_page_map(const CorExtract::CorPdfDocument& doc, const PyPageMap& page_map) {
    if (page_map.empty()) throw std::runtime_error("page_rects_map is empty: no page to redact");
    const int pages = doc.count_pages();
    for (const auto& [page, rects] : page_map) {
        if (page >= 0 && page < pages) return;
    }
    throw std::runtime_error("page_index out of range: page " + std::to_string(page_map.begin()->first) +
                             " of a document of " + std::to_string(pages) + " pages");
}

// Runs the page jobs and saves; no Python object is touched, so the GIL may be released.
corvane::RedactResults redact_page_map(CorExtract::CorPdfDocument& doc, const PyPageMap& page_map) {
    std::vector<corvane::RedactPageJob> jobs;
    jobs.reserve(page_map.size());
    for (const auto& [page, rects] : page_map) {
        corvane::RedactPageJob job;
        job.page = page;
        job.zones = to_zones(rects);
        job.page_matrix = CorExtract::build_page_matrix(doc.get_page_geometry(page));
        jobs.push_back(std::move(job));
    }
    return corvane::run_redact_jobs(doc, jobs);
}

}  // namespace

void bind_document_redact(py::class_<PyCorDocument>& cls) {
    cls.def(
           "redact_pages_bytes",
           [](const PyCorDocument* self, const PyPageMap& page_rects_map, float /*min_overlap_ratio*/) {
               CorExtract::CorPdfDocument& doc = document_of(self);
               check_page_map(doc, page_rects_map);
               std::vector<uint8_t> bytes;
               {
                   py::gil_scoped_release release;
                   corvane::RedactResults results = redact_page_map(doc, page_rects_map);
                   bytes = corvane::redacted_document_bytes(doc, results.page_contents, results.forms.streams);
               }
               if (bytes.empty()) throw std::runtime_error("save_multiple_pages_content_incremental_to_bytes failed");
               return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
           },
           py::arg("page_rects_map"), py::arg("min_overlap_ratio") = 0.0f)
        .def(
            "redact_pages",
            [](const PyCorDocument* self, const std::string& output_pdf, const PyPageMap& page_rects_map,
               float /*min_overlap_ratio*/) {
                CorExtract::CorPdfDocument& doc = document_of(self);
                path_argument(output_pdf);
                check_page_map(doc, page_rects_map);
                bool saved = false;
                {
                    py::gil_scoped_release release;
                    corvane::RedactResults results = redact_page_map(doc, page_rects_map);
                    saved = corvane::write_redacted_document(doc, results.page_contents, results.forms.streams,
                                                             output_pdf);
                }
                if (!saved) throw std::runtime_error("save_multiple_pages_content_incremental failed");
                return py::dict();
            },
            py::arg("output_pdf"), py::arg("page_rects_map"), py::arg("min_overlap_ratio") = 0.0f)
        .def(
            "redact_rects",
            [](const PyCorDocument* self, const std::string& output_pdf, int page_index, const std::vector<PyRect>& rects,
               float /*min_overlap_ratio*/) {
                CorExtract::CorPdfDocument& doc = document_of(self);
                path_argument(output_pdf);
                if (page_index < 0 || page_index >= doc.count_pages()) throw std::runtime_error("page_index out of range");
                CorExtract::PageMatrix matrix = CorExtract::build_page_matrix(doc.get_page_geometry(page_index));
                corvane::RewrittenForms forms;
                std::map<int, std::vector<uint8_t>> contents;
                contents[page_index] = corvane::CorvanE_RedactPage(doc, page_index, to_zones(rects), forms, matrix.data());
                if (!corvane::write_redacted_document(doc, contents, forms.streams, output_pdf)) {
                    throw std::runtime_error("save_multiple_pages_content_incremental failed");
                }
                py::dict result;
                const int count = static_cast<int>(rects.size());
                result["scanned_objects"] = count;
                result["removed_text_objects"] = count;
                result["removed_annotations"] = 0;
                return result;
            },
            py::arg("output_pdf"), py::arg("page_index"), py::arg("rects"), py::arg("min_overlap_ratio") = 0.0f);
}
