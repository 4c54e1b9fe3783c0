// Incremental updates: the shared output format, the trailer entries carried over from the
// previous section, and the saver that takes complete object texts from the editing engine.
#include "document/incremental_writer.h"

#include "document/dict_text.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "document/cor_pdf_document.h"
#include "document/object_value_end.h"
#include "document/page_content_saver.h"
#include "document/pdf_lexer.h"

namespace CorExtract {

namespace {

bool is_space_byte(char c) { return is_ascii_space(static_cast<unsigned char>(c)); }

}  // namespace

bool is_whole_object_text(std::string_view text) {
    size_t obj = text.find("obj");
    if (obj == std::string_view::npos) return false;
    std::string_view body = text.substr(obj + 3);
    size_t end = body.rfind("endobj");
    return is_whole_object_body(end == std::string_view::npos ? body : body.substr(0, end));
}

int header_generation(const std::string& text, int num) {
    int hnum = 0, hgen = 0;
    // A generation past what an entry holds (digits that overflow read negative) is none: the
    // reader takes the object as generation 0, and an entry with it would name no object.
    if (cv_parse_obj_header(text.c_str(), hnum, hgen) && hnum == num && hgen >= 0 && hgen <= 65535) return hgen;
    return 0;
}

bool IncrementalWriter::begin(CorPdfDocument& doc, size_t extra_capacity) {
    if (!doc.data || doc.data_size == 0 || doc.encrypted) return false;
    std::string_view input(doc.data, doc.data_size);
    if (!find_startxref_offset(input, prev_offset_)) return false;
    const uint64_t header_base = header_offset_base(input, prev_offset_);
    base_ = header_base;
    // Offsets that count from the header cannot place an object read before it (job data that
    // hold object headers the scan found): such an update counts from the file's start, and its
    // section places every object the reader read where it read it (the input's own sections
    // count from the header, which a reader of the update no longer does).
    std::map<int, size_t> misplaced = doc.misplaced_objects();
    for (const auto& [num, offset] : misplaced)
        if (offset < base_) base_ = 0;
    if (base_ == 0 && header_base > 0)
        for (const auto& [num, offset] : doc.xref_offsets) misplaced.emplace(num, doc.placed_offset(num));
    root_ = doc.root_id;
    if (root_ < 1) return false;
    out_.reserve(input.size() + 1 + extra_capacity);
    out_.assign(input.begin(), input.end());
    // Objects that the input's cross-references place wrongly are read where their headers
    // stand; the update places them there too, so that its sections give every reader the
    // objects this one reads.
    for (const auto& [num, offset] : misplaced) {
        // The header as the reader takes it: after white space ("\v\v...7 0 obj"), with a
        // generation of many digits ("5 0111...1 obj").
        const std::string head(CorPdfDocument::object_header_at(input, offset));
        int hnum = 0, hgen = 0;
        if (cv_parse_obj_header(head.c_str(), hnum, hgen) && hnum == num && offset >= base_)
            repaired_.push_back({num, header_generation(head, num), static_cast<uint64_t>(offset)});
    }
    copy_objects_around_repaired(doc);
    char last = input.back();
    if (last != '\n' && last != '\r') out_.push_back('\n');
    // An offset where no object header stands reads as no object, unless an "obj" begins within
    // the 128 bytes the reader looks ahead of it: near the input's end, the update's first object
    // would then be read there (a font placed into the cross-reference table read as the page the
    // update appends). The update's objects start past that reach.
    size_t reach = 0;
    for (const auto& [num, offset] : doc.xref_offsets) {
        const size_t at = doc.placed_offset(num);
        if (at < input.size() && input.size() - at <= 128 && CorPdfDocument::object_header_at(input, at).empty())
            reach = std::max(reach, at + 129);
    }
    if (out_.size() < reach) out_.resize(reach, '\n');
    return true;
}

void IncrementalWriter::copy_objects_around_repaired(CorPdfDocument& doc) {
    // Only the scan of object headers places an object inside another one's value: a string
    // that damage left open over later objects, which the reader keeps whole where the scan alone
    // places them. Placed anew by this update's section, those headers would cut that value (as
    // a section the producer wrote does), and the object read otherwise. Written again as it
    // stands, it holds no placed header, and reads as before.
    if (repaired_.empty() || doc.placed_by_scan.empty()) return;
    std::unordered_set<int> anew;
    for (const Entry& e : repaired_) anew.insert(e.num);
    std::vector<std::pair<size_t, int>> placed;  // offset, number
    for (const auto& [num, offset] : doc.xref_offsets) {
        const size_t at = doc.placed_offset(num);
        if (at != std::string_view::npos && at >= base_) placed.emplace_back(at, num);
    }
    std::sort(placed.begin(), placed.end());
    const std::string_view input(doc.data, doc.data_size);
    int around = 0;  // the object whose value reaches furthest so far
    size_t around_from = 0, around_to = 0;
    bool copied = false;
    for (const auto& [at, num] : placed) {
        if (around > 0 && at < around_to && anew.count(num)) {
            if (!copied) {
                const std::string head(CorPdfDocument::object_header_at(input, around_from));
                copies_.push_back({around, header_generation(head, around), around_from, around_to});
                copied = true;
            }
            continue;
        }
        const CorPdfDocument::StoredObject place = doc.locate_obj_at_offset(num, at);
        if (!place.found || place.body_end <= at || (around > 0 && place.body_end <= around_to)) continue;
        around = num;
        around_from = at;
        around_to = place.body_end;
        copied = false;
    }
}

void IncrementalWriter::mark(int num, int gen) {
    if (num < 1 || gen < 0 || gen > 65535) bad_entry_ = true;
    entries_.push_back({num, gen, static_cast<uint64_t>(out_.size())});
}

void IncrementalWriter::append(std::string_view bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

void IncrementalWriter::append(const std::vector<uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

void IncrementalWriter::end_line_after(size_t since, bool or_cr) {
    if (out_.size() > since) {
        uint8_t last = out_.back();
        if (last == '\n' || (or_cr && last == '\r')) return;
    }
    out_.push_back('\n');
}

std::vector<uint8_t> IncrementalWriter::finish(long long size, int root_gen, const std::string& carried) {
    if (entries_.empty() || bad_entry_) return {};
    if (root_gen < 0 || root_gen > 65535) root_gen = 0;
    std::unordered_set<int> written;
    for (const Entry& e : entries_) written.insert(e.num);
    for (const Copy& copy : copies_) {
        if (written.count(copy.num)) continue;
        end_line_after(0, false);
        mark(copy.num, copy.gen);
        const size_t start = out_.size();
        // The input's bytes lead the output; taken out first, as the output may move as it grows.
        const std::vector<uint8_t> text(out_.begin() + static_cast<std::ptrdiff_t>(copy.from),
                                        out_.begin() + static_cast<std::ptrdiff_t>(copy.to));
        append(text);
        end_line_after(start, false);
        append("endobj\n");
        written.insert(copy.num);
    }
    for (const Entry& repaired : repaired_)
        if (!written.count(repaired.num)) entries_.push_back(repaired);
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.num < b.num; });

    const uint64_t xref_offset = out_.size() - base_;
    std::string section = "xref\n";
    section.reserve(16 + entries_.size() * 24);
    char line[48];
    for (size_t i = 0; i < entries_.size();) {
        size_t j = i + 1;
        while (j < entries_.size() && static_cast<long long>(entries_[j].num) == entries_[j - 1].num + 1LL) ++j;
        section += std::to_string(entries_[i].num) + " " + std::to_string(j - i) + "\n";
        for (size_t k = i; k < j; ++k) {
            std::snprintf(line, sizeof line, "%010llu %05d n \n", static_cast<unsigned long long>(entries_[k].offset - base_),
                          entries_[k].gen);
            section += line;
        }
        i = j;
    }
    section += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root_) + " " +
               std::to_string(root_gen) + " R /Prev " + std::to_string(prev_offset_) + carried +
               " >>\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
    append(section);
    return std::move(out_);
}

std::string carried_trailer_entries(std::string_view input, uint64_t prev_offset, bool with_xrefstm, uint64_t base) {
    std::string carried;
    if (prev_offset >= input.size() - std::min<uint64_t>(base, input.size())) return carried;
    size_t t = static_cast<size_t>(prev_offset + base);
    while (t < input.size() && is_space_byte(input[t])) ++t;

    const bool classic = input.size() - t >= 4 && input.substr(t, 4) == "xref";
    size_t open = std::string_view::npos;
    if (classic) {
        size_t tr = input.find("trailer", t);
        if (tr == std::string_view::npos) return carried;
        open = input.find("<<", tr);
        if (open == std::string_view::npos) return carried;
    } else {
        open = input.find("<<", t);
    }

    if (open != std::string_view::npos) {
        size_t end = balanced_dict_end(input, open);
        if (end != std::string_view::npos) {
            // Keys of the trailer itself, found in the whole dictionary (a direct /Info or a
            // string may spell them); values are read from its inside.
            const std::string_view dict = input.substr(open, end - open);
            std::string_view inner = dict.substr(2, dict.size() - 4);
            const auto key_inside = [&](std::string_view key) {
                const size_t k = find_top_level_key(dict, key);
                return k == std::string_view::npos ? k : k - 2;
            };
            size_t id = key_inside("/ID");
            if (id != std::string_view::npos) {
                // Carried only as an array that closes where the walk of its values ends: an
                // array that never closes was carried up to some later "]", objects and all, and
                // the new trailer could not be read (the update's objects, and those its sections
                // place again, were then read elsewhere).
                size_t lb = id + 3;
                while (lb < inner.size() && is_space_byte(inner[lb])) ++lb;
                const size_t end = lb < inner.size() && inner[lb] == '[' ? pdf_value_end(inner, lb) : std::string_view::npos;
                if (end != std::string_view::npos) {
                    carried += " /ID ";
                    carried += inner.substr(lb, end - lb);
                }
            }
            size_t info = key_inside("/Info");
            if (info != std::string_view::npos) {
                // Only an indirect reference is carried, rewritten in its plain form: a direct
                // dictionary (against the standard) would otherwise drag whatever follows it up to
                // the next " R", /Root included, into the new trailer.
                size_t v = info + 5;
                while (v < inner.size() && is_space_byte(inner[v])) ++v;
                std::string value(inner.substr(v, std::min<size_t>(64, inner.size() - v)));
                int num = 0, gen = 0;
                if (cv_parse_obj_ref(value.c_str(), num, gen))
                    carried += " /Info " + std::to_string(num) + " " + std::to_string(gen) + " R";
            }
        }
    }
    if (!classic && with_xrefstm) carried += " /XRefStm " + std::to_string(prev_offset);
    return carried;
}

std::vector<uint8_t> CorPdfDocument::save_incremental_update(const std::map<int, std::string>& replaced_objects,
                                                             const std::map<int, std::string>& new_objects) {
    if (!data || data_size == 0) return {};
    {
        std::lock_guard<std::recursive_mutex> lock(cache_mutex);
        if (root_id < 1) discover_root();
    }
    if (replaced_objects.empty() && new_objects.empty()) return {};
    // An object whose value does not end before "endobj" (a dictionary cut short while it was
    // edited) would make a standard reader drop the object: such an update is not written.
    for (const auto* objects : {&replaced_objects, &new_objects})
        for (const auto& [num, text] : *objects)
            if (!is_whole_object_text(text)) return {};
    // Page tree nodes that the reader read otherwise than they are written (a null among the
    // kids, a damaged type or count) are written again as read.
    std::map<int, std::string> restated_nodes;
    for (const auto& [node, count] : page_tree_nodes) {
        // The catalog named among the kids stays the catalog: restated as a node it would lose
        // its type, or its /Pages.
        if (node == root_id || replaced_objects.count(node) || new_objects.count(node)) continue;
        const std::shared_ptr<const CorPdfObject> obj = read_obj_shared(node);
        if (obj->has_stream || !is_dictionary_of_body(obj->dict, obj->body)) continue;
        const std::string boxes = boxes_as_read(obj->dict);
        std::string as_read = page_tree_node_as_read(kids_written_null(obj->dict, stray_kids), count, &boxes);
        if (as_read != obj->dict)
            restated_nodes[node] = std::to_string(node) + " " + std::to_string(obj->gen) + " obj\n" + as_read + "\nendobj\n";
    }
    if (!restated_nodes.empty()) {
        std::map<int, std::string> all = replaced_objects;
        all.insert(restated_nodes.begin(), restated_nodes.end());
        return save_incremental_update(all, new_objects);
    }
    IncrementalWriter writer;
    size_t capacity = 0;
    for (const auto& [num, text] : replaced_objects) capacity += text.size() + 1;
    for (const auto& [num, text] : new_objects) capacity += text.size() + 1;
    if (!writer.begin(*this, capacity + 256 + 24 * (replaced_objects.size() + new_objects.size()))) return {};

    auto write_object = [&](int num, const std::string& text) {
        writer.mark(num, header_generation(text, num));
        size_t start = writer.size();
        writer.append(text);
        if (!text.empty()) writer.end_line_after(start, false);
    };
    for (const auto& [num, text] : replaced_objects) write_object(num, text);
    long long highest = get_max_obj_id();
    for (const auto& [num, text] : new_objects) {
        write_object(num, text);
        highest = std::max<long long>(highest, num);
    }

    // The root keeps its generation: a reference under generation 0 to a catalog written under
    // another would name no object for a standard reader.
    int root_gen = 0;
    auto root_text = replaced_objects.find(writer.root());
    if (root_text != replaced_objects.end())
        root_gen = header_generation(root_text->second, writer.root());
    else if (CorPdfObject root = read_obj(writer.root()); root.num == writer.root())
        root_gen = root.gen;

    std::string carried = carried_trailer_entries(std::string_view(data, data_size), writer.prev_offset(), true,
                                                 writer.offset_base());
    return writer.finish(highest + 1, root_gen, carried);
}

}  // namespace CorExtract
