#include "editing/redact/structure_text.h"

#include <cstdlib>
#include <vector>

#include "editing/redact/dict_entries.h"
#include "editing/redact/property_list.h"
#include "layout/pdf_value_reader.h"

namespace corvane {

namespace {

// Number-tree nodes and parent steps one call visits at most: the tree and the parent chain come
// from the file, which may loop or be made huge.
constexpr size_t kMaxStructureVisits = 200000;

std::string entry(const std::string& dict, const std::string& key) {
    for (const DictEntrySpan& e : dict_entry_spans(dict))
        if (e.key == key) return std::string(e.value(dict));
    return {};
}

std::string resolve(CorExtract::CorPdfDocument& doc, const std::string& value, bool array) {
    if (int n = reference_number(value)) {
        CorExtract::CorPdfObject obj = doc.read_obj(n);
        return array ? obj.body : obj.dict;
    }
    return value;
}

bool read_int(const std::string& text, long& out) {
    if (text.empty()) return false;
    char* stop = nullptr;
    out = std::strtol(text.c_str(), &stop, 10);
    return stop && *stop == '\0';
}

// The values of the wanted keys in the parent tree (a number tree), walked without recursion.
std::map<long, std::string> parent_tree_values(CorExtract::CorPdfDocument& doc, const std::string& root_value,
                                               const std::set<long>& wanted) {
    std::map<long, std::string> found;
    std::vector<std::string> pending{root_value};
    std::set<int> seen;
    size_t visits = 0;
    while (!pending.empty() && found.size() < wanted.size() && ++visits < kMaxStructureVisits) {
        std::string value = std::move(pending.back());
        pending.pop_back();
        if (int n = reference_number(value)) {
            if (!seen.insert(n).second) continue;
        }
        const std::string node = resolve(doc, value, false);
        std::vector<std::string> nums = CorExtract::split_array_elements(resolve(doc, entry(node, "Nums"), true));
        for (size_t i = 0; i + 1 < nums.size(); i += 2) {
            long key = 0;
            if (read_int(nums[i], key) && wanted.count(key)) found.emplace(key, nums[i + 1]);
        }
        for (std::string& kid : CorExtract::split_array_elements(resolve(doc, entry(node, "Kids"), true)))
            pending.push_back(std::move(kid));
    }
    return found;
}

bool is_text_key(const DictEntrySpan& e) { return e.key == "ActualText" || e.key == "Alt" || e.key == "E"; }

}  // namespace

void strip_structure_text(CorExtract::CorPdfDocument& doc, const std::set<std::pair<int, int>>& lost,
                          std::map<int, std::string>& replaced) {
    if (lost.empty() || doc.root_id < 1) return;
    const std::string tree = resolve(doc, entry(doc.read_obj_shared(doc.root_id)->dict, "StructTreeRoot"), false);
    const std::string parent_tree = entry(tree, "ParentTree");
    if (parent_tree.empty()) return;

    std::map<long, std::set<int>> mcids_by_key;
    for (const auto& [owner, mcid] : lost) {
        auto r = replaced.find(owner);
        const std::string dict = r != replaced.end() ? r->second : doc.read_obj_shared(owner)->dict;
        long key = 0;
        if (read_int(entry(dict, "StructParents"), key)) mcids_by_key[key].insert(mcid);
    }
    std::set<long> wanted;
    for (const auto& [key, mcids] : mcids_by_key) wanted.insert(key);
    std::map<long, std::string> values = parent_tree_values(doc, parent_tree, wanted);

    std::vector<int> elements;
    for (const auto& [key, value] : values) {
        std::vector<std::string> refs = CorExtract::split_array_elements(resolve(doc, value, true));
        for (int mcid : mcids_by_key[key]) {
            if (static_cast<size_t>(mcid) < refs.size())
                if (int n = reference_number(refs[static_cast<size_t>(mcid)])) elements.push_back(n);
        }
    }
    // Each element and its ancestors: the text of an ancestor covers the lost glyphs as well.
    std::set<int> done;
    size_t visits = 0;
    for (int n : elements) {
        while (n > 0 && done.insert(n).second && ++visits < kMaxStructureVisits) {
            auto r = replaced.find(n);
            const std::string dict = r != replaced.end() ? r->second : doc.read_obj_shared(n)->dict;
            if (dict.empty() || entry(dict, "Type") == "/StructTreeRoot") break;
            if (read_property_list(dict).has_text_entries) {
                bool complete = false;
                dict_entry_spans(dict, &complete);
                replaced[n] = complete ? remove_dict_entries(dict, is_text_key) : without_text_entries(dict, false);
            }
            n = reference_number(entry(dict, "P"));
        }
    }
}

}  // namespace corvane
