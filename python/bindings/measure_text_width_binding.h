// Python binding of the module function measure_text_width.
#pragma once

#include <pybind11/pybind11.h>

// Adds measure_text_width(text, font_path, font_size, is_bold=False, is_italic=False) to `m`.
void register_measure_text_width(pybind11::module_& m);
