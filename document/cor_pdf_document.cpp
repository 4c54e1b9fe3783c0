#include "document/cor_pdf_document.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "document/dict_text.h"
#include "document/file_layout_object.h"
#include "document/kept_workers.h"
#include "document/stream_decoder.h"
#include "document/whole_file_read.h"

namespace CorExtract {

bool CorPdfObject::empty() const {
    if (has_stream || !dict.empty()) return false;
    for (char c : body)
        if (!is_ascii_space(static_cast<unsigned char>(c))) return false;
    return true;
}

CorPdfDocument::~CorPdfDocument() = default;

uint64_t CorPdfDocument::next_serial() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::shared_ptr<CorPdfDocument> CorPdfDocument::open(const std::string& path, int* os_error) {
    int ignored = 0;
    int& error = os_error ? *os_error : ignored;
    error = 0;
    auto doc = std::make_shared<CorPdfDocument>();
    std::vector<uint8_t>& bytes = doc->owned_bytes;
    if (!read_whole_regular_file(path, bytes)) {
        // A file that is not a regular one (other than a folder) has no system error to name.
        error = errno == EINVAL ? 0 : errno;
        return nullptr;
    }
    doc->data = bytes.empty() ? nullptr : reinterpret_cast<const char*>(bytes.data());
    doc->data_size = bytes.size();
    doc->finish_opening();
    return doc;
}

std::shared_ptr<CorPdfDocument> CorPdfDocument::open_from_memory(const std::vector<uint8_t>& bytes) {
    auto doc = std::make_shared<CorPdfDocument>();
    doc->owned_bytes = bytes;
    doc->from_memory = true;
    doc->data = doc->owned_bytes.empty() ? nullptr : reinterpret_cast<const char*>(doc->owned_bytes.data());
    doc->data_size = doc->owned_bytes.size();
    doc->finish_opening();
    return doc;
}

void CorPdfDocument::finish_opening() {
    parse_xref();
    set_up_decryption();
    discover_root();
    if (root_id >= 1) find_pages();
    if (page_ids.empty() && !xref_offsets.empty() && data_size > 4) {
        // The chain gave offsets but no usable page tree (a broken /Prev, a stale startxref):
        // complete the offsets from the object headers, keeping every entry the chain gave.
        size_t known = xref_offsets.size();
        scan_object_headers();
        if (xref_offsets.size() != known) {
            object_cache.clear();
            objstm_cache.clear();
            // Streams the scan placed load now: what was loaded before may have missed them.
            indexed_streams_loaded_.store(false);
            set_up_decryption();
            if (root_id < 1) discover_root();
            if (root_id >= 1) find_pages();
        }
    }
    if (page_ids.empty()) build_fallback_pages_from_streams();
}

void CorPdfDocument::discover_root() {
    if (root_id >= 1) return;
    std::string_view input(data ? data : "", data_size);
    size_t t = data_size >= 7 ? input.rfind("trailer") : std::string_view::npos;
    if (t != std::string_view::npos) {
        root_id = parse_ref_id_after_key(std::string(input.substr(t)), "/Root");
        if (root_id >= 1) return;
    }
    // Whole-input search: the first "/Root" anywhere, which may lie in an earlier trailer or a
    // cross-reference stream dictionary.
    size_t r = input.find("/Root");
    if (r == std::string_view::npos) {
        root_id = -1;
        return;
    }
    // Only the bytes after the key matter to the reference reader; a short copy keeps it bounded.
    root_id = parse_ref_id_after_key(std::string(input.substr(r, 64)), "/Root");
}

int CorPdfDocument::count_pages() const {
    return static_cast<int>(page_ids.empty() ? fallback_page_ids.size() : page_ids.size());
}

void CorPdfDocument::clear_page_cache() {}

void CorPdfDocument::build_objstm_index() {}

bool CorPdfDocument::is_page_object(const std::string& dict) {
    size_t t = find_top_level_key(dict, "/Type");
    if (t == std::string::npos) return false;
    size_t p = dict.find("/Page", t);
    if (p == std::string::npos) return false;
    size_t after = p + 5;
    return after >= dict.size() || dict[after] != 's';
}

void CorPdfDocument::find_pages() {
    page_ids.clear();
    if (root_id < 1) return;
    CorPdfObject catalog = read_obj(root_id);
    int pages_root = parse_ref_id_after_key(catalog.dict, "/Pages");
    if (pages_root < 1) return;
    collect_page_nodes(pages_root);
}

void CorPdfDocument::collect_page_nodes(int obj_num) {
    // Depth first, children in /Kids order, each node once: a work list instead of recursion
    // because the tree's depth comes from the file. Each node's place in the tree is kept, so
    // that the pages under every node are counted afterwards.
    struct Named {
        int num;
        int from;          // the node whose /Kids named it, 0 for the root
        bool in_own_kids;  // named in an array of /Kids written in that node itself
    };
    std::unordered_set<int> visited;
    std::vector<Named> pending{{obj_num, 0, false}};
    std::vector<std::pair<int, int>> reached;  // (node, the node whose /Kids named it), in the order reached
    std::unordered_map<int, int> under;        // pages under each node reached
    std::unordered_map<int, bool> named_in_own_kids;  // every naming of the object is so
    std::vector<int> named_kids;                      // reached objects named as kids that are no pages
    page_tree_nodes.clear();
    stray_kids.clear();
    while (!pending.empty()) {
        const Named named = pending.back();
        pending.pop_back();
        const int n = named.num;
        if (n < 1) continue;
        if (auto [it, first] = named_in_own_kids.emplace(n, named.in_own_kids); !first)
            it->second = it->second && named.in_own_kids;
        if (!visited.insert(n).second) continue;
        CorPdfObject node = read_obj(n);
        // An object stream or another object that lays out the file is null here, as a file
        // written anew states it, whatever else its dictionary says.
        if (node.dict.empty() || is_file_layout_object(node)) continue;
        reached.emplace_back(n, named.from);
        // A node with /Kids whose type is not exactly /Page (a damaged "/Pages") is a node of
        // the tree: taken for a page it would hide every page under it.
        const bool has_kids = find_top_level_key(node.dict, "/Kids") != std::string::npos;
        const bool page = is_page_object(node.dict) && (parse_name_after_key(node.dict, "/Type") == "Page" || !has_kids);
        if (page) {
            page_ids.push_back(n);
            under[n] = 1;
            continue;
        }
        if (named.from > 0) named_kids.push_back(n);
        page_tree_nodes.emplace(n, 0);
        bool own_array = false;
        refs_written_after_key(node.dict, "/Kids", own_array);
        std::vector<int> kids = parse_ref_array_after_key(node.dict, "/Kids");
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) pending.push_back({*it, n, own_array});
    }
    // A node is reached after the node that named it: summed from the last one reached back.
    for (auto it = reached.rbegin(); it != reached.rend(); ++it)
        if (it->second > 0) under[it->second] += under[it->first];
    // One named anywhere in an array held elsewhere stays a node of the tree, written as one.
    for (int kid : named_kids)
        if (under[kid] == 0 && named_in_own_kids[kid]) {
            page_tree_nodes.erase(kid);
            stray_kids.insert(kid);
        }
    for (auto& [node, count] : page_tree_nodes) count = under[node];
}

bool CorPdfDocument::looks_like_text_content_stream(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 4096));
    if (head.find("BT") == std::string_view::npos || head.find("ET") == std::string_view::npos) return false;
    for (const char* op : {"Tj", "TJ", "Tf", "Td", "Tm"})
        if (head.find(op) != std::string_view::npos) return true;
    return false;
}

void CorPdfDocument::build_fallback_pages_from_streams() {
    fallback_page_ids.clear();
    // Every stream of the file is decoded to be looked at, hundreds in a file of many pages: on
    // the kept threads that are free, in pieces of a few. The pages keep the streams' order, and
    // the fault met first in that order is the one reported, as when they were read in turn.
    std::vector<int> numbers;
    numbers.reserve(xref_offsets.size());
    for (const auto& entry : xref_offsets) numbers.push_back(entry.first);
    std::vector<char> text(numbers.size(), 0);
    std::vector<std::exception_ptr> faults(numbers.size());
    constexpr size_t kPiece = 8;
    for_each_piece_on_kept_workers((numbers.size() + kPiece - 1) / kPiece, [&](size_t k) {
        for (size_t i = k * kPiece; i < std::min(numbers.size(), (k + 1) * kPiece); ++i) {
            try {
                CorPdfObject obj = read_obj(numbers[i]);
                if (!obj.has_stream || obj.raw.empty()) continue;
                std::vector<uint8_t> decoded = decode_stream(obj.raw, obj.dict, this);
                text[i] = looks_like_text_content_stream(decoded.empty() ? obj.raw : decoded);
            } catch (...) {
                faults[i] = std::current_exception();
            }
        }
    });
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (faults[i]) std::rethrow_exception(faults[i]);
        if (text[i]) fallback_page_ids.push_back(numbers[i]);
    }
}

size_t CorPdfDocument::find_keyword(std::string_view keyword, KeywordIndex& index, size_t pos) const {
    if (!data || pos >= data_size) return std::string_view::npos;
    std::string_view input(data, data_size);
    if (!index.built.load(std::memory_order_acquire)) {
        constexpr size_t kWindow = 64 * 1024;
        size_t window_end = std::min(data_size, pos + kWindow + keyword.size());
        size_t hit = input.substr(0, window_end).find(keyword, pos);
        if (hit != std::string_view::npos || window_end == data_size) return hit;
        std::call_once(index.once, [&] {
            for (size_t p = input.find(keyword); p != std::string_view::npos; p = input.find(keyword, p + 1))
                index.positions.push_back(p);
            index.built.store(true, std::memory_order_release);
        });
    }
    auto it = std::lower_bound(index.positions.begin(), index.positions.end(), pos);
    return it == index.positions.end() ? std::string_view::npos : *it;
}

size_t CorPdfDocument::find_endobj(size_t pos) const { return find_keyword("endobj", endobj_index_, pos); }
size_t CorPdfDocument::find_endstream(size_t pos) const { return find_keyword("endstream", endstream_index_, pos); }

}  // namespace CorExtract
