#include "python/bindings/insert_bindings.h"

#include <string>
#include <vector>

#include "editing/edit_jobs/edit_job_json.h"
#include "editing/insert_rects/insert_rects.h"
#include "python/bindings/checked_self.h"

namespace py = pybind11;
using CorExtract::PyCorDocument;

namespace {

py::bytes to_bytes(const std::vector<uint8_t>& data) {
    return py::bytes(reinterpret_cast<const char*>(data.data()), data.size());
}

py::bytes insert_rects_to_pages_json(const PyCorDocument& self, const std::string& json_str) {
    Corvane::InsertRectTaskMap tasks = Corvane::parse_rect_job_json(json_str);
    std::vector<uint8_t> out;
    {
        py::gil_scoped_release release;
        out = Corvane::InsertRectsToMultiplePages(self.doc.get(), tasks, {}, 0);
    }
    return to_bytes(out);
}

}  // namespace

void bind_document_insert_jobs(py::class_<PyCorDocument>& cls) {
    cls.def(
        "insert_rects_to_pages_json",
        [](const PyCorDocument* self, const std::string& json_str) {
            return insert_rects_to_pages_json(checked_self(self), json_str);
        },
        py::arg("json_str"));
}
