#include "python/bindings/measure_text_width_binding.h"

#include "editing/insert_text/measure_text_width.h"
#include "python/bindings/doc_strings.h"

namespace py = pybind11;

void register_measure_text_width(py::module_& m) {
    // Bound directly: the GIL stays held for the whole measurement.
    m.def("measure_text_width", &Corvane::MeasureTextWidth,
          corvane_doc::kMeasureTextWidth, py::arg("text"),
          py::arg("font_path"), py::arg("font_size"), py::arg("is_bold") = false, py::arg("is_italic") = false);
}
