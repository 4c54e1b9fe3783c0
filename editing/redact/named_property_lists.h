// Named property lists (in /Properties of a resource dictionary) whose every use on the redacted
// pages lost glyphs: the sequences were rewritten with inline lists, but the named list would
// still carry the removed text in the file, so its /ActualText, /Alt and /E go where it stands.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "document/cor_pdf_document.h"

namespace corvane {

// Where a named list stands: the indirect object holding it, and the keys that lead to it inside
// that object's dictionary (none when the list is the object itself).
struct PropertyListPlace {
    int object = 0;
    std::vector<std::string> keys;
    bool operator<(const PropertyListPlace& o) const { return std::tie(object, keys) < std::tie(o.object, o.keys); }
};

// `owner`: the page or form object whose resources name the list. Objects already in `replaced`
// are read from there.
std::optional<PropertyListPlace> locate_property_list(CorExtract::CorPdfDocument& doc, int owner,
                                                      const std::string& name,
                                                      const std::map<int, std::string>& replaced);

// Strips the lists used only by sequences that lost glyphs (by (owner, name)); lists that a
// sequence keeping its glyphs also uses stay whole. Edited objects go into `replaced`.
void strip_unshared_property_lists(CorExtract::CorPdfDocument& doc, const std::set<std::pair<int, std::string>>& lost,
                                   const std::set<std::pair<int, std::string>>& kept,
                                   std::map<int, std::string>& replaced);

}  // namespace corvane
