// Byte code -> code point tables for fonts whose names identify a fixed layout (TeX OML and OMS,
// Symbol, ZapfDingbats). Built once on first use; read-only afterwards, safe from any thread.
#pragma once

#include <unordered_map>

namespace CorExtract {

const std::unordered_map<int, int>& get_oml_mapping();
const std::unordered_map<int, int>& get_oms_mapping();
const std::unordered_map<int, int>& get_symbol_mapping();
const std::unordered_map<int, int>& get_zapf_dingbats_mapping();

}  // namespace CorExtract
