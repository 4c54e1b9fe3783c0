#include "document/reference_renumbering.h"

#include <vector>

#include "document/dict_text.h"
#include "document/object_value_end.h"
#include "document/pdf_lexer.h"

namespace CorExtract {

namespace {

bool is_space_byte(char c) { return is_pdf_space(static_cast<unsigned char>(c)) || c == '\v'; }

// Index after the literal string that opens at i, nested parentheses and escapes counted; npos
// when it never closes.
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
    return std::string_view::npos;
}

// One pass of renumber_references over `t` (`base` is its NUL-terminated copy). With
// `read_through`, strings and comments are read as tokens like the rest, and bytes glued to an
// "R" are kept (they may be a string's). Sets `hidden` when a string that never closes, or a
// comment that hides the end of an array or dictionary, may hide what a reader still finds.
std::string renumber_pass(std::string_view t, const char* base, const std::function<int(int num)>& renumber,
                          bool read_through, bool& hidden) {
    std::string out;
    out.reserve(t.size() + 16);
    size_t i = 0;
    const size_t n = t.size();
    std::string_view last_name;
    std::vector<std::string_view> array_keys;  // the name before each array still open
    while (i < n) {
        char c = t[i];
        if (is_space_byte(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t start = i;
        if (read_through && (c == '%' || c == '(' || (c == '<' && (i + 1 >= n || t[i + 1] != '<')))) {
            ++i;
        } else if (c == '%') {
            while (i < n && t[i] != '\n' && t[i] != '\r') ++i;
            const std::string_view comment = t.substr(start, i - start);
            if (comment.find('>') != std::string_view::npos || comment.find(']') != std::string_view::npos) hidden = true;
        } else if (c == '(') {
            i = literal_string_end(t, i);
            if (i == std::string_view::npos) {
                hidden = true;
                i = n;
            }
        } else if (c == '<' && i + 1 < n && t[i + 1] == '<') {
            i += 2;
        } else if (c == '>' && i + 1 < n && t[i + 1] == '>') {
            i += 2;
        } else if (c == '<') {
            size_t e = t.find('>', i + 1);
            if (e == std::string_view::npos) hidden = true;
            i = e == std::string_view::npos ? n : e + 1;
        } else if (c == '/') {
            ++i;
            while (i < n && !is_space_byte(t[i]) && !is_pdf_delimiter(t[i])) ++i;
            last_name = t.substr(start, i - start);
        } else if (is_pdf_delimiter(c)) {
            if (c == '[') array_keys.push_back(last_name);
            if (c == ']' && !array_keys.empty()) array_keys.pop_back();
            ++i;
        } else {
            int num = 0, gen = 0;
            const char* end = nullptr;
            if (cv_parse_obj_ref(base + i, num, gen, &end)) {
                const int now = renumber(num);
                const size_t after = static_cast<size_t>(end - base);
                // A reference to no object in an array is two numbers where the reader reads
                // numbers ("/MediaBox [0 0 612 7 R]"), and "500 3R0" is two numbers for other
                // readers: where it can name nothing in the output either, it stays as written.
                // (In a list of kids or content streams it is null, which the writer leaves out.)
                const bool listed = !array_keys.empty() && (array_keys.back() == "/Kids" || array_keys.back() == "/Contents");
                if (now == kNamesNoObject && (t[after - 1] != 'R' || (!array_keys.empty() && !listed))) {
                    out.append(t.substr(start, after - start));
                    i = after;
                    continue;
                }
                out += now > 0 ? std::to_string(now) + " 0 R" : std::string("null");
                if (read_through) {
                    const size_t r = t.find('R', i);
                    out.append(t.substr(r + 1, after - r - 1));
                }
                i = after;
                continue;
            }
            while (i < n && !is_space_byte(t[i]) && !is_pdf_delimiter(t[i])) ++i;
        }
        out.append(t.substr(start, i - start));
    }
    return out;
}

}  // namespace

std::string renumber_references(std::string_view t, const std::function<int(int num)>& renumber) {
    // The reader's test for a reference reads up to a NUL: the text is given one.
    const std::string text(t);
    // A dictionary whose walk breaks on a string, array or inner dictionary that never closes,
    // or on a comment that runs past its end, is read by a plain search for its keys, strings
    // and comments included, and so is such a dictionary inside another: where the text holds a
    // dictionary and such a string or comment, its references are found there too (`renumber`
    // answers a number asked again alike).
    bool closed = true;
    top_level_keys(t, &closed);
    size_t first = 0;
    while (first < t.size() && is_space_byte(t[first])) ++first;
    bool hidden = false;
    if (closed || t.substr(first, 2) != "<<") {
        std::string out = renumber_pass(t, text.c_str(), renumber, false, hidden);
        if (!hidden || t.find("<<") == std::string_view::npos) return out;
    }
    return renumber_pass(t, text.c_str(), renumber, true, hidden);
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
