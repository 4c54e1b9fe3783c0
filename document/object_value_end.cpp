#include "document/object_value_end.h"

#include <string>
#include <vector>

#include "document/pdf_lexer.h"

namespace CorExtract {

namespace {

constexpr size_t npos = std::string_view::npos;

bool is_space_byte(char c) { return is_pdf_space(static_cast<unsigned char>(c)) || c == '\v'; }

size_t skip_space_and_comments(std::string_view t, size_t p) {
    while (p < t.size()) {
        if (is_space_byte(t[p])) {
            ++p;
        } else if (t[p] == '%') {
            while (p < t.size() && t[p] != '\n' && t[p] != '\r') ++p;
        } else {
            break;
        }
    }
    return p;
}

}  // namespace

size_t pdf_value_end(std::string_view t, size_t pos) {
    size_t i = skip_space_and_comments(t, pos);
    if (i >= t.size()) return npos;
    std::vector<char> open;  // '<' for a dictionary, '[' for an array
    do {
        i = skip_space_and_comments(t, i);
        if (i >= t.size()) return npos;
        char c = t[i];
        if (c == '(') {
            int depth = 0;
            for (; i < t.size(); ++i) {
                if (t[i] == '\\') {
                    ++i;
                } else if (t[i] == '(') {
                    ++depth;
                } else if (t[i] == ')' && --depth == 0) {
                    break;
                }
            }
            if (i >= t.size()) return npos;
            ++i;
        } else if (c == '<' && i + 1 < t.size() && t[i + 1] == '<') {
            open.push_back('<');
            i += 2;
        } else if (c == '<') {
            size_t e = t.find('>', i + 1);
            if (e == npos) return npos;
            i = e + 1;
        } else if (c == '>' || c == ']') {
            bool dict_close = c == '>';
            if (dict_close && (i + 1 >= t.size() || t[i + 1] != '>')) return npos;
            if (open.empty() || open.back() != (dict_close ? '<' : '[')) return npos;
            open.pop_back();
            i += dict_close ? 2 : 1;
        } else if (c == '[') {
            open.push_back('[');
            ++i;
        } else if (c == ')') {
            return npos;
        } else {
            ++i;  // a name's slash, a brace, or the first byte of a regular token
            while (i < t.size() && !is_space_byte(t[i]) && !is_pdf_delimiter(t[i])) ++i;
        }
    } while (!open.empty());
    return i;
}

bool is_whole_dictionary(std::string_view text) {
    size_t start = skip_space_and_comments(text, 0);
    if (text.substr(start, 2) != "<<") return false;
    size_t end = pdf_value_end(text, start);
    return end != npos && skip_space_and_comments(text, end) == text.size();
}

bool is_whole_object_body(std::string_view body) {
    size_t end = pdf_value_end(body, 0);
    if (end == npos) return false;
    size_t rest = skip_space_and_comments(body, end);
    return rest == body.size() || body.substr(rest, 6) == "stream";
}

bool is_dictionary_of_body(std::string_view dict, std::string_view body) {
    size_t start = skip_space_and_comments(body, 0);
    return !dict.empty() && body.substr(start, dict.size()) == dict && pdf_value_end(body, start) == start + dict.size() &&
           is_whole_object_body(body);
}

}  // namespace CorExtract
