#include "document/reference_renumbering.h"

#include <climits>
#include <cstdint>

#include "document/dict_text.h"
#include "document/object_value_end.h"
#include "document/pdf_lexer.h"

namespace CorExtract {

namespace {

bool is_space_byte(char c) { return is_pdf_space(static_cast<unsigned char>(c)) || c == '\v'; }

// An unsigned decimal integer token that fits in an int; -1 otherwise.
long long integer_token(std::string_view token) {
    if (token.empty() || token.size() > 10) return -1;
    long long v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v > INT_MAX ? -1 : v;
}

// Index after the literal string that opens at i, nested parentheses and escapes counted; the
// end of the text when it never closes.
size_t literal_string_end(std::string_view t, size_t i) {
    int depth = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c == '\\') {
            ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i + 1;
        }
    }
    return t.size();
}

}  // namespace

std::string renumber_references(std::string_view t, const std::function<int(int num)>& renumber) {
    std::string out;
    out.reserve(t.size() + 16);
    // The two integer tokens last seen, with no other token after them: where each starts, its
    // value, and the output length before it, so that "num gen R" can be taken back.
    struct Int {
        size_t out_at;
        long long value;
    };
    Int prev[2] = {{0, -1}, {0, -1}};
    int ints = 0;
    auto reset = [&] { ints = 0; };
    size_t i = 0;
    const size_t n = t.size();
    while (i < n) {
        char c = t[i];
        if (is_space_byte(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t start = i;
        if (c == '%') {
            while (i < n && t[i] != '\n' && t[i] != '\r') ++i;
        } else if (c == '(') {
            i = literal_string_end(t, i);
            reset();
        } else if (c == '<' && i + 1 < n && t[i + 1] == '<') {
            i += 2;
            reset();
        } else if (c == '>' && i + 1 < n && t[i + 1] == '>') {
            i += 2;
            reset();
        } else if (c == '<') {
            size_t e = t.find('>', i + 1);
            i = e == std::string_view::npos ? n : e + 1;
            reset();
        } else if (c == '/' ) {
            ++i;
            while (i < n && !is_space_byte(t[i]) && !is_pdf_delimiter(t[i])) ++i;
            reset();
        } else if (is_pdf_delimiter(c)) {
            ++i;
            reset();
        } else {
            while (i < n && !is_space_byte(t[i]) && !is_pdf_delimiter(t[i])) ++i;
            std::string_view token = t.substr(start, i - start);
            if (token[0] == 'R' && ints == 2 && prev[0].value >= 1) {
                int now = renumber(static_cast<int>(prev[0].value));
                out.resize(prev[0].out_at);
                out += now > 0 ? std::to_string(now) + " 0 R" : std::string("null");
                reset();
                continue;
            }
            long long v = integer_token(token);
            if (v < 0) {
                reset();
            } else {
                if (ints == 2) {
                    prev[0] = prev[1];
                    ints = 1;
                }
                prev[ints++] = {out.size(), v};
            }
        }
        out.append(t.substr(start, i - start));
    }
    return out;
}

std::string without_null_kids_or_contents(const std::string& dict) {
    std::string out = dict;
    for (std::string_view key : {"/Kids", "/Contents"}) {
        const size_t k = find_top_level_key(out, key);
        if (k == std::string::npos) continue;
        size_t p = k + key.size();
        while (p < out.size() && is_space_byte(out[p])) ++p;
        if (p >= out.size() || out[p] != '[') continue;
        const size_t end = pdf_value_end(out, p);
        if (end == std::string_view::npos) continue;
        std::string array = "[";
        bool dropped = false;
        size_t i = p + 1;
        while (i < end - 1) {
            size_t e = pdf_value_end(std::string_view(out).substr(0, end - 1), i);
            if (e == std::string_view::npos) break;
            size_t s = i;
            while (s < e && is_space_byte(out[s])) ++s;
            std::string_view element = std::string_view(out).substr(s, e - s);
            if (element == "null") {
                dropped = true;
            } else {
                array.append(out, i, e - i);
            }
            i = e;
        }
        if (!dropped) continue;
        array.append(out, i, end - i);  // what follows the last element, "]" included
        out = out.substr(0, p) + array + out.substr(end);
    }
    return out;
}

}  // namespace CorExtract
