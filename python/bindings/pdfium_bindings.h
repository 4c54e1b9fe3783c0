// Python bindings of the PDFium bridge: class PdfiumEditorDoc and the Document methods
// render_page and get_drawings.
#pragma once

#include <pybind11/pybind11.h>

#include "python/py_cor_document.h"

// Adds class PdfiumEditorDoc with its members to `m`.
void register_pdfium_editor_doc(pybind11::module_& m);

// Adds Document.get_drawings(page_index=0).
void bind_document_get_drawings(pybind11::class_<CorExtract::PyCorDocument>& cls);

// Adds Document.render_page(page_index=0, scale=1.0, clip=None).
void bind_document_render_page(pybind11::class_<CorExtract::PyCorDocument>& cls);
