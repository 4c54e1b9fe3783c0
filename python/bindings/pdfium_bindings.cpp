/*
 * Connects PDFium to Python in two ways: page rendering and drawing extraction on Document, and a
 * separate editor class that builds and saves documents. The two Document calls follow one path:
 * check the instance and page index, refuse pages that would cost PDFium too much, then hand
 * PDFium the document's bytes and copy what comes back into Python objects. Those refusals must
 * stay ahead of the PDFium call, since they exist to keep such pages from reaching it. The editor
 * bindings are thin: they check the instance and any source document, convert arguments and
 * forward the call.
 */
#include "python/bindings/pdfium_bindings.h"

#include "python/bindings/buffer_bytes.h"
#include "python/bindings/checked_self.h"
#include "python/bindings/doc_strings.h"
#include "python/bindings/path_argument.h"
#include "python/bindings/released_gil.h"

#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/stream_decoder.h"
#include "layout/form_paint_count.h"
#include "layout/page_matrix.h"
#include "pdfium/page_preview.h"
#include "pdfium/pdfium_drawings.h"
#include "pdfium/py_pdfium_editor_doc.h"

namespace py = pybind11;

namespace {

// Form paints a page may make before PDFium is handed it. A form painting itself twice doubles
// PDFium's work at each level and a page of a few hundred bytes takes all memory; real pages
// stay far below this.
constexpr uint64_t kMaxFormPaintsPerPage = 1'000'000;

// Counts form paints with this library's own reader, without the GIL, and throws when the limit is
// passed. Nesting multiplies: if each form paints the next one twice, the form 20 levels down is
// painted 2^20 = 1,048,576 times, which is refused, while a count of exactly 1,000,000 is let
// through.
void refuse_form_explosion(const CorExtract::PyCorDocument& self, int page_index) {
    const uint64_t paints = without_gil([doc = self.open_document(), page_index] {
        return CorExtract::count_page_form_paints(*doc, page_index, kMaxFormPaintsPerPage);
    });
    if (paints > kMaxFormPaintsPerPage) {
        // The number in this message is written out by hand, so it has to be changed together with
        // kMaxFormPaintsPerPage.
        throw std::runtime_error("page " + std::to_string(page_index) +
                                 " paints forms more than 1000000 times through nested forms; refused");
    }
}

// A page whose content decodes past the page content ceiling is refused before PDFium decodes
// all of it (this reader stops at the ceiling; PDFium would not).
void refuse_oversized_content(const CorExtract::PyCorDocument& self, int page_index) {
    // The lambda holds its own document handle, so the check can run with the GIL released.
    const bool oversized = without_gil([doc = self.open_document(), page_index] {
        return doc->page_content_exceeds_ceiling(page_index);
    });
    if (oversized) {
        throw std::runtime_error("page " + std::to_string(page_index) + " has content streams decoding to more than " +
                                 std::to_string(CorExtract::kMaxPageContentBytes) +
                                 " bytes, the page content ceiling; refused");
    }
}

// The PDFium copy of a Document is read from the bytes the Document read when it opened, never
// from its path again: the file may have been replaced, removed or turned into a FIFO since, and
// the text must come from the same document as the picture. `doc` keeps the bytes alive.
corvane::PdfiumSource pdfium_source_of(const std::shared_ptr<CorExtract::CorPdfDocument>& doc) {
    // Holds a plain pointer into the document, not a share of it, so the caller must keep its
    // shared_ptr until PDFium is done with the source.
    return corvane::PdfiumSource{true, nullptr, &doc->owned_bytes};
}

// Checks scale and clip first, as that needs no document, then the instance, the page index and
// the cost of the page, and renders last. The clip's declared type serves the Python signature;
// its contents are not checked until the cast below.
py::typing::Dict<py::str, py::object> render_page(const CorExtract::PyCorDocument& self, int page_index, float scale,
                                                  const py::typing::Optional<std::array<float, 4>>& clip) {
    // Written as a negated comparison so that NaN is refused too: NaN > 0 is false. Infinity
    // passes that test and is caught by isfinite.
    if (!(scale > 0.0f) || !std::isfinite(scale)) throw std::runtime_error("scale must be > 0");
    std::array<float, 4> window{};
    const bool has_clip = !clip.is_none();
    if (has_clip) {
        // A clip of the wrong length or with non-numbers, such as (0, 0, 100), fails this cast.
        // Left alone, pybind11 would report the cast_error as a RuntimeError; a bad argument
        // should be a TypeError.
        try {
            window = clip.cast<std::array<float, 4>>();
        } catch (const py::cast_error&) {
            throw py::type_error("clip must be None or a sequence of four numbers (x0, y0, x1, y1)");
        }
    }

    checked_self(&self).check_readable();
    // Both refusals below read the page by this index, so it is checked before them.
    self.check_page_index(page_index);
    refuse_form_explosion(self, page_index);
    refuse_oversized_content(self, page_index);
    // This local owns the bytes that the PDFium source points into and must outlive the render
    // call.
    const std::shared_ptr<CorExtract::CorPdfDocument> doc = self.open_document();
    corvane::PreviewImage image;
    std::string error;
    // Without a clip a null pointer is passed, so the zeros in window are never mistaken for an
    // empty rectangle.
    if (!corvane::RenderPdfPagePreview(pdfium_source_of(doc), page_index, scale,
                                       has_clip ? window.data() : nullptr, image, &error, false)) {
        throw std::runtime_error("render_page_to_bytes failed: " + error);
    }
    py::dict result;
    result["width"] = image.width;
    result["height"] = image.height;
    result["channels"] = image.channels;
    result["stride"] = image.stride;
    // Copies the pixels, so the result does not depend on image, which ends with this call.
    result["samples"] = py::bytes(reinterpret_cast<const char*>(image.pixels.data()),
                                  image.pixels.size());
    return result;
}

// The number of components is not fixed: the list is as long as the colour's own, and alpha is
// kept apart from it.
py::dict color_dict(const Corvane::CvDrawingColor& color) {
    py::list components;
    for (float c : color.components) components.append(py::float_(c));
    py::dict d;
    d["components"] = components;
    d["alpha"] = py::float_(color.alpha);
    return d;
}

py::list path_list(const std::vector<Corvane::CvPathElement>& path) {
    py::list out;
    for (const Corvane::CvPathElement& e : path) {
        // The command decides how many points are read: 0 and 1 take one, 2 takes two, 3 takes
        // three, and other values take none and get an empty "pts".
        const int points = e.cmd == 0 || e.cmd == 1 ? 1 : (e.cmd == 2 || e.cmd == 3 ? e.cmd : 0);
        py::list pts;
        for (int i = 0; i < points; ++i) {
            // Coordinates lie in x, y pairs: for command 3, i runs from 0 to 2 and the last point
            // is pts[4], pts[5].
            pts.append(py::make_tuple(py::float_(e.pts[i * 2]), py::float_(e.pts[i * 2 + 1])));
        }
        py::dict d;
        d["cmd"] = e.cmd;
        d["pts"] = pts;
        out.append(d);
    }
    return out;
}

// Not every key is always there. "fill_color" and "stroke_color" are left out when the colour has
// no components, and "stroke" is added for items of type "stroke" alone, so Python code must test
// for these three.
py::dict drawing_dict(const Corvane::CvDrawingItem& item) {
    py::dict d;
    d["type"] = item.type;
    d["scissor_clip"] = py::make_tuple(item.bbox[0], item.bbox[1], item.bbox[2], item.bbox[3]);
    if (!item.fill.components.empty()) d["fill_color"] = color_dict(item.fill);
    if (!item.stroke.components.empty()) d["stroke_color"] = color_dict(item.stroke);
    d["ctm"] = py::make_tuple(item.ctm[0], item.ctm[1], item.ctm[2], item.ctm[3], item.ctm[4],
                              item.ctm[5]);
    d["path"] = path_list(item.path);
    // Decided by the type, not by the stroke colour: an item of another type can have
    // "stroke_color" and still no "stroke".
    if (item.type == "stroke") {
        py::list dashes;
        for (float v : item.dashes) dashes.append(py::float_(v));
        py::dict stroke;
        stroke["line_width"] = py::float_(item.line_width);
        stroke["start_cap"] = item.start_cap;
        stroke["dash_cap"] = item.dash_cap;
        stroke["end_cap"] = item.end_cap;
        stroke["line_join"] = item.line_join;
        stroke["miter_limit"] = py::float_(item.miter_limit);
        stroke["dash_phase"] = py::float_(item.dash_phase);
        stroke["dashes"] = dashes;
        d["stroke"] = stroke;
    }
    return d;
}

// Makes the same checks in the same order as render_page before PDFium sees the page. A page
// without drawings gives an empty list.
py::typing::List<py::typing::Dict<py::str, py::object>> get_drawings(const CorExtract::PyCorDocument& self,
                                                                     int page_index) {
    checked_self(&self).check_readable();
    self.check_page_index(page_index);
    refuse_form_explosion(self, page_index);
    refuse_oversized_content(self, page_index);
    // Serves both the geometry lookup and the PDFium source, and must stay alive until the
    // drawings have been read.
    const std::shared_ptr<CorExtract::CorPdfDocument> doc = self.open_document();
    // The page matrix of get_dict, so drawings and text share the displayed page's space.
    const Corvane::DrawingSpace space = CorExtract::build_page_matrix(doc->get_page_geometry(page_index));
    py::list result;
    // The space is passed by pointer, so the items arrive already mapped and drawing_dict copies
    // their numbers unchanged.
    for (const Corvane::CvDrawingItem& item : Corvane::GetPageDrawings(pdfium_source_of(doc), page_index, &space)) {
        result.append(drawing_dict(item));
    }
    return py::typing::List<py::typing::Dict<py::str, py::object>>(std::move(result));
}

// None passes the argument conversion and is refused here as RuntimeError, saying what was
// wrong. (A reference_cast_error would make the dispatcher try the next overload and end in
// TypeError.)
Corvane::PyPdfiumEditorDoc& source_document(Corvane::PyPdfiumEditorDoc* source) {
    if (!source) throw std::runtime_error("source document is None, expected a PdfiumEditorDoc");
    // Reached with a real pointer; this refuses a source whose constructor never ran.
    return checked_self(source);
}

}  // namespace

void bind_document_get_drawings(py::class_<CorExtract::PyCorDocument>& cls) {
    cls.def("get_drawings", &get_drawings, py::arg("page_index") = 0, corvane_doc::kGetDrawings);
}

void bind_document_render_page(py::class_<CorExtract::PyCorDocument>& cls) {
    cls.def("render_page", &render_page, py::arg("page_index") = 0, py::arg("scale") = 1.0f,
            py::arg("clip") = py::none(), corvane_doc::kRenderPage);
}

void register_pdfium_editor_doc(py::module_& m) {
    using Corvane::PyPdfiumEditorDoc;
    // pybind11 tries the constructors in the order they are registered. Bytes support the buffer
    // protocol and so are taken as the PDF itself; a str does not, falls through to the path
    // constructor and names a file. An object that is both a buffer and path-like is read as data,
    // because that overload comes first.
    py::class_<PyPdfiumEditorDoc>(m, "PdfiumEditorDoc", corvane_doc::kEditorClass)
        .def(py::init<>(), corvane_doc::kEditorInitEmpty)
        .def(py::init([](const py::buffer& data) {
            return std::make_unique<PyPdfiumEditorDoc>(corvane_py::buffer_bytes(data));
        }), py::arg("data"), py::pos_only(), corvane_doc::kEditorInitBytes)
        .def(py::init([](const corvane_py::PathLike& path) {
            // native() throws on a NUL byte, so a cut-off path never reaches the editor.
            return std::make_unique<PyPdfiumEditorDoc>(path.native());
        }), py::arg("path"), py::pos_only(), corvane_doc::kEditorInitPath)
        .def("close", [](PyPdfiumEditorDoc* self) { checked_self(self).close(); }, corvane_doc::kEditorClose)
        .def("import_pages",
             [](PyPdfiumEditorDoc* self, PyPdfiumEditorDoc* source, const std::string& range) {
                 // The target is checked before the source, as C++17 evaluates the object of a
                 // call before its arguments.
                 checked_self(self).import_pages(source_document(source), range);
             },
             py::arg("source"), py::arg("page_range"), py::pos_only(), corvane_doc::kEditorImportPages)
        .def("save",
             [](PyPdfiumEditorDoc* self) {
                 const std::vector<uint8_t> out = checked_self(self).save();
                 // Copies the saved file into Python's own memory; the vector is freed on return.
                 return py::bytes(reinterpret_cast<const char*>(out.data()), out.size());
             },
             corvane_doc::kEditorSave)
        .def("save_to_file",
             [](PyPdfiumEditorDoc* self, const std::string& path) {
                 // Takes a std::string, so unlike the path constructor it does not accept a
                 // pathlib.Path; the NUL check is therefore made here explicitly.
                 checked_self(self).save_to_file(path_argument(path));
             },
             py::arg("path"), py::pos_only(), corvane_doc::kEditorSaveToFile)
        .def("clean_contents", [](PyPdfiumEditorDoc* self, int page_index) { checked_self(self).clean_contents(page_index); },
             py::arg("page_index"), py::pos_only(), corvane_doc::kEditorCleanContents)
        .def("insert_image_rgba",
             [](PyPdfiumEditorDoc* unchecked, int page_index, int width, int height,
                const py::bytes& pixels, const std::array<float, 4>& rect) {
                 PyPdfiumEditorDoc& self = checked_self(unchecked);
                 char* buffer = nullptr;
                 Py_ssize_t size = 0;
                 // Borrows the bytes object's own buffer without copying; pixels keeps it alive
                 // for the call. Asking for the size also allows zero bytes in the data, which
                 // pixels are full of; with a null size pointer Python would reject them.
                 if (PyBytes_AsStringAndSize(pixels.ptr(), &buffer, &size) != 0) {
                     throw py::error_already_set();
                 }
                 self.insert_image_rgba(page_index, width, height,
                                        reinterpret_cast<const uint8_t*>(buffer),
                                        static_cast<size_t>(size), rect);
             },
             py::arg("page_index"), py::arg("width"), py::arg("height"), py::arg("rgba"), py::arg("rect"),
             py::pos_only(), corvane_doc::kEditorInsertImageRgba)
        .def("show_pdf_page",
             [](PyPdfiumEditorDoc* self, int page_index, PyPdfiumEditorDoc* source, int source_page,
                const std::array<float, 4>& rect, bool keep_proportion) {
                 // Both documents are checked before anything is drawn, the target first. No
                 // argument has a default, so keep_proportion must be given each time.
                 checked_self(self).show_pdf_page(page_index, source_document(source), source_page, rect,
                                    keep_proportion);
             },
             py::arg("page_index"), py::arg("source"), py::arg("source_page"), py::arg("rect"),
             py::arg("keep_proportion"), py::pos_only(), corvane_doc::kEditorShowPdfPage);
}
