// Tint-transform functions of Separation and DeviceN colour spaces: exponential (type 2) and
// sampled (type 0, evaluated for one input). Loaded into the function fields of the colour-space
// record; anything else (stitching, calculator, arrays of functions, malformed dictionaries)
// leaves the record without a function so that colour operators fall back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "layout/color_space_def.h"

namespace CorExtract {

class CorPdfDocument;

// Nesting bound shared with the colour-space parsers: depth 11 loads nothing.
constexpr int kMaxColorSpaceDepth = 11;

// Loads the function that `text` names (an indirect reference, read through doc when doc is not
// null, or an inline dictionary) into def. `inputs` and `outputs` are what the caller expects
// (outputs may be 0: unknown). A failed load leaves def unchanged.
void load_pdf_function(const std::string& text, CorPdfDocument* doc, int inputs, int outputs,
                       CorColorSpaceDef& def, int depth);

// Parses one function dictionary with its (decoded) stream bytes into def; unchanged on failure.
void parse_pdf_function(const std::string& dict_text, const std::vector<uint8_t>& stream, int inputs,
                        int outputs, CorColorSpaceDef& def);

// parse_float_array of the entry's value; empty when the key is absent.
std::vector<float> dict_float_array(const std::map<std::string, std::string>& entries, const std::string& key);

// The function's outputs for the first component, or nothing when def holds no usable function.
std::optional<std::vector<float>> evaluate_tint_function(const CorColorSpaceDef& def,
                                                         const std::vector<float>& components);

}  // namespace CorExtract
