#include "layout/pdf_value_reader.h"

#include <cstring>
#include <vector>

#include "document/dict_text.h"
#include "document/pdf_lexer.h"

namespace CorExtract {

namespace {

bool at_pair(const std::string& text, size_t pos, size_t end, char c) {
    return pos + 1 < end && text[pos] == c && text[pos + 1] == c;
}

size_t regular_token_end(const std::string& text, size_t pos, size_t end) {
    while (pos < end && !is_ascii_space(static_cast<unsigned char>(text[pos])) && !is_pdf_delimiter(text[pos])) ++pos;
    return pos;
}

bool is_integer_token(const std::string& text, size_t b, size_t e) {
    if (b < e && (text[b] == '+' || text[b] == '-')) ++b;
    if (b == e) return false;
    for (size_t i = b; i < e; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// A value that is not a container: string, hex string, name or regular token (a reference
// "n g R" taken whole).
bool skip_scalar(const std::string& text, size_t& pos, size_t end) {
    char c = text[pos];
    if (c == '(') {
        int depth = 0;
        for (size_t i = pos; i < end; ++i) {
            char b = text[i];
            if (b == '\\') {
                ++i;
            } else if (b == '(') {
                ++depth;
            } else if (b == ')' && --depth == 0) {
                pos = i + 1;
                return true;
            }
        }
        return false;
    }
    if (c == '<') {
        size_t close = text.find('>', pos + 1);
        if (close == std::string::npos || close >= end) return false;
        pos = close + 1;
        return true;
    }
    if (c == '/') {
        std::string name;
        return read_name_token_at(text, pos, end, name);
    }
    size_t e = regular_token_end(text, pos, end);
    if (e == pos) return false;
    if (is_integer_token(text, pos, e)) {
        size_t p = e;
        skip_ascii_space_and_comments(text, p, end);
        size_t e2 = regular_token_end(text, p, end);
        if (e2 > p && is_integer_token(text, p, e2)) {
            size_t r = e2;
            skip_ascii_space_and_comments(text, r, end);
            size_t e3 = regular_token_end(text, r, end);
            if (e3 == r + 1 && text[r] == 'R') e = e3;
        }
    }
    pos = e;
    return true;
}

}  // namespace

// Containers are tracked on an explicit stack: their nesting comes from the file, so recursion
// would let a long run of "[" exhaust the call stack.
bool skip_pdf_value(const std::string& text, size_t& pos, size_t end) {
    if (end > text.size()) end = text.size();
    size_t p = pos;
    std::vector<char> open;  // '[' or '<' (dictionary)
    for (;;) {
        skip_ascii_space_and_comments(text, p, end);
        if (p >= end) return false;
        if (!open.empty()) {
            bool closes = open.back() == '[' ? text[p] == ']' : at_pair(text, p, end, '>');
            if (closes) {
                p += open.back() == '[' ? 1 : 2;
                open.pop_back();
                if (open.empty()) break;
                continue;
            }
        }
        if (at_pair(text, p, end, '<')) {
            open.push_back('<');
            p += 2;
            continue;
        }
        if (text[p] == '[') {
            open.push_back('[');
            ++p;
            continue;
        }
        if (!skip_scalar(text, p, end)) return false;
        if (open.empty()) break;
    }
    pos = p;
    return true;
}

std::map<std::string, std::string> parse_dict_entries(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t open = text.find("<<");
    if (open == std::string::npos) return out;
    const size_t end = text.size();
    size_t pos = open + 2;
    for (;;) {
        skip_ascii_space_and_comments(text, pos, end);
        if (pos >= end || at_pair(text, pos, end, '>')) break;
        std::string key;
        size_t key_pos = pos;
        if (!read_name_token_at(text, pos, end, key)) {
            pos = key_pos;
            if (!skip_pdf_value(text, pos, end)) break;
            continue;
        }
        skip_ascii_space_and_comments(text, pos, end);
        if (at_pair(text, pos, end, '>')) {
            out[key] = std::string();
            break;
        }
        size_t value_start = pos;
        if (!skip_pdf_value(text, pos, end)) break;
        out[key] = trim_copy(text.substr(value_start, pos - value_start));
    }
    return out;
}

std::vector<std::string> split_array_elements(const std::string& text) {
    std::vector<std::string> out;
    const size_t end = text.size();
    size_t pos = 0;
    skip_ascii_space_and_comments(text, pos, end);
    if (pos >= end || text[pos] != '[') return out;
    ++pos;
    for (;;) {
        skip_ascii_space_and_comments(text, pos, end);
        if (pos >= end || text[pos] == ']') break;
        size_t start = pos;
        if (!skip_pdf_value(text, pos, end)) break;
        out.push_back(trim_copy(text.substr(start, pos - start)));
    }
    return out;
}

std::vector<float> parse_float_array(const std::string& text) {
    std::vector<float> out;
    std::string trimmed = trim_copy(text);
    if (trimmed.empty() || trimmed[0] != '[') return out;
    for (const std::string& element : split_array_elements(trimmed)) {
        std::string e = trim_copy(element);
        const char* s = e.c_str();
        const char* stop = s;
        double v = parse_pdf_number(s, &stop);
        if (stop == s) continue;
        while (*stop && is_ascii_space(static_cast<unsigned char>(*stop))) ++stop;
        if (stop != s + e.size()) continue;
        out.push_back(static_cast<float>(v));
    }
    return out;
}

}  // namespace CorExtract
