// Predefined CMaps carried as static data, converted on request into code -> text maps and kept
// for the life of the process. Safe to call from any thread.
#pragma once

#include <memory>
#include <string>

#include "fonts/builtin_cmap_records.h"
#include "fonts/font_map_types.h"

namespace CorExtract {

// The converted map of the built-in CMap with exactly this name (no leading '/'), or a shared
// empty map. The reference stays valid until the process exits.
const FontUnicodeMap& load_system_unicode_cmap_by_name(const std::string& name);

// CID -> text of a character collection ("Adobe-Japan1", registry and ordering joined by '-'),
// or a shared empty map for collections without one.
const FontUnicodeMap& load_collection_unicode_cmap(const std::string& collection);

// The same maps as owned values, to be read as a font's own map as they are; null where the
// functions above give an empty map.
std::shared_ptr<const FontUnicodeMap> shared_system_unicode_cmap(const std::string& name);
std::shared_ptr<const FontUnicodeMap> shared_collection_unicode_cmap(const std::string& collection);

// The record converted the way load_system_unicode_cmap_by_name converts it, uncached.
FontUnicodeMap convert_builtin_cmap(const BuiltinCMap& record);

}  // namespace CorExtract
