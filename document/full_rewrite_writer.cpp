// The full rewrite: the objects reachable from the root and /Info, walked breadth first without
// recursion, renumbered in the order they are reached and written into one new revision. Nothing
// of the input that the new trailer does not reach (earlier revisions, replaced objects, object
// streams, cross-reference streams, linearization data) is copied.
#include "document/full_rewrite_writer.h"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/file_layout_object.h"
#include "document/incremental_writer.h"
#include "document/object_value_end.h"
#include "document/page_content_saver.h"
#include "document/pdf_lexer.h"
#include "document/reference_renumbering.h"

namespace CorExtract {

namespace {

constexpr size_t npos = std::string::npos;

bool is_space_byte(char c) { return is_ascii_space(static_cast<unsigned char>(c)); }

// The first string of the array that opens at or after `from`, as written; empty when the first
// element is not a string.
std::string first_string_of_array(std::string_view t, size_t from) {
    size_t p = t.find('[', from);
    if (p == npos) return {};
    ++p;
    while (p < t.size() && is_space_byte(t[p])) ++p;
    if (p >= t.size()) return {};
    if (t[p] == '<') {
        // A hexadecimal string holds hex digits and white space only: "<<" opens a dictionary,
        // and damaged bytes up to some later ">" are no identifier to write again.
        size_t e = p + 1;
        while (e < t.size() && (std::isxdigit(static_cast<unsigned char>(t[e])) || is_space_byte(t[e]))) ++e;
        return e < t.size() && t[e] == '>' ? std::string(t.substr(p, e + 1 - p)) : std::string();
    }
    if (t[p] != '(') return {};
    int depth = 0;
    for (size_t i = p; i < t.size(); ++i) {
        if (t[i] == '\\') {
            ++i;
        } else if (t[i] == '(') {
            ++depth;
        } else if (t[i] == ')' && --depth == 0) {
            return std::string(t.substr(p, i + 1 - p));
        }
    }
    return {};
}

TrailerFacts facts_from_text(std::string_view t) {
    TrailerFacts facts;
    // Keys of the trailer itself: a direct /Info dictionary or a string may spell them.
    size_t id = find_top_level_key(t, "/ID");
    if (id != npos) facts.first_id = first_string_of_array(t, id + 3);
    size_t info = find_top_level_key(t, "/Info");
    if (info != npos) {
        size_t v = info + 5;
        while (v < t.size() && is_space_byte(t[v])) ++v;
        std::string value(t.substr(v, std::min<size_t>(64, t.size() - v)));
        int num = 0, gen = 0;
        if (cv_parse_obj_ref(value.c_str(), num, gen) && num > 0) facts.info = num;
    }
    return facts;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes, size_t from, uint64_t hash) {
    for (size_t i = from; i < bytes.size(); ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string pdf_version(std::string_view input) {
    size_t h = input.substr(0, 1024).find("%PDF-");
    if (h == npos || h + 8 > input.size()) return "1.7";
    std::string_view v = input.substr(h + 5, 3);
    if (v[0] < '1' || v[0] > '9' || v[1] != '.' || v[2] < '0' || v[2] > '9') return "1.7";
    return std::string(v);
}

}  // namespace

size_t stream_data_length(const std::vector<uint8_t>& raw) {
    std::string_view data(reinterpret_cast<const char*>(raw.data()), raw.size());
    for (size_t k = data.find("endstream"); k != npos; k = data.find("endstream", k + 1)) {
        size_t p = k + 9;
        while (p < data.size() && is_space_byte(data[p])) ++p;
        if (data.substr(p, 6) != "endobj") continue;
        if (k > 0 && data[k - 1] == '\n') --k;
        if (k > 0 && data[k - 1] == '\r') --k;
        return k;
    }
    return raw.size();
}

TrailerFacts read_trailer_facts(std::string_view input) {
    uint64_t prev = 0;
    if (find_startxref_offset(input, prev)) {
        std::string carried = carried_trailer_entries(input, prev, false, 0);
        size_t header = input.substr(0, 1024).find("%PDF-");
        if (carried.empty() && header != npos && header > 0)
            carried = carried_trailer_entries(input, prev, false, header);
        if (!carried.empty()) return facts_from_text("<<" + carried + " >>");
    }
    size_t t = input.rfind("trailer");
    if (t == npos) return {};
    size_t open = input.find("<<", t);
    if (open == npos) return {};
    size_t end = balanced_dict_end(input, open);
    return facts_from_text(input.substr(open, end == npos ? input.size() - open : end - open));
}

std::vector<uint8_t> CorPdfDocument::save_full_rewrite(const std::map<int, CorPdfObject>& objects,
                                                      const Deflate& deflate) {
    if (!data || data_size == 0 || encrypted) return {};
    {
        std::lock_guard<std::recursive_mutex> lock(cache_mutex);
        if (root_id < 1) discover_root();
    }
    if (root_id < 1) return {};
    const std::string_view input(data, data_size);

    auto exists = [&](int num) {
        if (objects.count(num) || xref_offsets.count(num)) return true;
        std::lock_guard<std::mutex> lock(objstm_mutex);
        return objstm_index.count(num) > 0;
    };
    // Read without entering the object cache: a rewrite touches every object once, and the
    // cache would keep a second copy of the whole file.
    auto load = [&](int num) {
        auto given = objects.find(num);
        if (given != objects.end()) return given->second;
        if (auto cached = object_cache.find(num)) return CorPdfObject(*cached);
        CorPdfObject obj;
        const size_t off = placed_offset(num);
        if (off != npos) obj = read_obj_from_offset(num, off);
        if (obj.empty()) obj = read_obj_from_objstm(num);
        return obj;
    };

    std::unordered_map<int, int> renumbered;
    std::vector<int> order;
    auto number_of = [&](int old) {
        auto it = renumbered.find(old);
        if (it != renumbered.end()) return it->second;
        if (old < 1) return 0;
        if (!exists(old)) {
            // Past every number the output can give (it numbers existing objects from 1 on).
            size_t existing = objects.size() + xref_offsets.size();
            {
                std::lock_guard<std::mutex> lock(objstm_mutex);
                existing += objstm_index.size();
            }
            return static_cast<size_t>(old) > existing ? kNamesNoObject : 0;
        }
        int now = static_cast<int>(order.size()) + 1;
        renumbered.emplace(old, now);
        order.push_back(old);
        return now;
    };

    CorPdfObject root = load(root_id);
    if (root.empty() || root.dict.empty()) return {};
    number_of(root_id);
    TrailerFacts facts = read_trailer_facts(input);
    const int info = facts.info > 0 ? number_of(facts.info) : 0;

    std::vector<uint8_t> out;
    out.reserve(data_size + data_size / 8 + 4096);
    auto append = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    append("%PDF-" + pdf_version(input) + "\n%\xE2\xE3\xCF\xD3\n");
    const size_t body_start = out.size();

    // With object streams, every object that is not a stream goes into one of them, 100 to a
    // stream, and the table becomes a cross-reference stream.
    const bool pack = static_cast<bool>(deflate) && input_has_object_streams();
    struct Entry {
        uint8_t type;
        uint64_t field2;  // offset, or the batch (later the object stream number) of a packed object
        uint32_t field3;  // index inside the object stream
    };
    std::vector<Entry> entries{{0, 0, 65535}};
    struct Batch {
        std::string header;
        std::string bodies;
        uint32_t count = 0;
    };
    std::vector<Batch> batches;
    constexpr uint32_t kPerObjectStream = 100;

    for (size_t k = 0; k < order.size(); ++k) {  // grows while references are met
        const bool given = objects.count(order[k]) > 0;
        const CorPdfObject obj = k == 0 ? root : load(order[k]);
        const std::string number = std::to_string(k + 1);
        const std::string_view whole = obj.body;
        size_t first = 0;
        while (first < whole.size() && is_space_byte(whole[first])) ++first;
        // A stream of no data is a stream too (a page's empty content, say): written as its
        // dictionary alone it would be no stream where one is required.
        bool stream = obj.has_stream || obj.empty_stream;
        std::string dict = obj.dict;
        std::string text;  // the object's value, references renumbered; empty for a stream
        // The dictionary as written, strings and comments inside it included, when the body
        // starts with one; the first "<<" ... ">>" otherwise.
        const bool dict_body = whole.substr(first, 2) == "<<";
        size_t dict_end = dict_body ? pdf_value_end(whole, first) : npos;
        if (dict_end != npos) dict = std::string(whole.substr(first, dict_end - first));
        // An input object is what the reader reads: a stream when it found stream data after
        // the object's dictionary (the dictionary it read, past stray bytes before "<<"), a
        // dictionary found after stray bytes as that dictionary.
        if (!given) stream = obj.has_stream || obj.empty_stream;
        // A body that opens with an array, a string or a number is read as that value where one
        // is asked for (widths, a length), whatever dictionary follows it: it is written whole.
        // An array is read from the body's first "[" (past stray bytes, "][ 278 ..."): one before
        // the dictionary counts as an opening array.
        const char opening = first < whole.size() ? whole[first] : '\0';
        const size_t first_array = whole.find('[');
        const bool other_value = opening == '[' || opening == '(' || opening == '+' || opening == '-' ||
                                 opening == '.' || (opening >= '0' && opening <= '9') ||
                                 (!dict_body && first_array != npos && first_array < whole.find("<<"));
        if (!given && !dict_body && !obj.dict.empty() && (stream || (!other_value && !is_whole_object_body(whole))))
            dict = obj.dict;
        const size_t data_length = stream && obj.has_stream ? stream_data_length(obj.raw) : 0;
        // Stream data after no dictionary the reader could read is read as data without a
        // dictionary: written so, it reads so again (a dictionary would make it a font, say).
        bool bare_stream = stream && dict.empty() && !given && !obj.empty();
        // After an array or another value, the body is read as that value too (widths, say), with
        // or without a dictionary before the data: such an object is written as its whole body,
        // which reads as both again.
        if (stream && other_value && !given) stream = bare_stream = false;
        if (obj.empty() || is_file_layout_object(obj) || (stream && dict.empty() && !bare_stream)) {
            stream = false;
            text = "null";
        } else if (!stream) {
            const bool dict_value = !dict.empty() && (dict_body || (!other_value && !is_whole_object_body(whole)));
            std::string value = dict_value ? dict : trim_copy(obj.body);
            const bool node = k > 0 && page_tree_nodes.count(order[k]) > 0;
            if (node) value = kids_written_null(value, stray_kids);
            // A body written whole that holds, after other bytes, the dictionary the reader reads
            // (from the first "<<"): that dictionary's references are renumbered as its own, not
            // as what a "<" or "(" among the bytes before it would make of them.
            const size_t held = dict_value || obj.dict.empty() ? npos : value.find("<<");
            text = value.empty()   ? std::string("null")
                   : held == npos  ? renumber_references(value, number_of)
                                   : renumber_references(value.substr(0, held), number_of) +
                                        renumber_references(value.substr(held), number_of);
            if (text.rfind("<<", 0) == 0) {
                // A node of the page tree says what the reader read of it: a damaged type or a
                // count of pages that are not read would make another reader see other pages. The
                // catalog named among the kids stays the catalog: written as a node, it would lose
                // its type, or its /Pages and with it the document's pages.
                // Its boxes as read from the node itself (values written anew hold no reference).
                if (node) {
                    const std::string boxes = boxes_as_read(obj.dict);
                    text = page_tree_node_as_read(text, page_tree_nodes.at(order[k]), &boxes);
                } else {
                    text = without_null_kids_or_contents(text);
                }
            }
        }

        // A catalog that is not a plain dictionary (a hostile or broken root) gives no document.
        if (k == 0 && (stream || text.rfind("<<", 0) != 0)) return {};

        if (!stream && pack) {
            if (batches.empty() || batches.back().count >= kPerObjectStream) batches.emplace_back();
            Batch& batch = batches.back();
            entries.push_back({2, batches.size() - 1, batch.count++});
            batch.header += number + " " + std::to_string(batch.bodies.size()) + " ";
            batch.bodies += text;
            batch.bodies += "\n";
            continue;
        }
        entries.push_back({1, out.size(), 0});
        // A body whose first line reads as an object header ("2 0obj4 0 obj<< ... >>" in the
        // input, where it is no line's start) stays on the header's line: on a line of its own it
        // would end the object where it starts, as the reader takes such a line for the next object.
        const std::string header = number + " 0 obj\n";
        const bool body_on_header_line =
            !stream && next_header_line(header + text, header.size(), header.size() + text.size()) == header.size();
        append(body_on_header_line ? number + " 0 obj " : header);
        if (stream) {
            if (!bare_stream) append(renumber_references(restate_stream_length(dict, data_length), number_of) + "\n");
            append("stream\n");
            out.insert(out.end(), obj.raw.begin(), obj.raw.begin() + static_cast<long>(data_length));
            append("\nendstream\n");
        } else {
            append(text);
            append("\n");
        }
        append("endobj\n");
    }

    const size_t object_count = order.size();
    for (size_t b = 0; b < batches.size(); ++b) {
        const Batch& batch = batches[b];
        std::string data = batch.header + "\n" + batch.bodies;
        std::vector<uint8_t> plain(data.begin(), data.end());
        std::vector<uint8_t> packed = deflate(plain);
        const bool deflated = !packed.empty() && packed != plain;
        const std::vector<uint8_t>& bytes = deflated ? packed : plain;
        entries.push_back({1, out.size(), 0});
        append(std::to_string(object_count + 1 + b) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(batch.count) +
               " /First " + std::to_string(batch.header.size() + 1) + (deflated ? " /Filter /FlateDecode" : "") +
               " /Length " + std::to_string(bytes.size()) + " >>\nstream\n");
        out.insert(out.end(), bytes.begin(), bytes.end());
        append("\nendstream\nendobj\n");
    }
    for (Entry& e : entries)
        if (e.type == 2) e.field2 = object_count + 1 + e.field2;

    char hash[40];
    std::snprintf(hash, sizeof hash, "<%016llx%016llx>",
                  static_cast<unsigned long long>(fnv1a(out, body_start, 0xcbf29ce484222325ULL)),
                  static_cast<unsigned long long>(fnv1a(out, body_start, 0x84222325cbf29ce4ULL)));
    const std::string first_id = facts.first_id.empty() ? std::string(hash) : facts.first_id;
    std::string trailer_entries = " /Root 1 0 R";
    if (info > 0) trailer_entries += " /Info " + std::to_string(info) + " 0 R";
    trailer_entries += " /ID [" + first_id + " " + hash + "]";

    const uint64_t xref_at = out.size();
    if (!pack) {
        std::string section = "xref\n0 " + std::to_string(entries.size()) + "\n0000000000 65535 f \n";
        section.reserve(section.size() + entries.size() * 20 + 256);
        char line[32];
        for (size_t n = 1; n < entries.size(); ++n) {
            std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(entries[n].field2));
            section += line;
        }
        section += "trailer\n<< /Size " + std::to_string(entries.size()) + trailer_entries + " >>\nstartxref\n" +
                   std::to_string(xref_at) + "\n%%EOF\n";
        append(section);
        return out;
    }

    entries.push_back({1, xref_at, 0});  // the cross-reference stream itself
    const int width = xref_at > 0xFFFFFFFFull ? 8 : 4;
    std::vector<uint8_t> rows;
    rows.reserve(entries.size() * static_cast<size_t>(3 + width));
    for (const Entry& e : entries) {
        rows.push_back(e.type);
        for (int i = width - 1; i >= 0; --i) rows.push_back(static_cast<uint8_t>(e.field2 >> (8 * i)));
        rows.push_back(static_cast<uint8_t>(e.field3 >> 8));
        rows.push_back(static_cast<uint8_t>(e.field3));
    }
    std::vector<uint8_t> packed = deflate(rows);
    const bool deflated = !packed.empty() && packed != rows;
    const std::vector<uint8_t>& bytes = deflated ? packed : rows;
    append(std::to_string(entries.size() - 1) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(entries.size()) +
           " /W [1 " + std::to_string(width) + " 2]" + trailer_entries + (deflated ? " /Filter /FlateDecode" : "") +
           " /Length " + std::to_string(bytes.size()) + " >>\nstream\n");
    out.insert(out.end(), bytes.begin(), bytes.end());
    append("\nendstream\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n");
    return out;
}

bool CorPdfDocument::input_has_object_streams() const {
    std::lock_guard<std::mutex> lock(const_cast<CorPdfDocument*>(this)->objstm_mutex);
    return !objstm_index.empty();
}

}  // namespace CorExtract
