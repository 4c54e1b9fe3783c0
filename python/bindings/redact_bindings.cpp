/*
 * Adds three redaction methods to the Python Document class, all following one path: take shared
 * hold of the open document, check the arguments, turn rectangles into zones with a matrix for
 * each page, redact, then write the result. The two map methods run a batch of page jobs with the
 * GIL released and differ in whether they return bytes or write a path, while redact_rects redacts
 * one page under the GIL and returns counts. Arguments are checked before any page is redacted,
 * and a failed write is raised as a runtime error carrying the writer's reason.
 */
#include "python/bindings/redact_bindings.h"

#include <array>
#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "document/page_index_error.h"
#include "editing/edit_jobs/editable_document.h"
#include "editing/redact/redact_output.h"
#include "editing/redact/redact_page.h"
#include "python/bindings/checked_self.h"
#include "python/bindings/doc_strings.h"
#include "python/bindings/path_argument.h"
#include "python/bindings/released_gil.h"
#include "layout/page_matrix.h"

namespace py = pybind11;
using CorExtract::PyCorDocument;

namespace {

using PyRect = std::array<float, 4>;
using PyPageMap = std::map<int, std::vector<PyRect>>;

// The four numbers of each rectangle go over in the order given, with no swapping of corners and
// no scaling. An empty list gives an empty vector, which is not refused here.
std::vector<corvane::CorRedactZone_TopDown> to_zones(const std::vector<PyRect>& rects) {
    std::vector<corvane::CorRedactZone_TopDown> zones;
    zones.reserve(rects.size());
    for (const PyRect& r : rects) zones.push_back({r[0], r[1], r[2], r[3]});
    return zones;
}

// The document to redact, shared so that a close meanwhile leaves the work its document. An
// encrypted one is refused before any work: its strings and streams would be read undecrypted
// and written back as plain text under the old /Encrypt. So is one whose pages are only guessed:
// no redacted page could be written where a reader finds it.
std::shared_ptr<CorExtract::CorPdfDocument> document_of(const PyCorDocument* self) {
    std::shared_ptr<CorExtract::CorPdfDocument> doc = checked_self(self).open_document();
    // Tested before the page tree, so a document that fails on both counts reports its encryption.
    if (doc->encrypted) throw std::runtime_error("Cannot redact an encrypted document");
    Corvane::require_page_tree(*doc, "redact");
    return doc;
}

// A map with no page of the document would only fail later as a save with nothing to write; it
// is refused before any work, saying what was wrong. Pages outside the document beside valid
// ones are left out, as they always were.
void check_page_map(const CorExtract::CorPdfDocument& doc, const PyPageMap& page_map) {
    // Also guards the throw at the end, which reads the first entry of the map.
    if (page_map.empty()) throw std::runtime_error("page_rects_map is empty: no page to redact");
    const int pages = doc.count_pages();
    for (const auto& [page, rects] : page_map) {
        // One valid page is enough. With 3 pages, the keys {1, 7} pass at 1, while {-1, 7} match
        // nothing and go on to the error. The rectangle list is not looked at, so a valid page
        // with no rectangles passes too.
        if (page >= 0 && page < pages) return;
    }
    // The map is sorted by page, so the page named is the lowest key: -1 for {-1, 7}.
    throw corvane::PageIndexError("page_index out of range: page " + std::to_string(page_map.begin()->first) +
                             " of a document of " + std::to_string(pages) + " pages");
}


[[noreturn]] void refuse_output(const std::string& path, const std::string& why) {
    throw std::runtime_error("the redacted document could not be written to " + path + ": " + why);
}

float checked_ratio(float ratio) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well; 0 and 1 themselves are accepted.
    if (!(ratio >= 0.0f && ratio <= 1.0f)) throw py::value_error("min_overlap_ratio must be between 0 and 1");
    return ratio;
}

// Runs the page jobs and saves; no Python object is touched, so the GIL may be released.
corvane::RedactResults redact_page_map(CorExtract::CorPdfDocument& doc, const PyPageMap& page_map, float ratio) {
    std::vector<corvane::RedactPageJob> jobs;
    jobs.reserve(page_map.size());
    // Entries come in ascending page order, and each gets a job; nothing is filtered here, not
    // even a page outside the document that check_page_map let through beside a valid one.
    for (const auto& [page, rects] : page_map) {
        corvane::RedactPageJob job;
        job.page = page;
        job.zones = to_zones(rects);
        job.page_matrix = CorExtract::build_page_matrix(doc.get_page_geometry(page));
        jobs.push_back(std::move(job));
    }
    return corvane::run_redact_jobs(doc, jobs, ratio);
}

}  // namespace

void bind_document_redact(py::class_<PyCorDocument>& cls) {
    cls.def(
           "redact_pages_bytes",
           [](const PyCorDocument* self, const PyPageMap& page_rects_map, float min_overlap_ratio) {
               // This owner must stay in scope until the method returns: `doc` below is a plain
               // reference into it, used while other Python threads may run.
               const std::shared_ptr<CorExtract::CorPdfDocument> shared = document_of(self);
               CorExtract::CorPdfDocument& doc = *shared;
               check_page_map(doc, page_rects_map);
               const float ratio = checked_ratio(min_overlap_ratio);
               std::string why;
               // The lambda may capture locals by reference because without_gil runs it on this
               // same thread and comes back only when it is done. The map it reads is already a
               // C++ copy of the Python argument. An exception from the work is rethrown with the
               // GIL held, so it can become a Python one.
               const std::vector<uint8_t> bytes = without_gil([&] {
                   corvane::RedactResults results = redact_page_map(doc, page_rects_map, ratio);
                   return corvane::redacted_document_bytes(doc, results.page_contents, results.copies,
                                                           results.report.replaced_objects,
                                                           results.report.page_resources, &why);
               });
               // An empty vector is the sign of failure here; `why` is added only when the writer
               // filled it in.
               if (bytes.empty())
                   throw std::runtime_error("the redacted document could not be written" + (why.empty() ? "" : ": " + why));
               // Creates a Python object, so it has to stay outside without_gil. The bytes are
               // copied, and the vector can go afterwards.
               return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
           },
           py::arg("page_rects_map"), py::arg("min_overlap_ratio") = 0.0f, corvane_doc::kRedactPagesBytes)
        .def(
            "redact_pages",
            [](const PyCorDocument* self, const std::string& output_pdf, const PyPageMap& page_rects_map,
               float min_overlap_ratio) {
                const std::shared_ptr<CorExtract::CorPdfDocument> shared = document_of(self);
                CorExtract::CorPdfDocument& doc = *shared;
                path_argument(output_pdf);
                check_page_map(doc, page_rects_map);
                const float ratio = checked_ratio(min_overlap_ratio);
                std::string why;
                const bool saved = without_gil([&] {
                    corvane::RedactResults results = redact_page_map(doc, page_rects_map, ratio);
                    // Unlike the bytes variant, success is a bool, kept until the GIL is back so
                    // that the refusal is thrown outside the released section.
                    return corvane::write_redacted_document(doc, results.page_contents, results.copies, output_pdf,
                                                            results.report.replaced_objects,
                                                            results.report.page_resources, &why);
                });
                if (!saved) refuse_output(output_pdf, why);
                return py::dict();
            },
            py::arg("output_pdf"), py::arg("page_rects_map"), py::arg("min_overlap_ratio") = 0.0f,
            corvane_doc::kRedactPages)
        .def(
            "redact_rects",
            [](const PyCorDocument* self, const std::string& output_pdf, int page_index, const std::vector<PyRect>& rects,
               float min_overlap_ratio) {
                const std::shared_ptr<CorExtract::CorPdfDocument> shared = document_of(self);
                CorExtract::CorPdfDocument& doc = *shared;
                path_argument(output_pdf);
                const float ratio = checked_ratio(min_overlap_ratio);
                // Stands in for check_page_map, since there is just one page here; it has to come
                // before the page's geometry is read with that index.
                corvane::check_page_index(page_index, doc.count_pages());
                CorExtract::PageMatrix matrix = CorExtract::build_page_matrix(doc.get_page_geometry(page_index));
                // Numbering starts one past the highest object id in the document, so 121 when the
                // highest is 120, and cannot collide with an existing object. Declared before
                // `forms`, which keeps a pointer to it, so that it outlives that pointer.
                std::atomic<int> next_number{doc.get_max_obj_id() + 1};
                corvane::RewrittenForms forms;
                forms.next_number = &next_number;
                corvane::RedactPageReport report;
                std::map<int, std::vector<uint8_t>> contents;
                // A map with a single entry, because the writer takes contents keyed by page, as
                // in the batch methods.
                contents[page_index] = corvane::CorvanE_RedactPage(doc, page_index, to_zones(rects), forms, matrix.data(),
                                                                   ratio, &report);
                // Has to run after the page's redaction has filled the report and before the
                // write, which takes replaced_objects and page_resources from it.
                corvane::finish_redaction_report(doc, report);
                std::string why;
                if (!corvane::write_redacted_document(doc, contents, forms.copies, output_pdf, report.replaced_objects,
                                                      report.page_resources, &why)) {
                    refuse_output(output_pdf, why);
                }
                // Reached only after a successful write, so counts are never returned for a file
                // that was not saved. The first two come from the report's counters of text
                // operators, the third from its annotation count.
                py::dict result;
                result["scanned_objects"] = report.stats.scanned_text_ops;
                result["removed_text_objects"] = report.stats.removed_text_ops;
                result["removed_annotations"] = report.removed_annotations;
                return result;
            },
            py::arg("output_pdf"), py::arg("page_index"), py::arg("rects"), py::arg("min_overlap_ratio") = 0.0f,
            corvane_doc::kRedactRects);
}
