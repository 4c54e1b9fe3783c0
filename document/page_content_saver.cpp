// Saving new page contents and new form-stream data as an incremental update: one new content
// stream per page, the page dictionary rewritten to name it, and the replaced streams written
// again under their own numbers without a filter.
#include "document/page_content_saver.h"

#include <climits>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "document/atomic_file_write.h"
#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/incremental_writer.h"
#include "document/object_value_end.h"
#include "document/pdf_lexer.h"
#include "document/pdf_value_walk.h"
#include "document/reference_renumbering.h"

namespace CorExtract {

namespace {

constexpr size_t npos = std::string::npos;

// White space as the walk of a dictionary's entries takes it: NUL too.
bool is_space_byte(char c) { return c == '\0' || is_ascii_space(static_cast<unsigned char>(c)); }

// What may follow "/Contents" for it to count as the key.
bool contents_key_follows(char c) {
    return is_space_byte(c) || c == '/' || c == '[' || c == '<' || (c >= '0' && c <= '9');
}

// What may follow "/Length" or "/Filter" in a stream dictionary for it to count as the key.
bool stream_key_follows(char c) { return is_space_byte(c) || is_name_terminator(static_cast<unsigned char>(c)); }

// Index after the "]" that closes the array opening at v, nested brackets counted; npos when it
// never closes.
size_t array_end(const std::string& t, size_t v) {
    int depth = 0;
    for (size_t j = v; j < t.size(); ++j) {
        if (t[j] == '[') {
            ++depth;
        } else if (t[j] == ']' && --depth == 0) {
            return j + 1;
        }
    }
    return npos;
}

// Index after the object reference at v, bytes glued to its "R" included (the reader takes
// "190 0 R6" for one reference: the "6" left behind would join what precedes the entry), npos
// when none stands there.
size_t reference_end(const std::string& t, size_t v) {
    int num = 0, gen = 0;
    const char* end = nullptr;
    if (!cv_parse_obj_ref(t.c_str() + v, num, gen, &end)) return npos;
    return static_cast<size_t>(end - t.c_str());
}

size_t skip_spaces(const std::string& t, size_t p) {
    while (p < t.size() && is_space_byte(t[p])) ++p;
    return p;
}

// Removes the top-level entry with the key from a stream dictionary text (its last where it
// stands more than once), value included; the white space before the key stays.
std::string remove_stream_entry(const std::string& d, std::string_view key) {
    size_t k = find_top_level_key(d, key, stream_key_follows);
    if (k == npos) return d;
    size_t v = skip_spaces(d, k + key.size());
    if (v >= d.size()) return d.substr(0, k);
    auto ends_value = [](char c) { return is_space_byte(c) || c == '/' || c == '<' || c == '>' || c == '['; };
    size_t end = npos;
    if (d[v] == '[') {
        end = array_end(d, v);
        if (end == npos) end = d.size();
    } else if (d.compare(v, 2, "<<") == 0) {
        end = balanced_dict_end(d, v);
        if (end == npos) end = d.size();
    } else if ((end = reference_end(d, v)) == npos) {
        end = d[v] == '/' ? v + 1 : v;
        while (end < d.size() && !ends_value(d[end])) ++end;
    }
    return d.substr(0, k) + d.substr(end);
}

std::string insert_before_last_close(const std::string& dict, const std::string& text) {
    size_t close = dict.rfind(">>");
    if (close == npos) return dict;
    return dict.substr(0, close) + entries_before_close(dict, dict.find("<<"), close, text) + dict.substr(close);
}

}  // namespace

std::string insert_contents_ref(const std::string& dict, const std::string& ref) {
    return insert_before_last_close(dict, " /Contents " + ref + " ");
}

namespace {

// Where the value of the "/Contents" key at k starts and ends, as the reader reads it; end is npos
// when no value stands there.
std::pair<size_t, size_t> contents_value(const std::string& dict, size_t k) {
    size_t v = skip_spaces(dict, k + 9);
    size_t end = npos;
    // The array as the reader reads it: a "]" inside a string in it is no end.
    bool closed = false;
    if (v < dict.size() && dict[v] == '[') end = ref_list_close(dict, v, &closed);
    end = closed ? end + 1 : npos;
    if (end == npos && v < dict.size() && dict[v] != '[') end = reference_end(dict, v);
    if (end == npos) {
        end = v;
        while (end < dict.size() && !is_space_byte(dict[end]) && dict[end] != '>' && dict[end] != '/') ++end;
        if (end == v) end = npos;
    }
    return {v, end};
}

}  // namespace

std::string replace_contents_ref(const std::string& dict, const std::string& ref) {
    size_t k = find_top_level_key(dict, "/Contents", contents_key_follows);
    if (k == npos) return insert_contents_ref(dict, ref);
    const auto [v, end] = contents_value(dict, k);
    if (end == npos) return insert_contents_ref(dict, ref);
    // A value written right after the key ("/Contents[4 0 R]") needs a separator before a
    // reference, which would otherwise run into the key's name.
    std::string separator = v == k + 9 ? " " : "";
    std::string out = dict.substr(0, v) + separator + ref + dict.substr(end);
    // A key written twice reads as its last entry, the one replaced: the entries before it go, or
    // they would keep naming the content replaced. Removed from the last one back, the places of
    // those before stay as they were.
    std::vector<size_t> earlier;
    for (const TopLevelKey& key : top_level_keys(out))
        if (key.key_start < k && out.compare(key.key_start, 9, "/Contents") == 0 && key.key_start + 9 < out.size() &&
            contents_key_follows(out[key.key_start + 9]))
            earlier.push_back(key.key_start);
    for (auto it = earlier.rbegin(); it != earlier.rend(); ++it) {
        // Whatever value it has (a name, a dictionary, a string): left behind, the value would
        // read as a key of its own ("/Contents/MediaBox [...]" would gain a /MediaBox).
        const size_t v = skip_spaces(out, *it + 9);
        size_t value_end = contents_value(out, *it).second;
        if (value_end == npos && v < out.size()) value_end = pdf_value_walk(out, v, out.size(), {.reference_whole = true});
        out.erase(*it, (value_end == npos || value_end <= v ? v : value_end) - *it);
    }
    return out;
}

namespace {

// Every entry `key` of the dictionary text: a damaged one may hold the key more than once.
std::string remove_every_entry(std::string d, std::string_view key) {
    for (std::string next = remove_stream_entry(d, key); next.size() < d.size(); next = remove_stream_entry(d, key))
        d = std::move(next);
    return d;
}

// The keys a node passes on, and those by which a font, its descriptor or its encoding is read
// (the object may be named as a page's font too).
constexpr std::string_view kNodeKeptKeys[] = {
    "/Kids", "/Parent", "/Resources", "/MediaBox", "/CropBox", "/Rotate",
    "/Subtype", "/BaseFont", "/Name", "/FirstChar", "/LastChar", "/Widths", "/Encoding", "/ToUnicode",
    "/FontDescriptor", "/DescendantFonts", "/FontMatrix", "/FontBBox", "/CharProcs", "/W", "/DW", "/W2",
    "/DW2", "/WMode", "/CIDToGIDMap", "/CIDSystemInfo", "/BaseEncoding", "/Differences", "/UseCMap",
    "/FontName", "/Flags", "/ItalicAngle", "/Ascent", "/Descent", "/CapHeight", "/StemV", "/FontWeight",
    "/MissingWidth", "/FontFile", "/FontFile2", "/FontFile3"};

// The node written anew with the kept entries as the reader finds them. Its type, count and
// content are the node's own. An entry that would keep the reader from cutting the node where it
// ends (junk that opens a dictionary it never closes) is left out: the node would read as none.
// Given `boxes`, they stand for its box entries, which a damaged value may otherwise leave out.
std::string node_written_anew(const std::string& dict, int count, const std::string* boxes) {
    auto still_closes = [](const std::string& text) {
        const std::string closed = text + " >>";
        return balanced_dict_end(closed, 0) == closed.size();
    };
    std::string node = "<< /Type /Pages";
    // Values that hold what broke the dictionary (an array or dictionary that the reader cuts
    // by its brackets alone) go last, after the count, so that they hide no other entry from a
    // walk of the node written.
    std::vector<std::string> broken;
    if (boxes) node += *boxes;
    for (std::string_view key : kNodeKeptKeys) {
        if (boxes && (key == "/MediaBox" || key == "/CropBox")) continue;
        const size_t k = find_top_level_key(dict, key);
        if (k == npos) continue;
        const size_t v = skip_spaces(dict, k + key.size());
        bool array = false;
        const std::vector<int> kids =
            key == "/Kids" ? CorPdfDocument::refs_written_after_key(dict, "/Kids", array) : std::vector<int>();
        if (array) {  // the kids as the reader lists them, up to where the list breaks
            node += " /Kids [";
            for (int kid : kids) node += " " + std::to_string(kid) + " 0 R";
            node += " ]";
            continue;
        }
        if (!kids.empty()) {  // a reference, as the reader takes one ("+3 0 R" too)
            node += " /Kids " + std::to_string(kids.front()) + " 0 R";
            continue;
        }
        // A reference whole ("33 0 R", not the number 33), else the value.
        size_t end = v < dict.size() ? reference_end(dict, v) : npos;
        if (end == npos) end = pdf_value_end(dict, v);
        if (end != npos && end > v) {
            const std::string entry = " " + std::string(key) + " " + dict.substr(v, end - v);
            if (still_closes(node + entry)) node += entry;
            continue;
        }
        std::string value;
        if (v < dict.size() && dict[v] == '[') extract_array_at(dict, v, value);
        else extract_dict_after_key(dict, std::string(key), value);
        if (!value.empty()) broken.push_back(" " + std::string(key) + " " + value);
    }
    node += " /Count " + std::to_string(count);
    for (const std::string& entry : broken)
        if (still_closes(node + entry)) node += entry;
    return without_null_kids_or_contents(node + " >>");
}

// Whether the reader finds the same kids and the same values of the kept keys in both texts.
bool kept_entries_read_alike(const std::string& a, const std::string& b) {
    bool array = false;
    if (CorPdfDocument::refs_written_after_key(a, "/Kids", array) !=
        CorPdfDocument::refs_written_after_key(b, "/Kids", array))
        return false;
    auto value = [](const std::string& text, std::string_view key) -> std::string_view {
        const size_t k = find_top_level_key(text, key);
        if (k == npos) return {};
        const size_t v = skip_spaces(text, k + key.size());
        const size_t end = pdf_value_end(text, v);
        return std::string_view(text).substr(v, end == npos || end < v ? npos : end - v);
    };
    for (std::string_view key : kNodeKeptKeys)
        if (key != "/Kids" && value(a, key) != value(b, key)) return false;
    return true;
}

}  // namespace

std::string page_tree_node_as_read(const std::string& dict, int count, const std::string* boxes) {
    // A node whose entries a string or comment hides from a walk is read by a plain search for
    // each key: it is written anew with the entries that search finds.
    bool closed = true;
    top_level_keys(dict, &closed);
    if (!closed) return node_written_anew(dict, count, boxes);
    // A node shows nothing: content it names would only carry a page's old text into the output.
    std::string d = remove_every_entry(without_null_kids_or_contents(dict), "/Contents");
    if (parse_name_after_key(d, "/Type") != "Pages" || parse_int_after_key(d, "/Count", -1) != count) {
        // A /Type left behind ("/Type /Page" after a damaged one) would make the node read as a page.
        d = remove_every_entry(remove_every_entry(d, "/Type"), "/Count");
        d = insert_before_last_close(d, " /Type /Pages /Count " + std::to_string(count) + " ");
    }
    // An entry taken out may have held what paired the keys after it with their values
    // ("/Type ]/Pages /Kids [3 0 R]": without it, /Kids is the value of /Pages).
    return kept_entries_read_alike(dict, d) ? d : node_written_anew(dict, count, boxes);
}

std::string restate_stream_dict(const std::string& dict, size_t length) {
    std::string d = remove_stream_entry(remove_stream_entry(dict, "/Length"), "/Filter");
    return insert_before_last_close(d, " /Length " + std::to_string(length) + " ");
}

std::string restate_flate_stream_dict(const std::string& dict, size_t length) {
    std::string d = remove_stream_entry(remove_stream_entry(dict, "/Length"), "/Filter");
    d = remove_stream_entry(d, "/DecodeParms");
    return insert_before_last_close(d, " /Filter /FlateDecode /Length " + std::to_string(length) + " ");
}

std::string restate_stream_length(const std::string& dict, size_t length) {
    return insert_before_last_close(remove_stream_entry(dict, "/Length"), " /Length " + std::to_string(length) + " ");
}

std::vector<uint8_t> CorPdfDocument::save_multiple_pages_content_incremental_to_bytes(
    const std::map<int, std::vector<uint8_t>>& page_contents, const std::map<int, std::vector<uint8_t>>& replaced_streams,
    const std::map<int, std::string>& replaced_objects) {
    if (page_contents.empty() || page_ids.empty() || !data || data_size == 0) return {};
    {
        std::lock_guard<std::recursive_mutex> lock(cache_mutex);
        if (root_id < 1) discover_root();
    }
    // Sized from what will be written, not from a fixed allowance per page, so that a large page
    // map cannot ask for more memory than the update needs.
    size_t capacity = 256;
    for (const auto& [index, content] : page_contents) capacity += content.size() + 1024;
    for (const auto& [num, stream] : replaced_streams) capacity += stream.size() + 1024;
    for (const auto& [num, body] : replaced_objects) capacity += body.size() + 64;
    IncrementalWriter writer;
    if (!writer.begin(*this, capacity)) return {};

    long long next_num = static_cast<long long>(get_max_obj_id()) + 1;
    std::set<int> written;
    for (const auto& [index, content] : page_contents) {
        if (index < 0 || static_cast<size_t>(index) >= page_ids.size()) continue;
        int page_num = page_ids[static_cast<size_t>(index)];
        CorPdfObject page = read_obj(page_num);
        if (page.num < 1 || page.dict.empty()) continue;
        // A dictionary cut short would be written back without its end, and the page lost.
        if (!is_dictionary_of_body(page.dict, page.body)) return {};
        if (next_num > INT_MAX) return {};  // no object number is left for the new stream
        // A header of another number at the object's offset says nothing of this object's generation.
        const int page_gen = page.num == page_num ? page.gen : 0;

        const std::string num_text = std::to_string(next_num);
        auto edited = replaced_objects.find(page_num);
        std::string new_dict = replace_contents_ref(edited != replaced_objects.end() ? edited->second : page.dict,
                                                    num_text + " 0 R");
        written.insert(page_num);

        writer.mark(static_cast<int>(next_num), 0);
        writer.append(num_text + " 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n");
        size_t start = writer.size();
        writer.append(content);
        writer.end_line_after(start, true);
        writer.append("endstream\nendobj\n");

        writer.mark(page_num, page_gen);
        writer.append(std::to_string(page_num) + " " + std::to_string(page_gen) + " obj\n");
        start = writer.size();
        writer.append(new_dict);
        writer.end_line_after(start, true);
        writer.append("endobj\n");
        ++next_num;
    }

    for (const auto& [num, stream] : replaced_streams) {
        CorPdfObject obj = read_obj(num);
        if (num < 1 || obj.num < 1 || obj.dict.empty()) continue;
        if (!is_dictionary_of_body(obj.dict, obj.body)) return {};
        std::string dict = restate_stream_dict(obj.dict, stream.size());
        const int gen = obj.num == num ? obj.gen : 0;
        writer.mark(num, gen);
        writer.append(std::to_string(num) + " " + std::to_string(gen) + " obj\n");
        size_t start = writer.size();
        writer.append(dict);
        writer.end_line_after(start, true);
        writer.append("stream\n");
        start = writer.size();
        writer.append(stream);
        writer.end_line_after(start, true);
        writer.append("endstream\nendobj\n");
        written.insert(num);
    }

    for (const auto& [num, body] : replaced_objects) {
        if (num < 1 || written.count(num)) continue;
        CorPdfObject obj = read_obj(num);
        // Only objects that exist, and never a stream's dictionary alone.
        if (obj.num < 1 || obj.has_stream || obj.empty_stream) continue;
        const int gen = obj.num == num ? obj.gen : 0;
        writer.mark(num, gen);
        writer.append(std::to_string(num) + " " + std::to_string(gen) + " obj\n");
        size_t start = writer.size();
        writer.append(body);
        writer.end_line_after(start, true);
        writer.append("endobj\n");
    }
    if (writer.entry_count() == 0) return {};

    // The root keeps its generation, and the document's metadata (/Info) and identity (/ID) stay
    // named by the new trailer.
    CorPdfObject root = read_obj(writer.root());
    int root_gen = root.num == writer.root() ? root.gen : 0;
    std::string carried = carried_trailer_entries(std::string_view(data, data_size), writer.prev_offset(), false,
                                                 writer.offset_base());
    return writer.finish(next_num, root_gen, carried);
}

bool CorPdfDocument::save_multiple_pages_content_incremental(const std::map<int, std::vector<uint8_t>>& page_contents,
                                                             const std::string& output_path,
                                                             const std::map<int, std::vector<uint8_t>>& replaced_streams,
                                                             const std::map<int, std::string>& replaced_objects) {
    if (output_path.empty()) return false;
    std::vector<uint8_t> bytes =
        save_multiple_pages_content_incremental_to_bytes(page_contents, replaced_streams, replaced_objects);
    if (bytes.empty()) return false;
    return write_file_atomically(output_path, bytes);
}

bool CorPdfDocument::save_page_content_incremental(int page_index, const std::vector<uint8_t>& content,
                                                   const std::string& output_path) {
    if (page_index < 0 || static_cast<size_t>(page_index) >= page_ids.size() || output_path.empty()) return false;
    std::vector<uint8_t> bytes = save_multiple_pages_content_incremental_to_bytes({{page_index, content}}, {});
    if (bytes.empty()) return false;
    return write_file_atomically(output_path, bytes);
}

}  // namespace CorExtract
