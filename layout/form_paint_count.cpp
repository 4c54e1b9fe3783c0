/*
 * Counts paints by turning a page's content into a graph of forms and summing over it. A content
 * scan yields the painted names, the names become child nodes through the resources in force, and
 * a recursive sum over (node, level) pairs gives the total. Annotation appearance streams hang on
 * the page's node as further children. Nodes are resolved only when the sum reaches them, so a
 * count that hits its limit early leaves the rest of the graph unread. The graph lives for one
 * call, made under the document's cache lock.
 */
#include "layout/form_paint_count.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/inline_image_extent.h"
#include "document/pdf_lexer.h"
#include "layout/content_operands.h"
#include "layout/page_resources.h"
#include "layout/xobject_resources.h"

namespace CorExtract {
namespace {

bool is_space_or_delimiter(uint8_t c) { return is_pdf_space(c) || is_pdf_delimiter(static_cast<char>(c)); }

// The names the content paints with "Do", once per paint, in order. Inline images are stepped
// over whole so that their data is not read as operators.
std::vector<std::string> painted_names(const std::vector<uint8_t>& content) {
    std::vector<std::string> names;
    const size_t n = content.size();
    const char* begin = reinterpret_cast<const char*>(content.data());
    std::string last_name;
    // True only while the latest token is a name operand: "/Fm0 Do" paints Fm0, whereas "/Fm0 5
    // Do" paints nothing, and in "/Fm0 Do Do" the second operator finds no name because the first
    // cleared it.
    bool last_is_name = false;
    size_t pos = 0;
    while (pos < n) {
        skip_ws_and_comments(begin, begin + n, pos);
        if (pos >= n) break;
        ContentToken token;
        if (next_operand_token(content, pos, token)) {
            last_is_name = token.kind == kTokenName;
            if (last_is_name) last_name = std::move(token.name);
            continue;
        }
        if (pos >= n) break;
        if (is_pdf_delimiter(static_cast<char>(content[pos]))) {
            ++pos;
            continue;
        }
        // A keyword runs to the next space or delimiter, so "Do/Fm1" gives the operator Do and
        // leaves the slash to start the next operand.
        size_t end = pos;
        while (end < n && !is_space_or_delimiter(content[end])) ++end;
        // A space byte left at pos gives an empty keyword; stepping over it keeps the loop
        // advancing.
        if (end == pos) {
            ++pos;
            continue;
        }
        const std::string_view keyword(begin + pos, end - pos);
        pos = end;
        if (keyword == "Do" && last_is_name) {
            names.push_back(last_name);
        } else if (keyword == "BI") {
            // The view covers the whole content rather than the rest of it, so the extent's end is
            // an offset that pos can take as it is.
            pos = find_inline_image_extent(std::string_view(begin, n), pos).end;
        }
        last_is_name = false;
    }
    return names;
}

// Appearance streams of the page's annotations, which a renderer draws with the page: every
// state of each normal appearance, as the state shown is not looked up.
std::vector<int> annotation_appearances(CorPdfDocument& doc, int page_index) {
    std::vector<int> forms;
    if (page_index < 0 || static_cast<size_t>(page_index) >= doc.page_ids.size()) return forms;
    const std::string page = doc.read_obj(doc.page_ids[static_cast<size_t>(page_index)]).dict;
    std::string annots;
    if (!resolve_array_after_key(doc, page, "/Annots", annots)) return forms;
    std::vector<int> refs;
    parse_ref_list(annots, refs);
    for (int ref : refs) {
        const std::string annot = doc.read_obj_shared(ref)->dict;
        std::string appearance;
        // /AP may be a reference or an inline dictionary, and so may the /N inside it; an
        // annotation with neither form of /AP adds nothing.
        const int appearance_ref = CorPdfDocument::parse_ref_id_after_key(annot, "/AP");
        if (appearance_ref > 0) {
            appearance = doc.read_obj_shared(appearance_ref)->dict;
        } else {
            extract_dict_after_key(annot, "/AP", appearance);
        }
        if (appearance.empty()) continue;
        const int normal = CorPdfDocument::parse_ref_id_after_key(appearance, "/N");
        std::string states;
        if (normal > 0) {
            const std::shared_ptr<const CorPdfObject> stored = doc.read_obj_shared(normal);
            const CorPdfObject& obj = *stored;
            // A stream under /N is the appearance itself. Without a stream the object is a
            // dictionary of states, and each form it refers to is counted.
            if (obj.has_stream) {
                forms.push_back(normal);
                continue;
            }
            states = obj.dict;
        } else {
            extract_dict_after_key(appearance, "/N", states);
        }
        for (const auto& [state, number] : parse_resource_ref_map(states)) forms.push_back(number);
    }
    return forms;
}

// The page's form graph, built as far as the count needs it. A form's node depends on the
// resources it resolves names in (its own, else those of whoever paints it), so nodes are keyed
// by both.
class FormGraph {
public:
    FormGraph(CorPdfDocument& doc, uint64_t limit) : doc_(doc), limit_(limit) {}

    int page_node(int page_index) {
        const std::vector<uint8_t> content = doc_.get_page_content(page_index);
        const int node = add_node(painted_names(content), find_page_resources(doc_, page_index));
        nodes_[static_cast<size_t>(node)].appearances = annotation_appearances(doc_, page_index);
        return node;
    }

    // Paints below `node` entered at `level` (0 for the page), saturating at limit + 1.
    uint64_t paints(int node, int level) {
        // Levels, not a visited set, end the recursion for a form that paints itself. Each call
        // goes one level deeper, so no (node, level) count is asked for while it is still being
        // worked out.
        if (level >= kFormPaintDepth) return 0;
        // Unique because level stays below kFormPaintDepth: node 2 at level 3 gives 2 * 64 + 3 =
        // 131.
        const uint64_t key = static_cast<uint64_t>(node) * kFormPaintDepth + static_cast<uint64_t>(level);
        auto done = memo_.find(key);
        if (done != memo_.end()) return done->second;
        uint64_t total = 0;
        const std::vector<int> children = children_of(node);
        for (int child : children) {
            // The paint itself counts even when the child is -1. With limit 5, a form painting
            // itself twice has 2 paints at level 63; at level 62 the sum runs 1, 3, 4, 6 and stops
            // at limit + 1.
            total = add(total, 1);
            if (child >= 0) total = add(total, paints(child, level + 1));
            if (total > limit_) break;
        }
        memo_[key] = total;
        return total;
    }

private:
    struct Node {
        std::vector<std::string> names;  // painted, unresolved until first needed
        std::string resources;
        std::vector<int> appearances;  // annotation appearance streams (page only), by object number
        bool resolved = false;
        std::vector<int> children;  // per paint: the form's node, or -1 for an image or unknown name
    };

    uint64_t add(uint64_t a, uint64_t b) const {
        const uint64_t cap = limit_ + 1;
        // Testing a first keeps cap - a from wrapping below zero, and comparing b with the room
        // left avoids overflow in a + b. With limit 10, 8 + 2 gives 10 while 8 + 3 and 8 + 9 both
        // give 11.
        return a >= cap || b >= cap - a ? cap : a + b;
    }

    // Returns an index, which stays good as nodes_ grows; a reference to a node does not survive
    // the next call.
    int add_node(std::vector<std::string> names, std::string resources) {
        nodes_.push_back(Node{std::move(names), std::move(resources), {}, false, {}});
        return static_cast<int>(nodes_.size()) - 1;
    }

    const std::map<std::string, int>& xobjects_of(const std::string& resources) {
        auto it = xobject_maps_.find(resources);
        if (it != xobject_maps_.end()) return it->second;
        return xobject_maps_[resources] = parse_resource_ref_map(xobject_dict_text(doc_, resources));
    }

    // The node of form object `number` painted under `inherited` resources; -1 when the object
    // is no form with content.
    int form_node(int number, const std::string& inherited) {
        // The object is read and scanned on its first use only, and a number that is no form is
        // remembered too. A form whose stream cannot be decoded keeps an empty name list: its
        // paint counts one and adds nothing below.
        auto form = forms_.find(number);
        if (form == forms_.end()) {
            FormInfo info;
            bool has_data = false;
            const std::string dict = xobject_dict_peek(doc_, number, has_data);
            if (has_data && !dict.empty() && parse_name_after_key(dict, "/Subtype") == "Form") {
                info.is_form = true;
                if (auto content = decoded_xobject_stream(doc_, number, *doc_.read_obj_shared(number), dict))
                    info.names = painted_names(*content);
                info.own_resources = form_resources_text(doc_, dict);
            }
            form = forms_.emplace(number, std::move(info)).first;
        }
        if (!form->second.is_form) return -1;
        const std::string& resources = form->second.own_resources.empty() ? inherited : form->second.own_resources;
        // A form without resources of its own gets a separate node for each resource text it is
        // painted under, since the same name may lead to different objects there. One with its own
        // resources has a single node.
        const auto key = std::make_pair(number, resources);
        auto known = form_nodes_.find(key);
        if (known != form_nodes_.end()) return known->second;
        // The names are copied, not moved, because the same form may need another node under other
        // resources.
        const int node = add_node(form->second.names, resources);
        form_nodes_.emplace(key, node);
        return node;
    }

    std::vector<int> children_of(int node) {
        if (!nodes_[static_cast<size_t>(node)].resolved) {
            // The names are needed just once, so they are moved out. The resources are copied
            // because form_node below can append to nodes_ and move the node they belong to; for
            // the same reason the node is looked up again before its children are stored.
            std::vector<std::string> names = std::move(nodes_[static_cast<size_t>(node)].names);
            const std::string resources = nodes_[static_cast<size_t>(node)].resources;
            const std::map<std::string, int> xobjects = xobjects_of(resources);
            std::vector<int> children;
            children.reserve(names.size());
            for (const std::string& name : names) {
                auto it = xobjects.find(name);
                children.push_back(it == xobjects.end() ? -1 : form_node(it->second, resources));
            }
            // An appearance stream has only its own resources.
            const std::vector<int> appearances = nodes_[static_cast<size_t>(node)].appearances;
            for (int number : appearances) children.push_back(form_node(number, std::string()));
            Node& n = nodes_[static_cast<size_t>(node)];
            n.children = std::move(children);
            n.resolved = true;
        }
        return nodes_[static_cast<size_t>(node)].children;
    }

    // What an object number alone determines, whoever paints it; the resources of the painter
    // enter only in form_nodes_.
    struct FormInfo {
        bool is_form = false;
        std::vector<std::string> names;
        std::string own_resources;
    };

    CorPdfDocument& doc_;
    uint64_t limit_;
    std::vector<Node> nodes_;
    std::unordered_map<int, FormInfo> forms_;
    std::map<std::pair<int, std::string>, int> form_nodes_;
    std::map<std::string, std::map<std::string, int>> xobject_maps_;
    // Counts are cut off at limit_ + 1, so they hold only for this graph's limit.
    std::unordered_map<uint64_t, uint64_t> memo_;
};

}  // namespace

uint64_t count_page_form_paints(CorPdfDocument& doc, int page_index, uint64_t limit) {
    if (page_index < 0 || page_index >= doc.count_pages()) return 0;
    // Held across the whole walk, which reads objects through the document throughout; being
    // recursive, the mutex can be taken again by the same thread.
    std::lock_guard<std::recursive_mutex> lock(doc.cache_mutex);
    FormGraph graph(doc, limit);
    return graph.paints(graph.page_node(page_index), 0);
}

}  // namespace CorExtract
