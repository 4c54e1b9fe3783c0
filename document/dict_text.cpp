#include "document/dict_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "document/cor_pdf_document.h"
#include "document/file_layout_object.h"
#include "document/literal_string.h"
#include "document/object_value_end.h"
#include "document/pdf_name_text.h"
#include "document/pdf_value_walk.h"

namespace CorExtract {

namespace {

// Position of the value after key (found by top_level_value), white space skipped; npos when
// absent.
size_t value_pos_after_key(const std::string& text, const std::string& key) { return top_level_value(text, key); }

// White space between the entries of a dictionary: NUL too, as every reader of objects takes it.
bool is_entry_blank(char c) { return c == '\0' || is_ascii_space(static_cast<unsigned char>(c)); }

bool is_regular_byte(char c) { return !is_entry_blank(c) && !is_pdf_delimiter(c); }

// Index after the "]" that closes the array at `open`; npos when it never closes.
size_t lexical_array_end(std::string_view t, size_t open) {
    return pdf_value_walk(t, open, t.size(), {.step_over_strays = true});
}

// The end of the dictionary opened at `open`, counting "<<" against ">>" and nothing else: how
// text whose strings never close is cut, so that damaged files read as before strings were
// stepped over.
size_t counted_dict_end(std::string_view text, size_t open) {
    int depth = 0;
    size_t i = open;
    while (i + 1 < text.size()) {
        if (text[i] == '<' && text[i + 1] == '<') {
            ++depth;
            i += 2;
        } else if (text[i] == '>' && text[i + 1] == '>') {
            --depth;
            i += 2;
            if (depth == 0) return i;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

size_t find_whole_key(const std::string& text, std::string_view key) {
    if (key.empty()) return std::string::npos;
    for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) {
        size_t after = p + key.size();
        if (after >= text.size()) return p;
        unsigned char c = static_cast<unsigned char>(text[after]);
        if (is_ascii_space(c) || is_name_terminator(c)) return p;
    }
    return std::string::npos;
}

size_t skip_string_or_comment(std::string_view t, size_t i) {
    if (i >= t.size()) return i;
    if (t[i] == '(') return literal_string_end(t, i, t.size());
    if (t[i] == '<' && (i + 1 >= t.size() || t[i + 1] != '<')) return hex_string_end(t, i, t.size());
    if (t[i] == '%') return comment_end(t, i, t.size());
    return i;
}

namespace {

// Calls visit(key position, key end) for each of the dictionary's own keys, in order, until it
// returns true; gives that key's position, else npos. Text that is no dictionary has no keys.
// `broken` is set when a string, array or inner dictionary never closes.
template <class Visit>
size_t walk_top_level_keys(std::string_view text, Visit visit, bool* broken = nullptr) {
    size_t i = 0;
    while (i < text.size() && is_entry_blank(text[i])) ++i;
    if (text.compare(i, 2, "<<") != 0) return std::string_view::npos;
    // Keys and values alternate: a name in key position is a key, the next element its value (a
    // reference "n g R" is one value whose "g R" are stepped over while a key is expected).
    bool expect_key = true;
    i += 2;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (is_entry_blank(c)) {
            ++i;
            continue;
        }
        if (c == '>' && i + 1 < n && text[i + 1] == '>') return std::string_view::npos;
        if (c == '%') {
            i = skip_string_or_comment(text, i);
            continue;
        }
        size_t next = i;
        if (c == '<' && i + 1 < n && text[i + 1] == '<') {
            next = balanced_dict_end(text, i);
        } else if (c == '(' || c == '<' || c == '[') {
            next = pdf_value_walk(text, i, n, {.step_over_strays = true});
        } else if (c == '/') {
            next = i + 1;
            while (next < n && is_regular_byte(text[next])) ++next;
            if (expect_key) {
                if (visit(i, next)) return i;
                expect_key = false;
            } else {
                expect_key = true;
            }
            i = next;
            continue;
        } else if (is_regular_byte(c)) {
            while (next < n && is_regular_byte(text[next])) ++next;
            expect_key = true;
            i = next;
            continue;
        } else {
            ++i;  // a stray ")", ">", "]", "{" or "}"
            continue;
        }
        if (next == std::string_view::npos) {
            if (broken) *broken = true;
            return next;
        }
        expect_key = true;
        i = next;
    }
    if (broken) *broken = true;  // the dictionary never closes
    return std::string_view::npos;
}

size_t first_whole_key(std::string_view text, std::string_view key, bool (*follows)(char)) {
    for (size_t p = text.find(key); p != std::string_view::npos; p = text.find(key, p + 1)) {
        size_t after = p + key.size();
        if (after >= text.size()) return p;
        if (follows ? follows(text[after]) : !is_regular_byte(text[after])) return p;
    }
    return std::string_view::npos;
}

}  // namespace

size_t find_top_level_key(std::string_view text, std::string_view key, bool (*follows)(char)) {
    if (key.size() < 2 || key[0] != '/') return std::string_view::npos;
    size_t i = 0;
    while (i < text.size() && is_ascii_space(static_cast<unsigned char>(text[i]))) ++i;
    // Not a dictionary (a trailer's text, a value cut out of one): the first whole key.
    if (text.compare(i, 2, "<<") != 0) return first_whole_key(text, key, follows);
    const size_t n = text.size();
    bool broken = false;
    // A key written twice: the last entry is the one read, as every other reader of the file
    // takes it (a redaction that rewrote the first would leave the page others show). The walk
    // goes on past a match only while the key's text stands again further on.
    size_t last = std::string_view::npos;
    walk_top_level_keys(
        text,
        [&](size_t at, size_t end) {
            const bool match = follows ? text.compare(at, key.size(), key) == 0 && at + key.size() < n &&
                                             follows(text[at + key.size()])
                                       : text.substr(at, end - at) == key;
            if (!match) return false;
            last = at;
            return text.find(key, at + key.size()) == std::string_view::npos;
        },
        &broken);
    // A damaged dictionary (a string or array that never closes) is read as before keys were
    // told apart: by the first whole key.
    if (last == std::string_view::npos && broken) return first_whole_key(text, key, follows);
    return last;
}

size_t top_level_value(std::string_view text, std::string_view key) {
    const size_t k = find_top_level_key(text, key);
    size_t at = k == std::string_view::npos ? k : value_start(text, k + key.size());
    if (text.find('#') == std::string_view::npos || key.size() < 2) return at;
    // A key spelled with escapes is the same key: the last entry of either spelling is read.
    size_t raw_start = k;
    for (const TopLevelKey& t : top_level_keys(text)) {
        if (raw_start != std::string_view::npos && t.key_start <= raw_start) continue;
        const std::string_view raw = text.substr(t.key_start + 1, t.key_end - t.key_start - 1);
        if (raw.find('#') == std::string_view::npos || decode_name_escapes(raw) != key.substr(1)) continue;
        raw_start = t.key_start;
        at = t.value_start < text.size() ? t.value_start : std::string_view::npos;
    }
    return at;
}

size_t value_start(std::string_view text, size_t pos) {
    while (pos < text.size() && is_value_space(text[pos])) ++pos;
    return pos < text.size() ? pos : std::string_view::npos;
}

std::string entries_before_close(std::string_view text, size_t open, size_t close, std::string_view entries) {
    std::string out(entries);
    if (open == std::string_view::npos || close == std::string_view::npos || close < open || close > text.size())
        return out;
    const std::string_view dict = text.substr(open, std::min(text.size(), close + 2) - open);
    const std::vector<TopLevelKey> keys = top_level_keys(dict);
    if (!keys.empty() && keys.back().value_start >= close - open) out.insert(0, " null");
    return out;
}

std::vector<TopLevelKey> top_level_keys(std::string_view text, bool* closed) {
    std::vector<TopLevelKey> out;
    bool broken = false;
    walk_top_level_keys(
        text,
        [&](size_t at, size_t end) {
            // A comment between a key and its value is white space: "/F1 %x\n 5 0 R" is F1's.
            out.push_back(TopLevelKey{at, end, skip_value_space(text, end, text.size())});
            return false;
        },
        &broken);
    if (closed) {
        size_t i = 0;
        while (i < text.size() && is_entry_blank(text[i])) ++i;
        *closed = !broken && text.compare(i, 2, "<<") == 0;
    }
    return out;
}

std::vector<std::pair<std::string, size_t>> top_level_entries(std::string_view text) {
    std::vector<std::pair<std::string, size_t>> out;
    for (const TopLevelKey& k : top_level_keys(text))
        out.emplace_back(std::string(text.substr(k.key_start + 1, k.key_end - k.key_start - 1)), k.value_start);
    return out;
}

int parse_int_after_key(const std::string& text, const std::string& key, int def) {
    size_t p = value_pos_after_key(text, key);
    if (p == std::string::npos) return def;
    const char* s = text.c_str() + p;
    char* e = nullptr;
    long v = cv_strtol(s, &e, 10);
    if (e == s) return def;
    return static_cast<int>(v);
}

int parse_strtol_after_key(const std::string& text, const std::string& key) {
    size_t p = value_pos_after_key(text, key);
    if (p == std::string::npos) return -1;
    // Same digits as strtol, but wrapping rather than saturating: the value is truncated to int.
    return static_cast<int>(cv_strtol(text.c_str() + p, nullptr, 10));
}

double parse_number_after_key(const std::string& text, const std::string& key, double def) {
    size_t p = value_pos_after_key(text, key);
    if (p == std::string::npos) return def;
    const char* s = text.c_str() + p;
    const char* e = nullptr;
    double v = parse_pdf_number(s, &e);
    if (e == s) return def;
    return v;
}

std::string parse_name_after_key(const std::string& text, const std::string& key) {
    size_t p = value_pos_after_key(text, key);
    if (p == std::string::npos || text[p] != '/') return std::string();
    size_t b = p + 1, e = b;
    while (e < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[e]);
        // NUL is white space to every reader of the file: "/BaseFont /\0Times-Bold" names no font.
        if (c == 0 || is_ascii_space(c) || is_name_terminator(c)) break;
        ++e;
    }
    // "/F#6frm" is the name Form, as every reader decodes it.
    const std::string_view name = std::string_view(text).substr(b, e - b);
    return name.find('#') == std::string_view::npos ? std::string(name) : decode_name_escapes(name);
}

std::string parse_string_after_key(const std::string& text, const std::string& key) {
    size_t p = top_level_value(text, key);
    if (p == std::string::npos) return {};
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    if (p >= text.size()) return {};
    const char first = text[p];
    if (first == '/') {
        size_t e = p + 1;
        while (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e])) &&
               !is_name_terminator(static_cast<unsigned char>(text[e])))
            ++e;
        return text.substr(p + 1, e - p - 1);
    }
    if (first == '(' || (first == '<' && (p + 1 >= text.size() || text[p + 1] != '<'))) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        std::vector<uint8_t> out = first == '(' ? decode_literal_string_at(bytes, p) : decode_hex_string_at(bytes, p);
        return std::string(out.begin(), out.end());
    }
    return {};
}

void extract_dict_after_key(const std::string& text, const std::string& key, std::string& out) {
    size_t p = value_pos_after_key(text, key);
    if (p == std::string::npos) return;
    extract_dict_at(text, p, out, nullptr);
}

std::vector<int> parse_int_array_after_key(const std::string& text, const std::string& key) {
    std::vector<int> out;
    size_t p = value_pos_after_key(text, key);
    if (p == std::string::npos || text[p] != '[') return out;
    ++p;
    const char* base = text.c_str();
    while (p < text.size()) {
        while (p < text.size() && is_ascii_space(static_cast<unsigned char>(text[p]))) ++p;
        if (p >= text.size() || text[p] == ']') break;
        char* e = nullptr;
        long v = cv_strtol(base + p, &e, 10);
        if (e != base + p) {
            out.push_back(static_cast<int>(v));
            p = static_cast<size_t>(e - base);
        } else {
            ++p;
        }
    }
    return out;
}

bool resolve_array_after_key(CorPdfDocument& doc, const std::string& text, const std::string& key, std::string& out) {
    size_t p = value_pos_after_key(text, key);
    if (p == std::string::npos) return false;
    if (text[p] == '[') return extract_array_at(text, p, out);
    int num = 0, gen = 0;
    if (!cv_parse_obj_ref(text.c_str() + p, num, gen) || num < 1) return false;
    const std::shared_ptr<const CorPdfObject> stored = doc.read_obj_shared(num);
    const CorPdfObject& obj = *stored;
    // An object stream or another object of the file's layout is null where a value names it.
    if (is_file_layout_object(obj)) return false;
    const std::string& src = obj.body.empty() ? obj.dict : obj.body;
    size_t b = src.find('[');
    if (b == std::string::npos) return false;
    return extract_array_at(src, b, out);
}

namespace {

// Whether object num holds a number and nothing else; its text (trimmed) in `body` when it does.
bool number_object_text(CorPdfDocument& doc, int num, std::string& body) {
    if (num < 1) return false;
    const std::shared_ptr<const CorPdfObject> stored = doc.read_obj_shared(num);
    if (is_file_layout_object(*stored)) return false;
    body = trim_copy(stored->body);
    const char* stop = nullptr;
    parse_pdf_number(body.c_str(), &stop);
    return !body.empty() && stop == body.c_str() + body.size();
}

}  // namespace

double resolve_number_after_key(CorPdfDocument& doc, const std::string& text, const std::string& key, double def) {
    const size_t p = value_pos_after_key(text, key);
    if (p == std::string::npos) return def;
    int num = 0, gen = 0;
    if (cv_parse_obj_ref(text.c_str() + p, num, gen)) {
        std::string body;
        return number_object_text(doc, num, body) ? parse_pdf_number(body.c_str(), nullptr) : def;
    }
    const char* s = text.c_str() + p;
    const char* e = nullptr;
    const double v = parse_pdf_number(s, &e);
    return e == s ? def : v;
}

bool resolve_number_array_after_key(CorPdfDocument& doc, const std::string& text, const std::string& key,
                                    std::string& out) {
    if (!resolve_array_after_key(doc, text, key, out)) return false;
    if (out.find('R') == std::string::npos) return true;
    std::string resolved;
    resolved.reserve(out.size());
    const char* const base = out.c_str();
    size_t i = 0;
    while (i < out.size()) {
        const char c = out[i];
        if (!is_regular_byte(c)) {
            resolved.push_back(c);
            ++i;
            continue;
        }
        int num = 0, gen = 0;
        const char* end = nullptr;
        if (cv_parse_obj_ref(base + i, num, gen, &end)) {
            std::string body;
            resolved += number_object_text(doc, num, body) ? body : std::string("null");
            i = static_cast<size_t>(end - base);
            continue;
        }
        const size_t start = i;
        while (i < out.size() && is_regular_byte(out[i])) ++i;
        resolved.append(out, start, i - start);
    }
    out = std::move(resolved);
    return true;
}

size_t balanced_dict_end(std::string_view text, size_t open) {
    if (open + 1 >= text.size() || text[open] != '<' || text[open + 1] != '<') return counted_dict_end(text, open);
    const size_t end = pdf_value_walk(text, open, text.size(), {.step_over_strays = true});
    return end != std::string_view::npos ? end : counted_dict_end(text, open);
}

bool extract_dict_at(const std::string& text, size_t pos, std::string& out, size_t* out_end) {
    if (pos + 1 >= text.size() || text[pos] != '<' || text[pos + 1] != '<') return false;
    size_t end = balanced_dict_end(text, pos);
    if (end == std::string_view::npos) return false;
    out.assign(text, pos, end - pos);
    if (out_end) *out_end = end;
    return true;
}

std::string extract_first_dict(const std::string& text) {
    std::string out;
    size_t p = text.find("<<");
    if (p != std::string::npos) extract_dict_at(text, p, out, nullptr);
    return out;
}

bool extract_array_at(const std::string& text, size_t pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '[') return false;
    size_t end = lexical_array_end(text, pos);
    if (end == std::string_view::npos) {
        // A string that never closes: the first "]" that balances, as before strings were skipped.
        int depth = 0;
        for (size_t i = pos; i < text.size() && end == std::string_view::npos; ++i) {
            if (text[i] == '[') ++depth;
            else if (text[i] == ']' && --depth == 0) end = i + 1;
        }
        if (end == std::string_view::npos) return false;
    }
    out.assign(text, pos, end - pos);
    return true;
}

namespace {

template <size_t N>
bool parse_number_array(const std::string& text, std::array<float, N>& out) {
    size_t open = text.find('[');
    size_t close = text.rfind(']');
    if (open == std::string::npos || close == std::string::npos || open > close) return false;
    std::array<float, N> vals{};
    const char* base = text.c_str();
    size_t p = open + 1;
    for (size_t k = 0; k < N; ++k) {
        skip_ascii_space_and_comments(text, p, close);
        if (p >= close) return false;
        const char* e = nullptr;
        double v = parse_pdf_number(base + p, &e);
        if (e == base + p) return false;
        size_t endpos = static_cast<size_t>(e - base);
        if (endpos > close) return false;
        vals[k] = static_cast<float>(v);
        p = endpos;
    }
    out = vals;
    return true;
}

}  // namespace

bool parse_rect_array(const std::string& text, std::array<float, 4>& out) { return parse_number_array(text, out); }
bool parse_matrix_array(const std::string& text, std::array<float, 6>& out) { return parse_number_array(text, out); }

std::map<std::string, int> parse_resource_ref_map(const std::string& text) {
    std::map<std::string, int> out;
    // A dictionary's names are its own keys: a name inside one of its values (a dictionary within)
    // names nothing here. Of a key written twice the last counts, as other readers take it (and as
    // the plain scan below, which reads a dictionary whose walk breaks, takes it).
    bool closed = false;
    const std::vector<TopLevelKey> keys = top_level_keys(text, &closed);
    if (closed) {
        for (const TopLevelKey& k : keys) {
            int num = 0, gen = 0;
            if (k.value_start < text.size() && cv_parse_obj_ref(text.c_str() + k.value_start, num, gen) && num >= 1)
                out[decode_name_escapes(std::string_view(text).substr(k.key_start + 1, k.key_end - k.key_start - 1))] = num;
        }
        return out;
    }
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (text[i] != '/') {
            ++i;
            continue;
        }
        size_t b = i + 1, e = b;
        while (e < n && !is_ascii_space(static_cast<unsigned char>(text[e])) &&
               !is_name_terminator(static_cast<unsigned char>(text[e])))
            ++e;
        i = e;
        if (e == b) continue;
        while (i < n && is_ascii_space(static_cast<unsigned char>(text[i]))) ++i;
        if (i < n) {
            int num = 0, gen = 0;
            // Keyed as content names are read: /Fm#31 and /Fm1 are one name.
            if (cv_parse_obj_ref(text.c_str() + i, num, gen) && num >= 1)
                out[decode_name_escapes(std::string_view(text).substr(b, e - b))] = num;
        }
    }
    return out;
}

namespace {

// A token ends where a value would: at white space (NUL included) or a delimiter.
size_t token_end(const std::string& text, size_t pos, size_t end) {
    while (pos < end) {
        char c = text[pos];
        if (is_value_space(c) || is_pdf_delimiter(c)) break;
        ++pos;
    }
    return pos;
}

}  // namespace

void skip_ascii_space_and_comments(const std::string& text, size_t& pos, size_t end) {
    pos = skip_value_space(text, pos, std::min(end, text.size()));
}

std::string read_first_name_token(const std::string& text) {
    size_t pos = 0;
    skip_ascii_space_and_comments(text, pos, text.size());
    if (pos >= text.size() || text[pos] != '/') return std::string();
    size_t e = token_end(text, pos + 1, text.size());
    return text.substr(pos + 1, e - pos - 1);
}

bool read_regular_token_at(const std::string& text, size_t& pos, size_t end, std::string& out) {
    end = std::min(end, text.size());
    if (pos >= end) return false;
    skip_ascii_space_and_comments(text, pos, end);
    if (pos >= end) return false;
    if (is_pdf_delimiter(text[pos])) return false;
    size_t e = token_end(text, pos, end);
    out.assign(text, pos, e - pos);
    pos = e;
    return true;
}

bool read_name_token_at(const std::string& text, size_t& pos, size_t end, std::string& out) {
    end = std::min(end, text.size());
    if (pos >= end) return false;
    skip_ascii_space_and_comments(text, pos, end);
    if (pos >= end) return false;
    if (text[pos] != '/') return false;
    ++pos;
    size_t e = token_end(text, pos, end);
    out.assign(text, pos, e - pos);
    pos = e;
    return !out.empty();
}

std::vector<uint8_t> decode_hex_string_at(const std::vector<uint8_t>& bytes, size_t& pos) {
    std::vector<uint8_t> out;
    decode_hex_string_into(bytes.data(), bytes.size(), pos, out);
    return out;
}

void decode_hex_string_into(const uint8_t* data, size_t size, size_t& pos, std::vector<uint8_t>& out) {
    out.clear();
    if (pos >= size || data[pos] != '<') return;
    if (pos + 1 >= size) {
        pos = size;
        return;
    }
    if (data[pos + 1] == '<') return;
    int high = -1;  // the first digit of a pair, while its second is awaited
    size_t i = pos + 1;
    for (; i < size && data[i] != '>'; ++i) {
        if (is_pdf_space(data[i])) continue;
        const int v = std::max(0, hex_digit_value(data[i]));  // other bytes count as 0
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>((high << 4) | v));
            high = -1;
        }
    }
    pos = (i < size) ? i + 1 : size;
    if (high >= 0) out.push_back(static_cast<uint8_t>(high << 4));  // an odd last digit is followed by 0
}

size_t ref_list_close(std::string_view text, size_t open, bool* closed) {
    const size_t end = pdf_value_end(text, open);
    if (closed) *closed = end != std::string_view::npos;
    return end != std::string_view::npos ? end - 1 : text.find(']', open + 1);
}

void parse_ref_list(const std::string& text, std::vector<int>& out, std::vector<std::pair<size_t, size_t>>* spans) {
    size_t lb = text.find('[');
    if (lb == std::string::npos) return;
    const size_t rb = ref_list_close(text, lb);
    if (rb == std::string::npos || rb == lb + 1) return;
    // A bounded copy: the lexers read up to a NUL, so they cannot run past the list.
    const std::string list = text.substr(lb + 1, rb - lb - 1);
    const char* p = list.c_str();
    const char* const end = p + list.size();
    // Anything else in the list (null, a number, a name, a string, a dictionary or array written
    // inline, a stray token) is stepped over whole: a damaged entry of /Kids or /Contents must
    // not end the list, and the references inside an inline value are not the list's own.
    while (p < end) {
        while (p < end && is_ascii_space(static_cast<unsigned char>(*p))) ++p;
        if (p < end && *p == '%') {
            while (p < end && *p != '\n' && *p != '\r') ++p;
            continue;
        }
        if (p >= end) break;
        int num = 0, gen = 0;
        const char* ref_end = nullptr;
        if (cv_parse_obj_ref(p, num, gen, &ref_end)) {
            out.push_back(num);
            if (spans) spans->emplace_back(lb + 1 + static_cast<size_t>(p - list.c_str()), lb + 1 + static_cast<size_t>(ref_end - list.c_str()));
            p = ref_end;
            continue;
        }
        const size_t at = static_cast<size_t>(p - list.c_str());
        size_t after = pdf_value_end(list, at);
        if (after == std::string::npos || after <= at) break;
        // A number's token alone: "4 0 R" after it may still start at the next one.
        if (*p != '<' && *p != '(' && *p != '[' && *p != '/') {
            const char* token_end = p + 1;
            while (token_end < end && !is_ascii_space(static_cast<unsigned char>(*token_end)) &&
                   !is_pdf_delimiter(*token_end))
                ++token_end;
            after = static_cast<size_t>(token_end - list.c_str());
        }
        p = list.c_str() + after;
    }
}

}  // namespace CorExtract
