/*
 * Turns JSON edit jobs into calls of the native insertion code and hands the resulting file back
 * to Python as bytes. A call parses its JSON first, runs the insertion with the GIL released, then
 * takes the GIL again to log phase timings and build the result. Text jobs also raise Python
 * warnings about fonts and go through a finishing step, which rectangle jobs do not have.
 */
#include "python/bindings/insert_bindings.h"

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "editing/edit_jobs/edit_job_json.h"
#include "editing/edit_jobs/text_job_result.h"
#include "editing/insert_rects/insert_rects.h"
#include "editing/insert_text/insert.h"
#include "python/bindings/checked_self.h"
#include "python/bindings/doc_strings.h"
#include "python/bindings/path_argument.h"

namespace py = pybind11;
using CorExtract::PyCorDocument;

namespace {

// Copies the data into a new Python object, so the result does not depend on the vector, which
// dies when the caller returns.
py::bytes to_bytes(const std::vector<uint8_t>& data) {
    return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

// Characters that no font could draw are not an error (the rest of the text is there) but must
// not pass silently either.
void warn_uncovered(const std::set<uint32_t>& uncovered) {
    if (uncovered.empty()) return;
    // The set holds each code point once: a missing character used ten times in the text counts as
    // 1 here.
    const std::string message = "inserted text: no font has " + std::to_string(uncovered.size()) +
                                " of its characters; they are drawn as empty boxes and read back as nothing: " +
                                Corvane::describe_codepoints(uncovered);
    // A nonzero return means the warning filters turned the warning into an exception, which is
    // already set; throwing carries it to the Python caller.
    if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw py::error_already_set();
}

// The phase timings of an edit go to the "corvane_core" logger at DEBUG level, only when someone
// listens there: the module never writes to the process's standard output.
void log_edit_timings(const char* what, const Corvane::EditTimings& timings) {
    py::object logger = py::module_::import("logging").attr("getLogger")("corvane_core");
    if (!logger.attr("isEnabledFor")(10).cast<bool>()) return;  // logging.DEBUG
    std::string message = std::string(what) + " timings:";
    for (size_t i = 0; i < timings.phases.size(); ++i) {
        char seconds[32];
        // Phases ("a", 0.5) and ("b", 0.25) give "timings: a 0.500000 s, b 0.250000 s"; snprintf
        // cuts off whatever would overrun the buffer.
        std::snprintf(seconds, sizeof seconds, "%.6f", timings.phases[i].second);
        message += (i ? ", " : " ") + timings.phases[i].first + " " + seconds + " s";
    }
    logger.attr("debug")(message);
}

py::bytes insert_text_job(const PyCorDocument& self, const std::string& json_str, const std::string& fonts_dir,
                          bool fit_spacing) {
    path_argument(fonts_dir);
    Corvane::InsertTextTaskMap tasks = Corvane::parse_text_job_json(json_str);
    std::vector<uint8_t> out;
    Corvane::InsertTextReport report;
    {
        // The inner block bounds the time without the GIL: logging and warnings below use the
        // Python API and need it back. If the insertion throws, unwinding retakes it too.
        py::gil_scoped_release release;
        out = Corvane::InsertTextToMultiplePagesInternal(self.doc.get(), tasks, fonts_dir, {}, 0, fit_spacing,
                                                         &report);
    }
    // Logged before the warnings, since a warning raised as an exception ends the call and drops
    // the output.
    log_edit_timings("text insertion", report.timings);
    for (const std::string& note : report.font_substitutions) {
        if (PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 1) != 0) throw py::error_already_set();
    }
    warn_uncovered(report.uncovered);
    // PDFium's re-save runs with the GIL held, as every PdfiumEditorDoc call does.
    return to_bytes(Corvane::finish_text_job(self.bytes, self.path, out));
}

py::bytes insert_rects_to_pages_json(const PyCorDocument& self, const std::string& json_str) {
    Corvane::InsertRectTaskMap tasks = Corvane::parse_rect_job_json(json_str);
    std::vector<uint8_t> out;
    Corvane::EditTimings timings;
    {
        // Only the insertion may run in this block; the timings and the bytes object are made
        // after it closes.
        py::gil_scoped_release release;
        out = Corvane::InsertRectsToMultiplePages(self.doc.get(), tasks, {}, 0, &timings);
    }
    log_edit_timings("rectangle insertion", timings);
    return to_bytes(out);
}

}  // namespace

void bind_document_insert_jobs(py::class_<PyCorDocument>& cls) {
    cls.def(
        "insert_text_to_pages_json",
        [](const PyCorDocument* self, const std::string& json_str, const std::string& fonts_dir) {
            return insert_text_job(checked_self(self), json_str, fonts_dir, false);
        },
        py::arg("json_str"), py::arg("fonts_dir") = "", corvane_doc::kInsertTextToPagesJson);
    cls.def(
        "insert_text_to_pages_fit_spacing_json",
        [](const PyCorDocument* self, const std::string& json_str, const std::string& fonts_dir) {
            // Differs from the binding above only in passing true for fit_spacing.
            return insert_text_job(checked_self(self), json_str, fonts_dir, true);
        },
        py::arg("json_str"), py::arg("fonts_dir") = "", corvane_doc::kInsertTextToPagesFitSpacingJson);
    cls.def(
        "insert_rects_to_pages_json",
        [](const PyCorDocument* self, const std::string& json_str) {
            return insert_rects_to_pages_json(checked_self(self), json_str);
        },
        py::arg("json_str"), corvane_doc::kInsertRectsToPagesJson);
}
