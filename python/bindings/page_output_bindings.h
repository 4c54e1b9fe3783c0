// Python bindings of the page outputs of Document: text, dict, rawdict, blocks, images, JSON and
// the page's font names.
#pragma once

#include <pybind11/pybind11.h>

#include "python/page_build.h"
#include "python/py_cor_document.h"

// Adds get_text_plain, get_dict, get_rawdict, get_blocks, extract_text, get_images, get_all_text,
// get_json, get_images_json and get_all_dicts_json, in this order.
void bind_document_page_outputs(pybind11::class_<CorExtract::PyCorDocument>& cls);

// Adds get_page_font_basenames(page_index=0).
void bind_document_get_page_font_basenames(pybind11::class_<CorExtract::PyCorDocument>& cls);

// The page dict of get_dict (with the characters of every span when `raw`, as get_rawdict).
pybind11::dict page_dict(const CorExtract::BuiltPage& built, int page_index, bool sort, bool raw);

// The flat block list of get_blocks.
pybind11::list page_blocks(const CorExtract::BuiltPage& built, bool sort);

// The image XObjects of a page (get_images) and its font resource names to base font names.
pybind11::list page_images(const CorExtract::PyCorDocument& self, int page_index);
pybind11::dict page_font_basenames(const CorExtract::PyCorDocument& self, int page_index);
