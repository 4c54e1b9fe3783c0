// Cross-reference reading: classic tables and cross-reference streams along the /XRefStm and
// /Prev chain, newest section first, and the header scan that rebuilds offsets when the chain
// yields none.
#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <vector>
#include <string_view>
#include <unordered_set>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/pdf_lexer.h"
#include "document/stream_decoder.h"

namespace CorExtract {

namespace {

// Reads an integer directly from the input without looking past its end: a bounded,
// NUL-terminated copy of what follows pos.
long read_int_bounded(const char* data, size_t size, size_t pos, size_t& consumed, bool& ok) {
    char buf[72];
    size_t n = std::min<size_t>(size - pos, sizeof(buf) - 1);
    std::memcpy(buf, data + pos, n);
    buf[n] = '\0';
    char* end = nullptr;
    long v = cv_strtol(buf, &end, 10);
    ok = end != buf;
    consumed = static_cast<size_t>(end - buf);
    return v;
}

// The first balanced dictionary at or after pos in the input, cut without copying the rest of it.
std::string first_dict_in(std::string_view input, size_t pos) {
    size_t open = input.find("<<", pos);
    if (open == std::string_view::npos) return std::string();
    size_t end = balanced_dict_end(input, open);
    return end == std::string_view::npos ? std::string() : std::string(input.substr(open, end - open));
}

uint64_t read_be_field(const std::vector<uint8_t>& d, size_t& pos, int width, bool& cut) {
    uint64_t v = 0;
    for (int k = 0; k < width; ++k) {
        if (pos >= d.size()) {
            cut = true;
            break;
        }
        v = (v << 8) | d[pos++];  // wider than 8 bytes keeps the last 8
    }
    return v;
}

// A walk over a map's keys in rising order that finds where each key would go: steps a few
// places on from the last one, and searches afresh when the key lies farther on, so keys that
// arrive sorted cost a step each and a hostile spread a search each.
template <class Map>
class RisingCursor {
public:
    explicit RisingCursor(Map& map) : map_(map), at_(map.begin()) {}
    // The first element whose key is not below num; num must not fall below earlier calls'.
    typename Map::iterator seek(int num) {
        for (int steps = 0; at_ != map_.end() && at_->first < num; ++steps, ++at_) {
            if (steps == 8) {
                at_ = map_.lower_bound(num);
                break;
            }
        }
        return at_;
    }
    void inserted(typename Map::iterator it) { at_ = std::next(it); }

private:
    Map& map_;
    typename Map::iterator at_;
};

// The places one cross-reference section gives, entered into the maps when the section ends:
// sorted by number they go in with one ordered pass instead of a tree search each (85,000 entries
// in sections that are not in number order took most of a document's opening). Within the
// section the first entry of a number counts, as does an entry of an earlier (newer) section.
class SectionPlaces {
public:
    void offset(int num, size_t off) { places_.push_back({num, false, off, {}}); }
    void packed(int num, CorPdfDocument::ObjStreamEntry entry) { places_.push_back({num, true, 0, entry}); }

    void store(std::map<int, size_t>& offsets, std::map<int, CorPdfDocument::ObjStreamEntry>& packed) {
        const auto by_number = [](const Place& a, const Place& b) { return a.num < b.num; };
        if (!std::is_sorted(places_.begin(), places_.end(), by_number))
            std::stable_sort(places_.begin(), places_.end(), by_number);
        RisingCursor<std::map<int, size_t>> in_offsets(offsets);
        RisingCursor<std::map<int, CorPdfDocument::ObjStreamEntry>> in_packed(packed);
        for (size_t i = 0; i < places_.size(); ++i) {
            const Place& p = places_[i];
            if (i > 0 && places_[i - 1].num == p.num) continue;
            const auto off = in_offsets.seek(p.num);
            const auto pk = in_packed.seek(p.num);
            if ((off != offsets.end() && off->first == p.num) || (pk != packed.end() && pk->first == p.num)) continue;
            if (p.is_packed)
                in_packed.inserted(packed.emplace_hint(pk, p.num, p.entry));
            else
                in_offsets.inserted(offsets.emplace_hint(off, p.num, p.offset));
        }
        places_.clear();
    }

private:
    struct Place {
        int num;
        bool is_packed;
        size_t offset;
        CorPdfDocument::ObjStreamEntry entry;
    };
    std::vector<Place> places_;
};

}  // namespace

void CorPdfDocument::parse_xref() {
    xref_offsets.clear();
    placed_by_scan.clear();
    object_cache.clear();
    objstm_cache.clear();
    objstm_index.clear();
    root_id = 0;
    if (!data || data_size == 0) return;
    std::string_view input(data, data_size);

    uint64_t start = 0;
    if (find_startxref_offset(input, start)) {
        const uint64_t base = header_offset_base(input, start);
        if (start + base < data_size) parse_xref_section(static_cast<size_t>(start + base), static_cast<size_t>(base));
    }

    if (xref_offsets.empty()) scan_object_headers();
    // Reads made while the maps were incomplete are not kept.
    object_cache.clear();
    objstm_cache.clear();
}

const std::map<int, size_t>& CorPdfDocument::scanned_headers() const {
    std::call_once(header_scan_once_, [this] {
        // Object headers at line starts, in one forward pass. A later header of the same number
        // is a later revision of the object (incremental updates append), so the last one wins.
        std::string_view input(data ? data : "", data_size);
        size_t line_start = 0;
        size_t last_parsed_line = std::string_view::npos;
        size_t scanned_to = 0;  // newlines before this position have been accounted for
        size_t quoted_until = 0;  // the end of the furthest value found so far
        for (size_t j = input.find("obj", 1); j != std::string_view::npos && j + 4 <= data_size;
             j = input.find("obj", j + 1)) {
            for (size_t k = j; k > scanned_to; --k) {
                char c = data[k - 1];
                if (c == '\n' || c == '\r') {
                    line_start = k;
                    break;
                }
            }
            scanned_to = j;
            if (!is_pdf_space(static_cast<unsigned char>(data[j - 1]))) continue;
            // The header parse from a line start reads only digits and white space before "obj",
            // so it gives the same answer for every "obj" on the line: parse each line once.
            if (line_start == last_parsed_line) continue;
            last_parsed_line = line_start;
            std::string head(input.substr(line_start, j + 3 - line_start));
            int num = 0, gen = 0;
            if (!cv_parse_obj_header(head.c_str(), num, gen)) continue;
            // A line inside an earlier object's value (a string quoting PDF syntax, or one that
            // damage left open) is no later revision of an object already found; it may still be
            // the only header of its number.
            if (line_start < quoted_until) {
                scanned_headers_.emplace(num, line_start);
                continue;
            }
            scanned_headers_[num] = line_start;
            size_t body = j + 3;
            while (body < data_size && is_pdf_space(static_cast<unsigned char>(data[body]))) ++body;
            const size_t endobj = find_endobj(body);
            const size_t end = value_end_of_body(input, body, endobj == std::string_view::npos ? data_size : endobj);
            if (end != std::string_view::npos && end > quoted_until) quoted_until = end;
        }
    });
    return scanned_headers_;
}

void CorPdfDocument::scan_object_headers() {
    // Numbers the cross-reference data already place (offset or object stream) are kept.
    for (const auto& [num, off] : scanned_headers()) {
        if (xref_offsets.count(num) || objstm_index.count(num)) continue;
        xref_offsets[num] = off;
        placed_by_scan.insert(num);
    }
    find_encryption_in_trailers();
}

bool CorPdfDocument::header_of_at(int num, size_t offset) const {
    if (!data || offset >= data_size) return false;
    // The header as the object reader takes it there: after white space of any kind, within its
    // reach. With a shorter window, a header after much white space counted as damaged, and a
    // later header of the number was read in its place.
    const std::string head(object_header_at(std::string_view(data, data_size), offset));
    int hnum = 0, hgen = 0;
    return cv_parse_obj_header(head.c_str(), hnum, hgen) && hnum == num;
}

size_t CorPdfDocument::placed_offset(int num) const {
    auto off = xref_offsets.find(num);
    if (off == xref_offsets.end()) return std::string_view::npos;
    if (header_of_at(num, off->second)) return off->second;
    const std::map<int, size_t>& scanned = scanned_headers();
    auto found = scanned.find(num);
    // An object whose own header is damaged is read where the cross-references place it.
    return found != scanned.end() ? found->second : off->second;
}

std::map<int, size_t> CorPdfDocument::misplaced_objects() const {
    std::map<int, size_t> out;
    for (const auto& [num, off] : xref_offsets) {
        const size_t placed = placed_offset(num);
        if (placed != off || placed_by_scan.count(num)) out.emplace(num, placed);
    }
    return out;
}

void CorPdfDocument::parse_xref_section(size_t first_offset, size_t base) {
    std::string_view input(data, data_size);
    std::unordered_set<size_t> visited;
    std::vector<size_t> pending{first_offset};

    // An entry is stored only when the number has none yet in either map: the first (newest)
    // section that gives an object its place wins, whether that place is an offset or an object
    // stream. Free entries store nothing and hide nothing. Each section's entries enter the maps
    // when the section ends, before the next section is read.
    SectionPlaces section;
    auto store_offset = [&](long long num, uint64_t off) {
        if (num <= 0 || num > INT_MAX || off > UINT64_MAX - base) return;
        section.offset(static_cast<int>(num), static_cast<size_t>(off + base));
    };
    auto follow = [&](const std::string& dict) {
        // A key of the trailer itself: /ID strings and a direct /Info dictionary may spell it.
        if (find_top_level_key(dict, "/Encrypt") != std::string::npos) {
            if (!encrypted) encryption_trailer = dict;
            encrypted = true;
        }
        if (root_id < 1) {
            int r = parse_ref_id_after_key(dict, "/Root");
            if (r >= 1) root_id = r;
        }
        int xrefstm = parse_int_after_key(dict, "/XRefStm", -1);
        int prev = parse_int_after_key(dict, "/Prev", -1);
        // Stack: /XRefStm's subtree is visited before /Prev's.
        if (prev >= 0) pending.push_back(static_cast<size_t>(prev) + base);
        if (xrefstm >= 0) pending.push_back(static_cast<size_t>(xrefstm) + base);
    };

    while (!pending.empty()) {
        size_t offset = pending.back();
        pending.pop_back();
        if (offset >= data_size || !visited.insert(offset).second) continue;
        size_t p = offset;
        while (p < data_size && is_ascii_space(static_cast<unsigned char>(data[p]))) ++p;

        bool classic = false;
        if (p + 4 <= data_size && input.substr(p, 4) == "xref") {
            if (p + 4 == data_size) continue;
            classic = is_ascii_space(static_cast<unsigned char>(data[p + 4]));
        }

        if (classic) {
            size_t q = p + 4;
            size_t trailer_start = data_size;
            while (true) {
                while (q < data_size && is_ascii_space(static_cast<unsigned char>(data[q]))) ++q;
                if (q >= data_size) {
                    trailer_start = q;
                    break;
                }
                if (input.substr(q, 7) == "trailer") {
                    trailer_start = q + 7;
                    break;
                }
                size_t used = 0;
                bool ok1 = false, ok2 = false;
                long long start = read_int_bounded(data, data_size, q, used, ok1);
                size_t r = q + used;
                while (ok1 && r < data_size && is_ascii_space(static_cast<unsigned char>(data[r]))) ++r;
                long long count = ok1 && r < data_size ? read_int_bounded(data, data_size, r, used, ok2) : 0;
                if (!ok1 || !ok2 || count < 0) {
                    trailer_start = q;
                    break;
                }
                q = r + used;
                bool hit_end = false;
                for (long long i = 0; i < count; ++i) {
                    if (q >= data_size) {
                        hit_end = true;
                        break;
                    }
                    while (q < data_size && is_ascii_space(static_cast<unsigned char>(data[q]))) ++q;
                    if (q >= data_size) continue;
                    size_t e = q;
                    while (e < data_size && data[e] != '\r' && data[e] != '\n') ++e;
                    std::string line(input.substr(q, e - q));
                    long off = 0;
                    int gen = 0;
                    char type = 0;
                    if (cv_parse_xref_line(line.c_str(), off, gen, type) && type == 'n')
                        store_offset(start + i, static_cast<uint64_t>(off));
                    q = e;
                    while (q < data_size && (data[q] == '\r' || data[q] == '\n')) ++q;
                }
                if (hit_end) {
                    trailer_start = q;
                    break;
                }
            }
            section.store(xref_offsets, objstm_index);
            std::string trailer = first_dict_in(input, std::min(trailer_start, data_size));
            if (trailer.empty()) continue;
            follow(trailer);
            continue;
        }

        // Cross-reference stream at the section offset itself.
        CorPdfObject obj = read_obj_from_offset(0, offset);
        if (!obj.has_stream || obj.dict.empty()) continue;
        if (find_top_level_key(obj.dict, "/Encrypt") != std::string::npos) {
            if (!encrypted) encryption_trailer = obj.dict;
            encrypted = true;
        }
        bool is_xref = parse_name_after_key(obj.dict, "/Type") == "XRef" ||
                       obj.dict.find("/Type/XRef") != std::string::npos ||
                       obj.dict.find("/Type /XRef") != std::string::npos;
        if (!is_xref) continue;
        StreamDecodeReport report;
        std::vector<uint8_t> decoded = decode_stream(obj.raw, obj.dict, nullptr, kMaxDecodedStreamBytes, report);
        // Data that a named filter could not decode are not entries, nor are bytes a Flate stage
        // passed on because they did not inflate: read as entries they would point anywhere.
        if (report.flate_passed_through) decoded.clear();
        std::vector<int> w = parse_int_array_after_key(obj.dict, "/W");
        if (w.size() >= 3 && !decoded.empty()) {
            int w0 = std::max(0, w[0]), w1 = std::max(0, w[1]), w2 = std::max(0, w[2]);
            std::vector<int> index = parse_int_array_after_key(obj.dict, "/Index");
            if (index.empty()) {
                int size = parse_int_after_key(obj.dict, "/Size", -1);
                if (size > 0) index = {0, size};
            }
            size_t pos = 0;
            if (static_cast<long long>(w0) + w1 + w2 > 0) {
                for (size_t k = 0; k + 1 < index.size() && pos < decoded.size(); k += 2) {
                    long long start = index[k];
                    long long count = index[k + 1];
                    for (long long i = 0; i < count && pos < decoded.size(); ++i) {
                        bool cut = false;
                        uint64_t type = w0 > 0 ? read_be_field(decoded, pos, w0, cut) : 1;
                        uint64_t f2 = cut ? 0 : read_be_field(decoded, pos, w1, cut);
                        uint64_t f3 = cut ? 0 : read_be_field(decoded, pos, w2, cut);
                        long long num = start + i;
                        if (num <= 0 || num > INT_MAX) continue;
                        if (type == 1) {
                            store_offset(num, f2);
                        } else if (type == 2 && f2 <= 0x7FFFFFFFu && f3 <= 0x7FFFFFFFu) {
                            section.packed(static_cast<int>(num), ObjStreamEntry{static_cast<int>(f2), static_cast<int>(f3)});
                        }
                    }
                }
            }
        }
        section.store(xref_offsets, objstm_index);
        follow(obj.dict);
    }
}

int CorPdfDocument::get_max_obj_id() const {
    int m = 0;
    {
        std::lock_guard<std::mutex> lock(const_cast<CorPdfDocument&>(*this).objstm_mutex);
        if (!xref_offsets.empty()) m = std::max(m, xref_offsets.rbegin()->first);
        if (!objstm_index.empty()) m = std::max(m, objstm_index.rbegin()->first);
    }
    for (int p : page_ids) m = std::max(m, p);
    m = std::max(m, root_id);
    return std::max(m, highest_number_named_in_input());
}

namespace {

// Larger numbers cannot be real objects for most readers; naming one must not push every new
// number out of range.
constexpr long long kHighestNamedNumber = 8388607;

// The highest number `text` names as "n g R" or as a /Size less one. With `stream_data`, the
// stretches between "stream" and "endstream" that stream_data(start, end) accepts are stepped
// over (stream data can hold anything).
template <class StreamData>
int highest_number_named(std::string_view in, StreamData stream_data) {
    const size_t n = in.size();
    auto digit = [&](size_t p) { return in[p] >= '0' && in[p] <= '9'; };
    // Moves p before the digits that end at p - 1 (at most 10 of them); false when there are none.
    auto digits_back = [&](size_t& p) {
        const size_t end = p;
        while (p > 0 && digit(p - 1) && end - p < 10) --p;
        return p != end;
    };
    auto space = [&](size_t p) { return p < n && (is_ascii_space(static_cast<unsigned char>(in[p])) || in[p] == 0); };
    int highest = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = in[i];
        if (c == 's' && in.compare(i, 6, "stream") == 0 && (i < 3 || in.compare(i - 3, 3, "end") != 0)) {
            const size_t end = stream_data(i, n);
            if (end == std::string_view::npos) break;
            i = std::max(i, end);
        } else if (c == 'R' && i > 0 && (space(i - 1) || digit(i - 1))) {
            // The reference this "R" may end, as the reader reads references (`cv_parse_obj_ref`):
            // the blanks, digits and signs before it, read back, then read forwards by the
            // reader's own parse ("7 0 R", "+7 -0 R", "7-0 R", "7 0R"). A NUL counts as a blank.
            size_t p = i;
            while (p > 0 && space(p - 1)) --p;
            if (!digits_back(p)) continue;
            if (p > 0 && (in[p - 1] == '+' || in[p - 1] == '-')) --p;
            while (p > 0 && space(p - 1)) --p;
            if (!digits_back(p)) continue;
            if (p > 0 && (in[p - 1] == '+' || in[p - 1] == '-')) --p;
            std::string ref(in.substr(p, i + 1 - p));
            std::replace(ref.begin(), ref.end(), '\0', ' ');
            int num = 0, gen = 0;
            if (cv_parse_obj_ref(ref.c_str(), num, gen) && num <= kHighestNamedNumber) highest = std::max(highest, num);
        } else if (c == '/' && in.compare(i, 5, "/Size") == 0) {
            size_t p = i + 5;
            while (space(p)) ++p;
            size_t q = p;
            while (q < n && q - p < 10 && in[q] >= '0' && in[q] <= '9') ++q;
            if (q == p || (q < n && in[q] >= '0' && in[q] <= '9')) continue;
            long long size = std::stoll(std::string(in.substr(p, q - p)));
            if (size > 1 && size - 1 <= kHighestNamedNumber) highest = std::max(highest, static_cast<int>(size - 1));
        }
    }
    return highest;
}

}  // namespace

int CorPdfDocument::highest_number_named_in_input() const {
    std::call_once(named_numbers_once_, [this] {
        if (!data) return;
        auto& self = const_cast<CorPdfDocument&>(*this);
        // Stream data as the reader takes it: a "stream" keyword starts data only where the object
        // it lies in, read where the cross-references place it, has its data right after it. Any
        // other (a damaged file's stray keyword, one inside a dictionary that goes on after it,
        // which the reader reads on through) hides nothing: references behind it count.
        std::vector<std::pair<size_t, int>> placed;  // offset, number; by offset
        std::set<int> object_streams;
        {
            std::lock_guard<std::mutex> lock(self.objstm_mutex);
            placed.reserve(xref_offsets.size());
            for (const auto& [num, offset] : xref_offsets) placed.emplace_back(offset, num);
            for (const auto& [num, entry] : objstm_index) object_streams.insert(entry.stream_num);
        }
        std::sort(placed.begin(), placed.end());
        const auto data_after_keyword = [&](size_t keyword, size_t) {
            auto it = std::upper_bound(placed.begin(), placed.end(), std::pair(keyword, INT_MAX));
            if (it == placed.begin()) return keyword;
            --it;
            const StoredObject at = self.locate_obj_at_offset(it->second, it->first);
            if (!at.found || !at.has_stream || at.data_start < keyword + 6) return keyword;
            for (size_t p = keyword + 6; p < at.data_start; ++p)
                if (data[p] != ' ' && data[p] != '\t' && data[p] != '\r' && data[p] != '\n') return keyword;
            return at.data_end;
        };
        int highest = highest_number_named(std::string_view(data, data_size), data_after_keyword);
        // Objects packed in object streams name others where no scan of the file's bytes sees.
        for (int stream : object_streams) {
            self.load_objstm(stream);
            std::shared_ptr<const ObjStreamCacheEntry> entry;
            {
                std::lock_guard<std::mutex> lock(self.objstm_mutex);
                auto it = objstm_cache.find(stream);
                if (it != objstm_cache.end()) entry = it->second;
            }
            if (!entry) continue;
            const std::string_view text(reinterpret_cast<const char*>(entry->decoded.data()), entry->decoded.size());
            highest = std::max(highest, highest_number_named(text, [](size_t start, size_t) { return start; }));
        }
        highest_named_number_ = highest;
    });
    return highest_named_number_;
}

}  // namespace CorExtract
