/*
 * Finds where a named property list is stored and removes its text entries when no surviving
 * sequence uses it. locate_property_list turns an owner and a name into an object number plus the
 * keys leading to the list, and strip_unshared_property_lists compares those places and edits the
 * ones left over. `replaced` is both input and output: dictionaries are read through it and edited
 * ones stored back.
 */
#include "editing/redact/named_property_lists.h"

#include <functional>
#include <set>
#include <tuple>

#include "editing/redact/dict_entries.h"

namespace corvane {

namespace {

constexpr int kMaxParentSteps = 64;  // page-tree levels walked up for inherited resources

std::string entry(const std::string& dict, const std::string& key) {
    for (const DictEntrySpan& e : dict_entry_spans(dict))
        if (e.key == key) return std::string(e.value(dict));
    return {};
}

std::string object_dict(CorExtract::CorPdfDocument& doc, int num, const std::map<int, std::string>& replaced) {
    auto it = replaced.find(num);
    return it != replaced.end() ? it->second : doc.read_obj_shared(num)->dict;
}

bool is_text_key(const DictEntrySpan& e) { return e.key == "ActualText" || e.key == "Alt" || e.key == "E"; }

// The dictionary text with the list at the end of `keys` (from `at` on) stripped of its text.
std::string strip_at(const std::string& dict, const std::vector<std::string>& keys, size_t at) {
    // Goes down one key per level and puts each changed inner dictionary back into its parent on
    // the way out: with keys {Properties, P1}, P1 is stripped first, then written into Properties,
    // then into the object's text.
    if (at == keys.size()) return remove_dict_entries(dict, is_text_key);
    const std::string inner = entry(dict, keys[at]);
    if (inner.rfind("<<", 0) != 0) return dict;
    return replace_dict_value(dict, keys[at], strip_at(inner, keys, at + 1));
}

}  // namespace

std::optional<PropertyListPlace> locate_property_list(CorExtract::CorPdfDocument& doc, int owner,
                                                      const std::string& name,
                                                      const std::map<int, std::string>& replaced) {
    PropertyListPlace place{owner, {}};
    std::string text = object_dict(doc, owner, replaced);
    // Resources a page does not hold come from the nearest ancestor that does.
    std::set<int> seen{owner};
    for (int steps = 0; entry(text, "Resources").empty() && steps < kMaxParentSteps; ++steps) {
        int parent = reference_number(entry(text, "Parent"));
        // The insert fails for an object already visited, so a /Parent loop ends here.
        if (parent < 1 || !seen.insert(parent).second) return std::nullopt;
        place.object = parent;
        text = object_dict(doc, parent, replaced);
    }
    // A reference restarts the path at the object it names, an inline dictionary extends it. If
    // the resources are 9 0 R and object 9 holds Properties and P1 inline, the result is object 9
    // with {Properties, P1}; were P1 itself 12 0 R, it would be object 12 with no keys.
    for (const std::string& key : {std::string("Resources"), std::string("Properties"), name}) {
        const std::string value = entry(text, key);
        if (int n = reference_number(value)) {
            place.object = n;
            place.keys.clear();
            text = object_dict(doc, n, replaced);
        } else if (value.rfind("<<", 0) == 0) {
            place.keys.push_back(key);
            text = value;
        } else {
            return std::nullopt;
        }
    }
    return place;
}

void strip_unshared_property_lists(CorExtract::CorPdfDocument& doc, const std::set<std::pair<int, std::string>>& lost,
                                   const std::set<std::pair<int, std::string>>& kept,
                                   std::map<int, std::string>& replaced) {
    if (lost.empty()) return;
    // Places are compared instead of names, since two owners or two names can lead to the same
    // list and one kept use must protect it.
    std::set<PropertyListPlace> keep;
    for (const auto& [owner, name] : kept)
        if (auto place = locate_property_list(doc, owner, name, replaced)) keep.insert(*place);
    std::set<PropertyListPlace> strip;
    for (const auto& [owner, name] : lost)
        if (auto place = locate_property_list(doc, owner, name, replaced); place && !keep.count(*place))
            strip.insert(*place);
    for (const PropertyListPlace& place : strip) {
        const CorExtract::CorPdfObject obj = doc.read_obj(place.object);
        // A stream's dictionary (a form holding its resources inline) cannot be written alone.
        if (obj.has_stream) continue;
        // Read again for each place, so that a second list in the same object is stripped from the
        // text the first edit left.
        const std::string dict = object_dict(doc, place.object, replaced);
        const std::string stripped = strip_at(dict, place.keys, 0);
        if (stripped != dict) replaced[place.object] = stripped;
    }
}

}  // namespace corvane
