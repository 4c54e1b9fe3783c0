// Colour-space values of resource dictionaries turned into colour-space records: family names,
// arrays (ICCBased, Lab, Separation, DeviceN, Indexed, Pattern), indirect objects and ICC
// profile streams, names of other entries of the same /ColorSpace dictionary. Chains of names,
// references and nested arrays stop at kMaxColorSpaceDepth levels with kind None.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include "layout/color_space_def.h"

namespace CorExtract {

class CorPdfDocument;

using ColorSpaceMap = std::unordered_map<std::string, CorColorSpaceDef>;
// Key -> raw value text of one /ColorSpace dictionary (parse_dict_entries).
using ColorSpaceEntryMap = std::map<std::string, std::string>;

// Family name without '/' (exact case); kind None for names that need parameters or are unknown.
CorColorSpaceDef color_space_from_name(const std::string& name);

// One colour-space value. doc may be null (references are then not followed); entries may be
// null (names of other entries are then not resolved). Callers outside the parsers pass depth 0.
CorColorSpaceDef parse_color_space_value(const std::string& text, CorPdfDocument* doc,
                                         const ColorSpaceEntryMap* entries, int depth);

// The colour space held by indirect object obj_num: an ICC profile stream or a colour-space value.
CorColorSpaceDef parse_icc_based_color_space(int obj_num, CorPdfDocument* doc, const ColorSpaceEntryMap* entries,
                                             int depth);

// Adds every entry of a /ColorSpace dictionary text to map, replacing entries of the same name.
void load_color_space_resources(CorPdfDocument* doc, const std::string& dict_text, ColorSpaceMap& map);

// The /ColorSpace dictionary text of a resource dictionary text: the referenced object's
// dictionary (or the first dictionary of its body), else the inline dictionary; empty when none.
std::string color_space_dict_text(CorPdfDocument& doc, const std::string& resources);

}  // namespace CorExtract
