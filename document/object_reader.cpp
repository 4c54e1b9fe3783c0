// Reading indirect objects by number: from their offset, or out of a decoded object stream,
// cached per document. Per-thread sets of reads under way end every reference loop.
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string_view>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/object_value_end.h"
#include "document/pdf_value_walk.h"
#include "document/security_handler.h"
#include "document/stream_decoder.h"

namespace CorExtract {

namespace {

// Reads and loads under way on this thread, per document. A /Length or /DecodeParms reference to
// an object in the first set, or a load of a stream in the second, is not followed.
thread_local std::set<std::pair<const void*, int>> t_reading_offsets;
thread_local std::set<std::pair<const void*, int>> t_loading_objstms;

// Beyond this many nested reads on one thread a further reference is not followed.
constexpr size_t kMaxNestedReads = 64;

struct ScopedMark {
    std::set<std::pair<const void*, int>>& set;
    std::pair<const void*, int> key;
    ScopedMark(std::set<std::pair<const void*, int>>& s, const void* doc, int n) : set(s), key(doc, n) {
        set.insert(key);
    }
    ~ScopedMark() { set.erase(key); }
};

// "/Length" counts only as a whole key (not "/Length1"); the index after it, or npos.
size_t find_length_key(const std::string& dict) {
    size_t p = find_top_level_key(dict, "/Length");
    return p == std::string::npos || p + 7 >= dict.size() ? std::string::npos : p + 7;
}

// Where the "stream" keyword of the object whose body starts at body_start stands: after the
// body's first dictionary, with only white space and comments between them, so that "stream"
// written in a string or a comment of the dictionary is not taken for it (npos when another
// token follows the dictionary). A dictionary that never closes gives the body's first "stream".
// The keyword on a line of its own before any "<<" (the first thing in the body, or after a
// dictionary damaged past reading, the body opening with "<") ends what no reader reads as one:
// stream data after no dictionary, whatever the data hold. After an array or another value it is
// junk.
size_t stream_keyword_at(std::string_view object, size_t body_start) {
    const size_t open = object.find("<<", body_start);
    for (size_t k = object.find("stream", body_start); k < open && k != std::string_view::npos;
         k = object.find("stream", k + 1)) {
        const bool line_start = k == body_start || object[k - 1] == '\n' || object[k - 1] == '\r';
        const bool line_end = k + 6 < object.size() && (object[k + 6] == '\n' || object[k + 6] == '\r');
        if (line_start && line_end && (k == body_start || object[body_start] == '<')) return k;
    }
    const size_t end = open == std::string_view::npos ? open : pdf_value_end(object, open);
    if (end == std::string_view::npos) return object.find("stream", body_start);
    size_t p = end;
    while (p < object.size()) {
        if (object[p] == '%') {
            while (p < object.size() && object[p] != '\n' && object[p] != '\r') ++p;
        } else if (is_pdf_space(static_cast<unsigned char>(object[p]))) {
            ++p;
        } else {
            break;
        }
    }
    return object.compare(p, 6, "stream") == 0 ? p : std::string_view::npos;
}

// Whether `at` lies inside a literal string of the text that starts at `from`: comments and
// hexadecimal strings stepped over, a string that does not close before `at` holding it.
bool in_literal_string(std::string_view text, size_t from, size_t at) {
    for (size_t i = from; i < at;) {
        if (text[i] == '%') {
            i = comment_end(text, i, at);
        } else if (text[i] == '(') {
            i = literal_string_end(text, i, at);
            if (i == std::string_view::npos) return true;
        } else if (text[i] == '<' && i + 1 < at && text[i + 1] == '<') {
            i += 2;
        } else if (text[i] == '<') {
            i = hex_string_end(text, i, at);
            if (i == std::string_view::npos) return false;
        } else {
            ++i;
        }
    }
    return false;
}

}  // namespace

CorPdfObject CorPdfDocument::read_obj(int num) { return *read_obj_shared(num); }

std::shared_ptr<const CorPdfObject> CorPdfDocument::read_obj_shared(int num) {
    if (std::shared_ptr<const CorPdfObject> cached = object_cache.find(num)) return cached;
    CorPdfObject obj;
    const size_t off = placed_offset(num);
    if (off != std::string_view::npos) obj = read_obj_from_offset(num, off);
    if (obj.empty()) obj = read_obj_from_objstm(num);
    // An object stream places the objects its header lists once it is loaded: one that no
    // cross-reference section places read as nothing before some other read loaded its stream,
    // and as the object after. Every stream is loaded at the first such miss, so an object reads
    // the same whatever was read before it.
    if (obj.empty() && load_indexed_object_streams()) obj = read_obj_from_objstm(num);
    if (obj.empty()) {
        obj.num = num;
        obj.gen = 0;
        return std::make_shared<const CorPdfObject>(std::move(obj));
    }
    auto stored = std::make_shared<const CorPdfObject>(std::move(obj));
    object_cache.store(num, stored);
    return stored;
}

std::string_view CorPdfDocument::object_header_at(std::string_view input, size_t offset) {
    if (offset >= input.size()) return {};
    const size_t obj_kw = input.substr(0, std::min(input.size(), offset + 128 + 3)).find("obj", offset);
    if (obj_kw == std::string_view::npos || obj_kw > offset + 128) return {};
    return input.substr(offset, obj_kw + 3 - offset);
}

CorPdfDocument::StoredObject CorPdfDocument::locate_obj_at_offset(int num, size_t offset) {
    StoredObject place;
    place.num = num;
    if (!data || offset >= data_size) return place;
    if (t_reading_offsets.count({this, num}) || t_reading_offsets.size() >= kMaxNestedReads) return place;
    ScopedMark mark(t_reading_offsets, this, num);

    std::string_view input(data, data_size);
    const std::string_view header_text = object_header_at(input, offset);
    if (header_text.empty()) return place;
    const size_t obj_kw = offset + header_text.size() - 3;
    place.found = true;

    std::string header(header_text);
    int hnum = 0, hgen = 0;
    if (cv_parse_obj_header(header.c_str(), hnum, hgen)) {
        place.num = hnum;
        place.gen = hgen;
    }

    size_t body_start = obj_kw + 3;
    while (body_start < data_size && is_ascii_space(static_cast<unsigned char>(data[body_start]))) ++body_start;
    size_t endobj = find_endobj(body_start);
    if (endobj == std::string_view::npos) endobj = data_size;
    // A string of the object's value may hold "endobj" or a line that reads as an object header
    // (a note that quotes PDF syntax): neither ends the object before its value does.
    const size_t value_end = value_end_of_body(input, body_start, endobj);
    if (value_end != std::string_view::npos && value_end > endobj) {
        endobj = find_endobj(value_end);
        if (endobj == std::string_view::npos) endobj = data_size;
    }
    // An object whose "endobj" is missing would otherwise run on through every later object (and
    // each of them through the rest of the file): it ends where the next object header begins.
    endobj = std::min(endobj, next_header_line(input, value_end == std::string_view::npos ? body_start : value_end, endobj));

    size_t stream_kw = body_start < endobj ? stream_keyword_at(input.substr(0, endobj), body_start) : std::string_view::npos;
    size_t body_end = endobj;
    if (stream_kw != std::string_view::npos) {
        std::string before(input.substr(body_start, stream_kw - body_start));
        place.dict = extract_first_dict(before);
        size_t data_start = stream_kw + 6;
        // Blanks some writers put between "stream" and its end of line are not data.
        size_t eol = data_start;
        while (eol < data_size && (data[eol] == ' ' || data[eol] == '\t')) ++eol;
        if (eol < data_size && (data[eol] == '\r' || data[eol] == '\n')) data_start = eol;
        if (data_start < data_size && data[data_start] == '\r') ++data_start;
        if (data_start < data_size && data[data_start] == '\n') ++data_start;

        long long length = -1;
        const size_t lk = find_length_key(place.dict);
        if (lk != std::string::npos) {
            const size_t v = std::min(place.dict.size(), value_start(place.dict, lk));
            const char* s = place.dict.c_str() + v;
            int rnum = 0, rgen = 0;
            if (cv_parse_obj_ref(s, rnum, rgen)) {
                if (!t_reading_offsets.count({this, rnum}) && t_reading_offsets.size() < kMaxNestedReads) {
                    const std::shared_ptr<const CorPdfObject> lobj = read_obj_shared(rnum);
                    const char* b = lobj->body.c_str();
                    char* e = nullptr;
                    long val = cv_strtol(b, &e, 10);
                    if (e != b && static_cast<int32_t>(val) >= 0) length = static_cast<int32_t>(val);
                }
            } else {
                char* e = nullptr;
                long val = cv_strtol(s, &e, 10);
                if (e != s && static_cast<int32_t>(val) >= 0) length = static_cast<int32_t>(val);
            }
        }
        size_t data_end = std::string_view::npos;
        if (length >= 0 && static_cast<unsigned long long>(length) <= data_size - std::min(data_start, data_size)) {
            // The /Length is taken only when "endstream" follows it (after white space).
            size_t q = data_start + static_cast<size_t>(length);
            while (q < data_size && is_pdf_space(static_cast<unsigned char>(data[q]))) ++q;
            if (input.compare(q, 9, "endstream") == 0) data_end = data_start + static_cast<size_t>(length);
        }
        if (data_end == std::string_view::npos && data_start < data_size) {
            // No usable /Length: the data end at the "endstream" that closes them, less the end of
            // line before it; a stream without one ends with its object.
            size_t es = find_endstream(data_start);
            if (es == std::string_view::npos || es > endobj) es = endobj;
            if (es > data_start && data[es - 1] == '\n') --es;
            if (es > data_start && data[es - 1] == '\r') --es;
            data_end = std::max(es, data_start);
        }
        if (data_end == std::string_view::npos) data_end = data_size;
        if (data_end > data_start) {
            place.has_stream = true;
            place.data_start = data_start;
            place.data_end = data_end;
        } else {
            place.empty_stream = lk != std::string::npos;
        }
        if (place.has_stream && data_end < data_size) {
            // After the data too, an object whose "endobj" is missing ends where the next object
            // header begins: a later object's "endobj" (one an update appends, say) is not its.
            size_t e2 = find_endobj(data_end);
            body_end = (e2 == std::string_view::npos) ? endobj : std::min(e2, next_header_line(input, data_end, e2));
        }
    }
    if (body_end < body_start) body_end = body_start;
    place.body_start = body_start;
    place.body_end = body_end;
    return place;
}

size_t CorPdfDocument::value_end_of_body(std::string_view input, size_t body_start, size_t endobj) const {
    // Where the first value of the body ends when it is a dictionary, array or string that only
    // "stream" or "endobj" follows; npos otherwise (a damaged value is read as before). A value
    // that does not close before the first "endobj" is looked for a bounded way further, out of a
    // budget for the whole document, so that a file of many values that never close stays cheap.
    constexpr size_t kReach = size_t{1} << 16;
    if (body_start >= input.size() || endobj > input.size()) return std::string_view::npos;
    const char first = input[body_start];
    if (first != '<' && first != '[' && first != '(') return std::string_view::npos;
    size_t end = pdf_value_end(input.substr(0, endobj), body_start);
    const bool past_endobj = end == std::string_view::npos;
    if (past_endobj) {
        // Only a string that holds the "endobj" lets the value run past it: a dictionary left
        // open otherwise (a comment that took its ">>") ends with its object, as before.
        if (endobj >= input.size() || !in_literal_string(input, body_start, endobj) ||
            quoted_keyword_budget_.fetch_sub(static_cast<int64_t>(kReach), std::memory_order_relaxed) <
                static_cast<int64_t>(kReach))
            return std::string_view::npos;
        end = pdf_value_end(input.substr(0, std::min(input.size(), endobj + kReach)), body_start);
        if (end == std::string_view::npos) return end;
    }
    // A value left open by damage may close in a later object: where an object is placed inside
    // the stretch, the value is taken for cut there, as before. A header line outside the
    // value's strings is an object's when the cross-references place it there (a dictionary left
    // open before the objects an update appended), or the header scan does in a file that has no
    // cross-references at all (which its update's then place there); one inside a string is
    // quoted, unless the string ran past the first "endobj" and the cross-references place an
    // object there (a string that damage left open, closed at a stray ")" objects later).
    const bool only_scanned = placed_by_scan.size() == xref_offsets.size();
    int num = 0;
    for (size_t line = next_header_line(input, body_start, end, &num); line < end;
         line = next_header_line(input, line + 1, end, &num)) {
        const auto placed = xref_offsets.find(num);
        if (placed == xref_offsets.end() || placed->second != line) continue;
        const bool by_xref = !placed_by_scan.count(num);
        if (in_literal_string(input, body_start, line) ? past_endobj && by_xref : by_xref || only_scanned)
            return std::string_view::npos;
    }
    const size_t p = skip_value_space(input, end, input.size());
    if (input.compare(p, 6, "stream") == 0 || input.compare(p, 6, "endobj") == 0) return end;
    return std::string_view::npos;
}

CorPdfObject CorPdfDocument::read_obj_from_offset(int num, size_t offset) {
    StoredObject place = locate_obj_at_offset(num, offset);
    CorPdfObject obj;
    // The object is the one its number names, whatever a damaged header says: an edit writes it
    // back under that number. Its generation is its header's only when the header names it, and
    // is no number at all when that header's digits overflowed (a generation past 65535 stays,
    // for writers to refuse).
    obj.num = num;
    obj.gen = place.num == num && place.gen >= 0 ? place.gen : 0;
    if (!place.found) return obj;
    if (place.has_stream) {
        obj.raw.assign(data + place.data_start, data + place.data_end);
        obj.has_stream = true;
    }
    obj.empty_stream = place.empty_stream;
    obj.body.assign(data + place.body_start, place.body_end - place.body_start);
    // A stream's dictionary comes before its "stream" keyword: one inside its data is data.
    obj.dict = place.dict.empty() && !place.has_stream ? extract_first_dict(obj.body) : std::move(place.dict);
    if (decryption) decryption->decrypt_object(obj, place.has_stream ? place.data_start - place.body_start : std::string::npos);
    return obj;
}

std::string CorPdfDocument::leading_dict(int num, size_t window) {
    const size_t off = placed_offset(num);
    if (!data || off >= data_size) return std::string();
    const std::string text(data + off, std::min(window, data_size - off));
    const size_t obj_kw = text.find("obj");
    if (obj_kw == std::string::npos || obj_kw > 128) return std::string();
    size_t p = obj_kw + 3;
    while (p < text.size() && is_ascii_space(static_cast<unsigned char>(text[p]))) ++p;
    std::string dict;
    extract_dict_at(text, p, dict, nullptr);
    return dict;
}

bool CorPdfDocument::peek_stream_dict(int num, std::string& dict, bool& has_data) {
    if (object_cache.count(num)) return false;
    if (object_cache.find_peeked(num, dict, has_data)) return true;
    const size_t off = placed_offset(num);
    if (off == std::string_view::npos) return false;
    StoredObject place = locate_obj_at_offset(num, off);
    if (!place.found || place.dict.empty()) return false;
    // The first dictionary of the whole body is this one when it was closed by counting "<<" and
    // ">>" alone: a string, a comment or a lone angle bracket in it may be read differently once
    // the stream's data follow.
    for (size_t i = 0; i < place.dict.size(); ++i) {
        const char c = place.dict[i];
        if (c == '(' || c == ')' || c == '%') return false;
        if (c == '<' || c == '>') {
            if (i + 1 >= place.dict.size() || place.dict[i + 1] != c) return false;
            ++i;
        }
    }
    dict = std::move(place.dict);
    has_data = place.has_stream;
    // Kept: locating scans the whole object, and one image may be named by the resources of
    // many pages.
    object_cache.store_peeked(num, dict, has_data);
    return true;
}

CorPdfObject CorPdfDocument::read_obj_from_objstm(int num) {
    CorPdfObject obj;
    obj.num = num;
    ObjStreamEntry entry;
    std::shared_ptr<const ObjStreamCacheEntry> stream;
    {
        // Held only to find the stream: every object read of every page thread comes here.
        std::unique_lock<std::mutex> lock(objstm_mutex);
        auto ie = objstm_index.find(num);
        if (ie == objstm_index.end()) return obj;
        entry = ie->second;
        auto ce = objstm_cache.find(entry.stream_num);
        if (ce == objstm_cache.end()) {
            lock.unlock();
            load_objstm(entry.stream_num);
            lock.lock();
            ce = objstm_cache.find(entry.stream_num);
            if (ce == objstm_cache.end()) return obj;
            // Loading may have placed the object at another position of the same stream.
            ie = objstm_index.find(num);
            if (ie != objstm_index.end() && ie->second.stream_num == entry.stream_num) entry = ie->second;
        }
        stream = ce->second;
    }
    const ObjStreamCacheEntry& cache = *stream;

    long pick = -1;
    if (entry.index >= 0 && static_cast<size_t>(entry.index) < cache.pairs.size() &&
        cache.pairs[static_cast<size_t>(entry.index)].first == num) {
        pick = entry.index;
    } else {
        for (size_t k = 0; k < cache.pairs.size(); ++k)
            if (cache.pairs[k].first == num) {
                pick = static_cast<long>(k);
                break;
            }
    }
    if (pick < 0) return obj;
    int offset = cache.pairs[static_cast<size_t>(pick)].second;
    if (offset < 0) return obj;
    long long start = static_cast<long long>(cache.first) + offset;
    long long end = static_cast<long long>(cache.decoded.size());
    for (const auto& pr : cache.pairs)
        if (pr.second > offset) end = std::min(end, static_cast<long long>(cache.first) + pr.second);
    end = std::min(end, static_cast<long long>(cache.decoded.size()));
    if (start >= end) return obj;
    std::string text(cache.decoded.begin() + start, cache.decoded.begin() + end);
    obj.body = trim_copy(text);
    obj.dict = extract_first_dict(obj.body);
    return obj;
}

bool CorPdfDocument::load_indexed_object_streams() {
    if (indexed_streams_loaded_.load(std::memory_order_acquire)) return false;
    // A read made while a stream loads (a /Length behind a reference) finds the streams as they
    // are: waiting here, it could wait for a thread that waits for the stream it loads.
    if (!t_loading_objstms.empty()) return false;
    std::lock_guard<std::mutex> guard(indexed_streams_mutex_);
    if (indexed_streams_loaded_.load(std::memory_order_relaxed)) return true;
    std::set<int> streams;
    {
        std::lock_guard<std::mutex> lock(objstm_mutex);
        for (const auto& [num, entry] : objstm_index) streams.insert(entry.stream_num);
    }
    for (int stream : streams) load_objstm(stream);
    indexed_streams_loaded_.store(true, std::memory_order_release);
    return true;
}

void CorPdfDocument::load_objstm(int stream_num) {
    if (t_loading_objstms.count({this, stream_num}) || t_loading_objstms.size() >= kMaxNestedReads) return;
    // Decoding runs without the lock, so that readers of other objects (and of streams already
    // loaded) go on meanwhile; a stream that several threads need at once is decoded once.
    std::unique_lock<std::mutex> lock(objstm_mutex);
    const uint64_t key = static_cast<uint32_t>(stream_num);
    KeyedBuilds::Turn turn;
    for (;;) {
        if (objstm_cache.count(stream_num)) return;
        turn = objstm_builds.take_turn(key, lock);
        if (turn != KeyedBuilds::Turn::Retry) break;
    }
    // Nested: this thread already loads the stream further up, or waiting would close a cycle of
    // threads; the marks below end the loop as they do on one thread.
    const bool publish = turn == KeyedBuilds::Turn::Build;
    lock.unlock();
    struct Finish {
        CorPdfDocument& doc;
        std::unique_lock<std::mutex>& lock;
        uint64_t key;
        bool active;
        ~Finish() {
            if (!active) return;
            if (!lock.owns_lock()) lock.lock();
            doc.objstm_builds.finish(key);
        }
    } finish{*this, lock, key, publish};

    ScopedMark mark(t_loading_objstms, this, stream_num);
    const size_t off = placed_offset(stream_num);
    if (off == std::string_view::npos) return;
    CorPdfObject obj = read_obj_from_offset(stream_num, off);
    if (!obj.has_stream || obj.dict.empty()) return;
    std::vector<uint8_t> decoded = decode_stream(obj.raw, obj.dict, this);
    if (decoded.empty()) decoded = obj.raw;
    if (decoded.empty()) return;
    int n = parse_int_after_key(obj.dict, "/N", -1);
    int first = parse_int_after_key(obj.dict, "/First", -1);
    if (n < 1 || first < 0 || static_cast<size_t>(first) > decoded.size()) return;

    size_t header_len = static_cast<size_t>(first);
    const void* nul = std::memchr(decoded.data(), 0, header_len);
    if (nul) header_len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - decoded.data());
    std::string header(decoded.begin(), decoded.begin() + static_cast<long>(header_len));

    ObjStreamCacheEntry entry;
    entry.first = first;
    const char* base = header.c_str();
    size_t p = 0;
    for (int k = 0; k < n; ++k) {
        while (p < header.size() && is_ascii_space(static_cast<unsigned char>(header[p]))) ++p;
        if (p >= header.size()) break;
        char* e = nullptr;
        long number = cv_strtol(base + p, &e, 10);
        if (e == base + p) break;
        p = static_cast<size_t>(e - base);
        while (p < header.size() && is_ascii_space(static_cast<unsigned char>(header[p]))) ++p;
        if (p >= header.size()) break;
        long offset = cv_strtol(base + p, &e, 10);
        if (e == base + p) break;
        p = static_cast<size_t>(e - base);
        int32_t num32 = static_cast<int32_t>(number), off32 = static_cast<int32_t>(offset);
        if (num32 < 1 || off32 < 0) continue;
        entry.pairs.emplace_back(num32, off32);
    }
    if (entry.pairs.empty() || !publish) return;
    entry.decoded = std::move(decoded);

    lock.lock();
    for (size_t k = 0; k < entry.pairs.size(); ++k) {
        const int num32 = entry.pairs[k].first;
        // The cross-reference data decide where an object lives: a stream may only claim objects
        // that no section placed elsewhere (older copies of objects stay with their newer place).
        auto it = objstm_index.find(num32);
        if (it == objstm_index.end()) {
            if (!xref_offsets.count(num32)) objstm_index[num32] = {stream_num, static_cast<int>(k)};
        } else if (it->second.stream_num == stream_num) {
            it->second.index = static_cast<int>(k);
        }
    }
    objstm_cache.emplace(stream_num, std::make_shared<const ObjStreamCacheEntry>(std::move(entry)));
}

int CorPdfDocument::inline_object_number(const std::string& dict_text) {
    {
        std::lock_guard<std::mutex> lock(inline_numbers_mutex);
        auto known = inline_object_numbers.find(dict_text);
        if (known != inline_object_numbers.end()) return known->second;
    }
    // Outside the lock: finding the highest number may decode object streams, which may wait.
    const int highest = get_max_obj_id();
    std::lock_guard<std::mutex> lock(inline_numbers_mutex);
    auto known = inline_object_numbers.find(dict_text);
    if (known != inline_object_numbers.end()) return known->second;
    int num = INT_MAX - static_cast<int>(inline_object_numbers.size());
    {
        std::lock_guard<std::mutex> lock2(objstm_mutex);
        while (num > 0 && (xref_offsets.count(num) || objstm_index.count(num) || object_cache.count(num))) --num;
    }
    if (num <= highest) return -1;
    CorPdfObject obj;
    obj.num = num;
    obj.body = dict_text;
    obj.dict = dict_text;
    object_cache.store(num, std::make_shared<const CorPdfObject>(std::move(obj)));
    inline_object_numbers[dict_text] = num;
    return num;
}

int CorPdfDocument::parse_ref_id_after_key(const std::string& text, const std::string& key) {
    const size_t p = std::min(text.size(), top_level_value(text, key));
    if (p >= text.size()) return -1;
    int num = 0, gen = 0;
    if (cv_parse_obj_ref(text.c_str() + p, num, gen) && num > 0) return num;
    return -1;
}

std::vector<int> CorPdfDocument::refs_written_after_key(const std::string& text, const std::string& key,
                                                       bool& array) {
    std::vector<int> out;
    array = false;
    const size_t p = top_level_value(text, key);
    if (p == std::string::npos) return out;
    if (p < text.size() && text[p] == '[') {
        array = true;
        parse_ref_list(text.substr(p), out);
        return out;
    }
    int ref = parse_ref_id_after_key(text, key);
    if (ref > 0) out.push_back(ref);
    return out;
}

std::string CorPdfDocument::kids_written_null(const std::string& dict, const std::set<int>& left_out) {
    if (left_out.empty()) return dict;
    const size_t p = top_level_value(dict, "/Kids");
    if (p >= dict.size() || dict[p] != '[') return dict;
    std::vector<int> kids;
    std::vector<std::pair<size_t, size_t>> spans;
    parse_ref_list(dict.substr(p), kids, &spans);
    std::string out = dict;
    for (size_t i = kids.size(); i-- > 0;)
        if (left_out.count(kids[i])) out.replace(p + spans[i].first, spans[i].second - spans[i].first, "null");
    return out;
}

std::vector<int> CorPdfDocument::parse_ref_array_after_key(const std::string& text, const std::string& key) {
    bool array = false;
    std::vector<int> out = refs_written_after_key(text, key, array);
    if (array || out.empty()) return out;
    const int ref = out.front();
    // A stream is the value itself: neither its dictionary nor its data is a list of references.
    const std::shared_ptr<const CorPdfObject> obj = read_obj_shared(ref);
    // A reference to no object (or to an empty one) is null, and lists nothing.
    if (obj->empty()) return {};
    if (!obj->has_stream) {
        // A reference to no object (or to an empty one) is null, as a file written anew writes
        // it: a list of such references lists nothing, in the body as in the dictionary.
        auto listed = [&](const std::string& text) {
            out.clear();
            // Only a value that is an array lists references: a dictionary (with whatever damage
            // left after it) is the one value referred to, as a file written anew keeps it.
            size_t at = 0;
            skip_ascii_space_and_comments(text, at, text.size());
            if (at >= text.size() || text[at] != '[') return false;
            parse_ref_list(text, out);
            out.erase(std::remove_if(out.begin(), out.end(), [&](int r) { return read_obj_shared(r)->empty(); }),
                      out.end());
            return !out.empty();
        };
        if (listed(obj->body)) return out;
        out.push_back(ref);
    }
    return out;
}

}  // namespace CorExtract
