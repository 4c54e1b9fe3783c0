// Python bindings of redaction: Document.redact_pages_bytes, redact_pages and redact_rects.
#pragma once

#include <pybind11/pybind11.h>

#include "python/py_cor_document.h"

// Adds redact_pages_bytes(page_rects_map, min_overlap_ratio=0.0),
// redact_pages(output_pdf, page_rects_map, min_overlap_ratio=0.0) and
// redact_rects(output_pdf, page_index, rects, min_overlap_ratio=0.0), in that order.
void bind_document_redact(pybind11::class_<CorExtract::PyCorDocument>& cls);
