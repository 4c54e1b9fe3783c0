// The predefined CJK CMaps a composite font may name as its /Encoding (90ms-RKSJ-H, GBK-EUC-H,
// EUC-H, KSCms-UHC-H, ...): codes of a legacy encoding to CIDs of a character collection, with
// their codespaces. Built-in data, available without any file; safe to call from any thread.
// The Unicode-keyed CMaps (Uni*) are not among them: their codes are UTF-16 text already.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fonts/font_map_types.h"
#include "fonts/predefined_cmap_records.h"

namespace CorExtract {

// The CMap of exactly this name (no leading '/'), or null.
const PredefinedCMapRecord* find_predefined_cmap(std::string_view name);

// Code -> CID of every code the CMap maps, its own mappings over its base's. Built once per CMap
// and kept for the life of the process.
const std::unordered_map<uint32_t, uint32_t>& predefined_cmap_cids(const PredefinedCMapRecord& cmap);

// Code -> text through the CMap and its collection's CID -> Unicode map: codes whose CID has no
// known text give U+FFFD. Built once per CMap and kept for the life of the process.
const FontUnicodeMap& predefined_cmap_unicode(const PredefinedCMapRecord& cmap);
// The same map as an owned value, to be read as a font's own map as it is.
std::shared_ptr<const FontUnicodeMap> shared_predefined_cmap_unicode(const PredefinedCMapRecord& cmap);

// Codespace ranges, sorted as parse_cmap_codespace_ranges sorts a CMap stream's.
std::vector<CorCodeSpaceRange> predefined_cmap_codespaces(const PredefinedCMapRecord& cmap);

}  // namespace CorExtract
