// Module entry: corvane_core for CPython 3.13. PYBIND11_MODULE gives the multi-phase start-up,
// the interpreter version guard and the per-interpreter module cache; sub-interpreters are
// refused and no free-threading slot is declared.
#include <cerrno>
#include <exception>
#include <new>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/bindings/checked_self.h"
#include "python/bindings/doc_strings.h"
#include "python/bindings/measure_text_width_binding.h"
#include "python/bindings/insert_bindings.h"
#include "python/bindings/page_output_bindings.h"
#include "python/bindings/buffer_bytes.h"
#include "python/bindings/path_argument.h"
#include "python/bindings/pdfium_bindings.h"
#include "python/bindings/redact_bindings.h"
#include "document/file_open_error.h"
#include "document/page_index_error.h"
#include "python/bindings/released_gil.h"
#include "fonts/standard_font_files.h"
#include "pdfium/pdfium_library.h"
#include "python/py_cor_document.h"

namespace py = pybind11;
using CorExtract::PyCorDocument;

PYBIND11_MODULE(corvane_core, m, py::multiple_interpreters::not_supported()) {
    m.attr("__doc__") = "CorvanE Python bridge (Pybind11)";
    m.attr("__version__") = CORVANE_VERSION;
    // The substitute fonts ship in the module's private folder, beside PDFium.
    CorExtract::set_module_resource_dir(corvane::module_private_dir());
    register_measure_text_width(m);
    // An allocation that failed becomes MemoryError through the interpreter's preallocated
    // instance: formatting a message may itself fail when memory is out, and the call would
    // then return NULL without an exception (SystemError).
    // A page index outside the document: an IndexError, as Python's sequences raise, that is also
    // the RuntimeError such indexes raised before. The class lives as long as the process.
    static PyObject* page_index_error = [&] {
        const py::tuple bases = py::make_tuple(py::handle(PyExc_IndexError), py::handle(PyExc_RuntimeError));
        PyObject* cls = PyErr_NewExceptionWithDoc("corvane_core.PageIndexError", corvane_doc::kPageIndexError,
                                                  bases.ptr(), nullptr);
        if (!cls) throw py::error_already_set();
        return cls;
    }();
    m.attr("PageIndexError") = py::handle(page_index_error);
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        } catch (const corvane::PageIndexError& e) {
            PyErr_SetString(page_index_error, e.what());
        } catch (const corvane::FileOpenError& e) {
            // OSError picks its subclass from the number: FileNotFoundError, PermissionError, ...
            errno = e.code().value();
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, e.path().c_str());
        }
    });

    py::class_<PyCorDocument> document(m, "Document", corvane_doc::kDocumentClass);
    document
        // Opening reads the file and its cross-references without the GIL: threads that open
        // documents at once open them at once.
        .def(py::init([](const py::buffer& data) {
            return without_gil([bytes = corvane_py::buffer_bytes(data)]() mutable {
                return std::make_unique<PyCorDocument>(std::move(bytes));
            });
        }), py::arg("data"), py::pos_only(), corvane_doc::kDocumentInitBytes)
        .def(py::init([](const corvane_py::PathLike& path) {
            return without_gil([native = path.native()] { return std::make_unique<PyCorDocument>(native); });
        }), py::arg("path"), py::pos_only(), corvane_doc::kDocumentInitPath)
        .def("page_count", [](const PyCorDocument* self) { return checked_self(self).page_count(); }, corvane_doc::kPageCount)
        .def("__len__", [](const PyCorDocument* self) { return checked_self(self).page_count(); }, corvane_doc::kLen)
        .def("close", [](PyCorDocument* self) { checked_self(self).close(); }, corvane_doc::kClose)
        .def(
            "__enter__",
            [](PyCorDocument* self) -> PyCorDocument& {
                PyCorDocument& checked = checked_self(self);
                checked.open_document();
                return checked;  // the registered instance itself
            },
            py::return_value_policy::reference, corvane_doc::kEnter)
        .def(
            "__exit__",
            [](PyCorDocument* self, const py::object&, const py::object&, const py::object&) {
                checked_self(self).close();
            },
            py::arg("exc_type"), py::arg("exc_value"), py::arg("traceback"), corvane_doc::kExit)
        .def("is_encrypted", [](const PyCorDocument* self) { return checked_self(self).is_encrypted(); },
             corvane_doc::kIsEncrypted)
        .def(
            "clear_page_cache",
            [](PyCorDocument* self) { checked_self(self).clear_page_cache(); },
            corvane_doc::kClearPageCache)
        .def(
            "page_rect", [](const PyCorDocument* self, int page_index) { return checked_self(self).page_rect(page_index); },
            py::arg("page_index") = 0, corvane_doc::kPageRect);
    bind_document_page_outputs(document);
    bind_document_get_drawings(document);
    bind_document_redact(document);
    bind_document_insert_jobs(document);
    bind_document_get_page_font_basenames(document);
    bind_document_render_page(document);

    register_pdfium_editor_doc(m);
    corvane_gil::register_exit_and_fork_hooks();
}
