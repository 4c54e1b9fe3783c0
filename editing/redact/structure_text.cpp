#include "editing/redact/structure_text.h"

#include <cstdlib>
#include <vector>

#include "document/dict_text.h"
#include "editing/redact/dict_entries.h"
#include "editing/redact/edited_objects.h"
#include "editing/redact/property_list.h"
#include "layout/pdf_value_reader.h"

namespace corvane {

namespace {

// Number-tree nodes and parent steps one call visits at most: the tree and the parent chain come
// from the file, which may loop or be made huge.
constexpr size_t kMaxStructureVisits = 200000;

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
        std::vector<std::string> nums = CorExtract::split_array_elements(resolve(doc, dict_entry(node, "Nums"), true));
        for (size_t i = 0; i + 1 < nums.size(); i += 2) {
            long key = 0;
            if (read_int(nums[i], key) && wanted.count(key)) found.emplace(key, nums[i + 1]);
        }
        for (std::string& kid : CorExtract::split_array_elements(resolve(doc, dict_entry(node, "Kids"), true)))
            pending.push_back(std::move(kid));
    }
    return found;
}

// The title of an element names what it holds as well.
bool is_text_key(const DictEntrySpan& e) {
    return e.key == "ActualText" || e.key == "Alt" || e.key == "E" || e.key == "T";
}

// Elements whose marked content lost glyphs, found by walking the tree from its root's /K: for a
// file without a parent tree. An element's content is on its /Pg (inherited from the element
// above), a marked-content reference may name its own /Pg and a form's /Stm.
std::vector<int> elements_by_walk(CorExtract::CorPdfDocument& doc, const std::string& tree,
                                  const std::set<std::pair<int, int>>& lost) {
    struct Pending {
        std::string value;
        int element = 0;  // the element the value is a kid of, 0 for the root
        int page = 0;
    };
    std::vector<int> found;
    std::vector<Pending> pending{{dict_entry(tree, "K"), 0, 0}};
    std::set<int> seen;
    size_t visits = 0;
    while (!pending.empty() && ++visits < kMaxStructureVisits) {
        Pending item = std::move(pending.back());
        pending.pop_back();
        long mcid = 0;
        if (read_int(item.value, mcid)) {
            if (item.element > 0 && lost.count({item.page, static_cast<int>(mcid)})) found.push_back(item.element);
            continue;
        }
        const int number = reference_number(item.value);
        if (number > 0 && !seen.insert(number).second) continue;
        if (item.value.rfind("[", 0) == 0 || (number > 0 && doc.read_obj_shared(number)->dict.empty())) {
            for (std::string& kid : CorExtract::split_array_elements(resolve(doc, item.value, true)))
                pending.push_back({std::move(kid), item.element, item.page});
            continue;
        }
        const std::string dict = resolve(doc, item.value, false);
        if (dict.empty()) continue;
        const std::string type = dict_entry(dict, "Type");
        const int page = reference_number(dict_entry(dict, "Pg")) ? reference_number(dict_entry(dict, "Pg")) : item.page;
        if (type == "/MCR") {
            const int owner = reference_number(dict_entry(dict, "Stm")) ? reference_number(dict_entry(dict, "Stm")) : page;
            if (read_int(dict_entry(dict, "MCID"), mcid) && item.element > 0 && lost.count({owner, static_cast<int>(mcid)}))
                found.push_back(item.element);
            continue;
        }
        if (type == "/OBJR" || number < 1) continue;  // an element is an indirect object
        pending.push_back({dict_entry(dict, "K"), number, page});
    }
    return found;
}

std::vector<int> elements_by_parent_tree(CorExtract::CorPdfDocument& doc, const std::string& parent_tree,
                                         const std::set<std::pair<int, int>>& lost,
                                         const std::map<int, std::string>& replaced) {
    std::map<long, std::set<int>> mcids_by_key;
    for (const auto& [owner, mcid] : lost) {
        const std::string dict = edited_dict(doc, owner, replaced);
        long key = 0;
        if (read_int(dict_entry(dict, "StructParents"), key)) mcids_by_key[key].insert(mcid);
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
    return elements;
}

void strip_elements(CorExtract::CorPdfDocument& doc, const std::vector<int>& elements,
                    std::map<int, std::string>& replaced) {
    // Each element and its ancestors: the text of an ancestor covers the lost glyphs as well.
    std::set<int> done;
    size_t visits = 0;
    for (int n : elements) {
        while (n > 0 && done.insert(n).second && ++visits < kMaxStructureVisits) {
            const std::string dict = edited_dict(doc, n, replaced);
            // The root and the parent as the reader finds them: keys after an entry that the
            // walk of the entries cannot delimit still count.
            if (dict.empty() || CorExtract::parse_name_after_key(dict, "/Type") == "StructTreeRoot") break;
            if (read_property_list(dict).has_text_entries || !dict_entry(dict, "T").empty()) {
                bool complete = false;
                dict_entry_spans(dict, &complete);
                replaced[n] = complete ? remove_dict_entries(dict, is_text_key) : without_text_entries(dict, false);
            }
            n = CorExtract::CorPdfDocument::parse_ref_id_after_key(dict, "/P");
        }
    }
}

}  // namespace

void strip_structure_text(CorExtract::CorPdfDocument& doc, const std::set<std::pair<int, int>>& lost,
                          std::map<int, std::string>& replaced) {
    if (lost.empty() || doc.root_id < 1) return;
    const std::string tree = resolve(doc, dict_entry(doc.read_obj_shared(doc.root_id)->dict, "StructTreeRoot"), false);
    const std::string parent_tree = dict_entry(tree, "ParentTree");
    std::vector<int> elements;
    if (parent_tree.empty()) {
        elements = elements_by_walk(doc, tree, lost);
    } else {
        elements = elements_by_parent_tree(doc, parent_tree, lost, replaced);
    }
    strip_elements(doc, elements, replaced);
}

}  // namespace corvane
