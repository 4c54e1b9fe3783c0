// Python bindings of text and rectangle insertion jobs given as JSON text.
#pragma once

#include <pybind11/pybind11.h>

#include "python/py_cor_document.h"

// Adds Document.insert_text_to_pages_json(json_str, fonts_dir=""),
// Document.insert_text_to_pages_fit_spacing_json(json_str, fonts_dir="") and
// Document.insert_rects_to_pages_json(json_str), in that order.
void bind_document_insert_jobs(pybind11::class_<CorExtract::PyCorDocument>& cls);
