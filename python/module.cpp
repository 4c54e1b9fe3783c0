// Module entry: corvane_core for CPython 3.13 (multi-phase initialisation, no sub-interpreters).
#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(corvane_core, m, py::multiple_interpreters::not_supported()) {
    m.attr("__doc__") = "CorvanE Python bridge (Pybind11)";
}
