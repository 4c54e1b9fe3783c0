// A page's decoded content streams and its boxes and rotation, inherited along /Parent.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/file_layout_object.h"
#include "document/stream_decoder.h"

namespace CorExtract {

namespace {

// The stream's decoded bytes, or its raw bytes when it does not decode, within `budget` bytes.
// False when the stream does not fit: the joined content of a page ends there.
bool append_decoded_or_raw(const CorPdfObject& obj, CorPdfDocument* doc, size_t budget, std::vector<uint8_t>& out) {
    StreamDecodeReport report;
    std::vector<uint8_t> decoded = decode_stream(obj.raw, obj.dict, doc, budget, report);
    if (report.too_large) return false;
    const std::vector<uint8_t>& bytes = decoded.empty() ? obj.raw : decoded;
    if (bytes.size() > budget) return false;
    // The first stream's decoded bytes become the page's content as they are, uncopied.
    if (out.empty() && !decoded.empty()) {
        out = std::move(decoded);
        return true;
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
}

// A box under key (else its lower-case spelling). True when found; an array that holds fewer than
// four numbers counts as not found at this node.
bool find_box(CorPdfDocument& doc, const std::string& dict, const char* key, const char* lower_key, Rect& out) {
    std::string array;
    if (!resolve_array_after_key(doc, dict, key, array) && !resolve_array_after_key(doc, dict, lower_key, array))
        return false;
    std::array<float, 4> v{};
    if (!parse_rect_array(array, v)) return false;
    // Any two opposite corners make a box: readers place text by the lower-left one.
    out = Rect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
    return true;
}

// The integer after key, through an object reference when the value is one; false when absent or
// not a number.
bool find_int(CorPdfDocument& doc, const std::string& dict, const char* key, int& out) {
    size_t k = find_top_level_key(dict, key);
    if (k == std::string::npos) return false;
    const char* s = dict.c_str() + k + std::char_traits<char>::length(key);
    std::string referenced;
    int num = 0, gen = 0;
    if (cv_parse_obj_ref(s, num, gen)) {
        referenced = doc.read_obj_shared(num)->body;
        s = referenced.c_str();
    }
    char* e = nullptr;
    long v = cv_strtol(s, &e, 10);
    if (e == s) return false;
    out = static_cast<int>(v);
    return true;
}

// The objects a page's /Contents names, depth first over arrays of references, each object
// once, on an explicit work list. `look(n)` gives the object to look into (a stream is handed to
// `stream`, an array is followed), or null for an object it has accounted for unread.
template <class Look, class Stream>
void walk_page_contents(CorPdfDocument& doc, int page_index, Look look, Stream stream) {
    if (page_index < 0) return;
    if (doc.page_ids.empty()) {
        if (static_cast<size_t>(page_index) >= doc.fallback_page_ids.size()) return;
        std::shared_ptr<const CorPdfObject> obj =
            doc.read_obj_shared(doc.fallback_page_ids[static_cast<size_t>(page_index)]);
        if (obj->has_stream && !obj->raw.empty()) stream(std::move(obj));
        return;
    }
    if (static_cast<size_t>(page_index) >= doc.page_ids.size()) return;
    std::shared_ptr<const CorPdfObject> page = doc.read_obj_shared(doc.page_ids[static_cast<size_t>(page_index)]);
    // An array object that /Contents names is followed below like a nested one, so a big stream
    // it names is only read when `look` reads it.
    bool array = false;
    std::vector<int> list = CorPdfDocument::refs_written_after_key(page->dict, "/Contents", array);

    std::unordered_set<int> visited;
    std::vector<int> pending(list.rbegin(), list.rend());
    while (!pending.empty()) {
        int n = pending.back();
        pending.pop_back();
        if (n < 1 || !visited.insert(n).second) continue;
        std::shared_ptr<const CorPdfObject> obj = look(n);
        // An object stream or another object that lays out the file is null here, as a file
        // written anew states it.
        if (!obj || is_file_layout_object(*obj)) continue;
        if (obj->has_stream) {
            if (!obj->raw.empty()) stream(std::move(obj));
            continue;
        }
        // Only an array lists further streams: a reference in a dictionary, or in the junk after
        // one, is no page content (and a file written anew keeps the dictionary alone).
        size_t first = 0;
        while (first < obj->body.size() && is_pdf_space(static_cast<unsigned char>(obj->body[first]))) ++first;
        if (first >= obj->body.size() || obj->body[first] != '[') continue;
        std::vector<int> refs;
        parse_ref_list(obj->body, refs);
        for (auto it = refs.rbegin(); it != refs.rend(); ++it) pending.push_back(*it);
    }
}

}  // namespace

std::vector<std::shared_ptr<const CorPdfObject>> CorPdfDocument::page_content_streams(int page_index) {
    std::vector<std::shared_ptr<const CorPdfObject>> streams;
    walk_page_contents(
        *this, page_index, [&](int n) { return read_obj_shared(n); },
        [&](std::shared_ptr<const CorPdfObject> obj) { streams.push_back(std::move(obj)); });
    return streams;
}

std::vector<uint8_t> CorPdfDocument::get_page_content(int page_index) {
    std::vector<uint8_t> out;
    const std::vector<std::shared_ptr<const CorPdfObject>> streams = page_content_streams(page_index);
    if (page_ids.empty()) {
        if (!streams.empty()) append_decoded_or_raw(*streams.front(), this, kMaxPageContentBytes, out);
        return out;
    }
    // One ceiling for the page as a whole: many streams that each decode to just under the
    // ceiling of one stream must not multiply the work and memory of a page.
    for (const auto& obj : streams) {
        const size_t left = kMaxPageContentBytes - std::min(out.size(), kMaxPageContentBytes);
        if (left == 0 || !append_decoded_or_raw(*obj, this, left - 1, out)) break;
        out.push_back('\n');
    }
    return out;
}

bool CorPdfDocument::page_content_exceeds_ceiling(int page_index) {
    size_t total = 0;
    for (const auto& obj : page_content_streams(page_index)) {
        const size_t left = kMaxPageContentBytes - total;
        StreamDecodeReport report;
        const size_t size = decode_stream(obj->raw, obj->dict, this, left, report).size();
        if (report.too_large) return true;
        const size_t bytes = size > 0 ? size : obj->raw.size();
        if (bytes > left) return true;
        total += bytes;
    }
    return false;
}

size_t CorPdfDocument::page_content_stored_size(int page_index) {
    size_t total = 0;
    walk_page_contents(
        *this, page_index,
        [&](int n) -> std::shared_ptr<const CorPdfObject> {
            // A big object is measured by its extent in the file: reading it here would copy and
            // scan its bytes ahead of the page that reads them anyway. A small one may be an
            // array of further streams, and costs little to read.
            const size_t extent = stored_extent(n);
            if (extent > kStoredExtentRead) {
                total += extent;
                return nullptr;
            }
            return read_obj_shared(n);
        },
        [&](std::shared_ptr<const CorPdfObject> obj) { total += obj->raw.size(); });
    return total;
}

size_t CorPdfDocument::stored_extent(int num) {
    const size_t at = placed_offset(num);
    if (at >= data_size) return 0;
    const size_t end = find_endobj(at);
    return (end == std::string_view::npos ? data_size : end) - at;
}

std::string CorPdfDocument::boxes_as_read(const std::string& dict) {
    std::string out;
    auto add = [&](const char* key, const char* lower_key) {
        Rect r;
        if (!find_box(*this, dict, key, lower_key, r)) return;
        out += " ";
        out += key;
        out += " [";
        for (float v : {r.x0, r.y0, r.x1, r.y1}) {
            out += " ";
            if (std::isinf(v)) {  // a number too long for a float: one that reads as such again
                out += (v < 0 ? "-" : "") + std::string(40, '9');
                continue;
            }
            char buf[32];
            const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);  // reads back as the same float
            out.append(buf, ec == std::errc() ? end : buf);
        }
        out += " ]";
    };
    add("/MediaBox", "/mediabox");
    add("/CropBox", "/cropbox");
    return out;
}

PageGeometry CorPdfDocument::get_page_geometry(int page_index) {
    PageGeometry g;
    if (page_index < 0 || page_ids.empty() || static_cast<size_t>(page_index) >= page_ids.size()) return g;
    bool have_media = false, have_crop = false, have_rotate = false;
    Rect media{}, crop{};
    int rotate = 0;
    std::unordered_set<int> visited;
    int node = page_ids[static_cast<size_t>(page_index)];
    while (node >= 1 && visited.insert(node).second) {
        CorPdfObject obj = read_obj(node);
        if (!have_crop) have_crop = find_box(*this, obj.dict, "/CropBox", "/cropbox", crop);
        if (!have_media) have_media = find_box(*this, obj.dict, "/MediaBox", "/mediabox", media);
        if (!have_rotate) {
            have_rotate = find_int(*this, obj.dict, "/Rotate", rotate);
        }
        if (have_media && have_crop && have_rotate) break;
        node = parse_ref_id_after_key(obj.dict, "/Parent");
    }
    if (have_media) g.media = media;
    g.crop = have_crop ? crop : g.media;
    g.rotate = have_rotate ? rotate : 0;
    return g;
}

}  // namespace CorExtract
