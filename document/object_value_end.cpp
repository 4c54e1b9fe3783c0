/*
 * Finds where a value ends through one shared walk, and builds the whole-value checks by comparing
 * that end with the end of the text or of a given dictionary.
 */
#include "document/object_value_end.h"

#include "document/pdf_value_walk.h"

namespace CorExtract {

namespace {

constexpr size_t npos = std::string_view::npos;

size_t skip_space_and_comments(std::string_view t, size_t p) { return skip_value_space(t, p, t.size()); }

}  // namespace

size_t pdf_value_end(std::string_view t, size_t pos) { return pdf_value_walk(t, pos, t.size()); }

bool is_whole_dictionary(std::string_view text) {
    size_t start = skip_space_and_comments(text, 0);
    if (text.substr(start, 2) != "<<") return false;
    size_t end = pdf_value_end(text, start);
    return end != npos && skip_space_and_comments(text, end) == text.size();
}

bool is_whole_object_body(std::string_view body) {
    // npos is ruled out before the end serves as a position to skip from.
    size_t end = pdf_value_end(body, 0);
    if (end == npos) return false;
    size_t rest = skip_space_and_comments(body, end);
    return rest == body.size() || body.substr(rest, 6) == "stream";
}

bool is_dictionary_of_body(std::string_view dict, std::string_view body) {
    size_t start = skip_space_and_comments(body, 0);
    // Matching bytes alone would accept a dictionary cut at an inner close: "<</A<<>>" begins
    // "<</A<<>>>>", but the value ends at 10, not 8.
    return !dict.empty() && body.substr(start, dict.size()) == dict && pdf_value_end(body, start) == start + dict.size() &&
           is_whole_object_body(body);
}

}  // namespace CorExtract
