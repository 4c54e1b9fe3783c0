/*
 * Splits PDF text into values by stepping over one complete value at a time. Dictionary and array
 * splitting share the same skip, which is what keeps nested keys and brackets from being taken for
 * outer ones. Number arrays are built on the array splitter.
 */
#include "layout/pdf_value_reader.h"

#include <cstring>
#include <vector>

#include "document/dict_text.h"
#include "document/pdf_lexer.h"
#include "document/pdf_value_walk.h"

namespace CorExtract {

namespace {

bool at_pair(const std::string& text, size_t pos, size_t end, char c) {
    return pos + 1 < end && text[pos] == c && text[pos + 1] == c;
}

}  // namespace

// pos moves only on success, so a caller can still use its old position after a failure.
bool skip_pdf_value(const std::string& text, size_t& pos, size_t end) {
    const size_t after = pdf_value_walk(text, pos, end, {.reference_whole = true, .strict_tokens = true});
    if (after == std::string::npos) return false;
    pos = after;
    return true;
}

std::map<std::string, std::string> parse_dict_entries(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t open = text.find("<<");
    if (open == std::string::npos) return out;
    const size_t end = text.size();
    size_t pos = open + 2;
    for (;;) {
        pos = skip_value_space(text, pos, end);
        if (pos >= end || at_pair(text, pos, end, '>')) break;
        std::string key;
        size_t key_pos = pos;
        if (!read_name_token_at(text, pos, end, key)) {
            // Something other than a name stands where a key belongs. It is stepped over as one
            // value from its start, so "<< 5 /A 1 >>" still yields A.
            pos = key_pos;
            if (!skip_pdf_value(text, pos, end)) break;
            continue;
        }
        pos = skip_value_space(text, pos, end);
        if (at_pair(text, pos, end, '>')) {
            // A last key with no value is kept with empty text.
            out[key] = std::string();
            break;
        }
        size_t value_start = pos;
        // A value that cannot be completed loses its key too; earlier entries stay.
        if (!skip_pdf_value(text, pos, end)) break;
        out[key] = trim_copy(text.substr(value_start, pos - value_start));
    }
    return out;
}

std::vector<std::string> split_array_elements(const std::string& text) {
    std::vector<std::string> out;
    const size_t end = text.size();
    size_t pos = 0;
    pos = skip_value_space(text, pos, end);
    if (pos >= end || text[pos] != '[') return out;
    ++pos;
    for (;;) {
        pos = skip_value_space(text, pos, end);
        if (pos >= end || text[pos] == ']') break;
        size_t start = pos;
        // An unterminated array returns the elements read so far.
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
        // Leftover text rejects the element: "5 0 R" begins with a number but is a reference, so
        // "[1 5 0 R 2]" gives 1 and 2.
        if (stop != s + e.size()) continue;
        out.push_back(static_cast<float>(v));
    }
    return out;
}

}  // namespace CorExtract
