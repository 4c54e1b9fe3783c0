/*
 * Finds where a PDF value ends without building it. The walk takes one token per round, using the
 * string, comment and token helpers to jump over contents, and keeps a stack of open containers;
 * it ends after the first round that leaves the stack empty. Positions are indexes into the whole
 * text, with end as an exclusive limit, and npos reports a value that cannot be closed.
 */
#include "document/pdf_value_walk.h"

#include <string>

#include "document/pdf_lexer.h"

namespace CorExtract {

namespace {

constexpr size_t npos = std::string_view::npos;

bool at_pair(std::string_view t, size_t p, size_t end, char c) { return p + 1 < end && t[p] == c && t[p + 1] == c; }

// Returns p itself when a delimiter or white space stands there, which callers read as an empty
// token.
size_t regular_token_end(std::string_view t, size_t p, size_t end) {
    while (p < end && !is_value_space(t[p]) && !is_pdf_delimiter(t[p])) ++p;
    return p;
}

bool is_integer_token(std::string_view t, size_t b, size_t e) {
    if (b < e && (t[b] == '+' || t[b] == '-')) ++b;
    // A sign with no digits after it is not an integer.
    if (b == e) return false;
    for (size_t i = b; i < e; ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// After the integer token [b, e): the end of "g R" when a second integer and "R" follow.
size_t reference_end(std::string_view t, size_t e, size_t end) {
    size_t p = skip_value_space(t, e, end);
    size_t e2 = regular_token_end(t, p, end);
    if (e2 == p || !is_integer_token(t, p, e2)) return e;
    size_t r = skip_value_space(t, e2, end);
    // The token must be exactly one byte long, so "1 0 RG" is no reference and the walk ends after
    // "1". The length test comes first and also keeps t[r] from being read at end.
    return regular_token_end(t, r, end) == r + 1 && t[r] == 'R' ? r + 1 : e;
}

}  // namespace

bool is_value_space(char c) { return is_pdf_space(static_cast<unsigned char>(c)) || c == '\v'; }

size_t comment_end(std::string_view t, size_t i, size_t end) {
    while (i < end && t[i] != '\n' && t[i] != '\r') ++i;
    return i;
}

size_t skip_value_space(std::string_view t, size_t p, size_t end) {
    while (p < end) {
        if (is_value_space(t[p])) {
            ++p;
        } else if (t[p] == '%') {
            // Stops on the line break, which the next round skips as white space, so runs of
            // comments and blanks are passed together.
            p = comment_end(t, p, end);
        } else {
            break;
        }
    }
    return p;
}

size_t literal_string_end(std::string_view t, size_t i, size_t end) {
    int depth = 0;
    for (; i < end; ++i) {
        if (t[i] == '\\') {
            // With the loop's own step this passes the escaped byte: in "(a\)b)" the first ")"
            // does not count and the result is 6. A backslash just before end leads to npos.
            ++i;
        } else if (t[i] == '(') {
            ++depth;
        } else if (t[i] == ')' && --depth == 0) {
            return i + 1;
        }
    }
    return npos;
}

size_t hex_string_end(std::string_view t, size_t i, size_t end) {
    size_t e = t.substr(0, end).find('>', i + 1);
    return e == npos ? npos : e + 1;
}

size_t pdf_value_walk(std::string_view t, size_t pos, size_t end, ValueWalkRules rules) {
    if (end > t.size()) end = t.size();
    size_t i = pos;
    // '<' for a dictionary, '[' for an array. A string: the few levels values nest hold in its
    // own room, where a vector allocated for every walk of a dictionary.
    std::string open;
    // Kept in step with the stack by push and pop, so a closer can tell whether its opener is open
    // at all without a search.
    size_t opened[2] = {0, 0};  // dictionaries, arrays on the stack
    auto push = [&](char opener) {
        open.push_back(opener);
        ++opened[opener == '['];
    };
    auto pop = [&] {
        --opened[open.back() == '['];
        open.pop_back();
    };
    do {
        i = skip_value_space(t, i, end);
        if (i >= end) return npos;
        const char c = t[i];
        if (c == '(') {
            i = literal_string_end(t, i, end);
        } else if (at_pair(t, i, end, '<')) {
            push('<');
            i += 2;
        } else if (c == '<') {
            i = hex_string_end(t, i, end);
        } else if (c == '[') {
            push('[');
            ++i;
        } else if (at_pair(t, i, end, '>') || c == ']') {
            const char opener = c == ']' ? '[' : '<';
            if (!open.empty() && open.back() == opener) {
                pop();
            } else if (!rules.step_over_strays) {
                // The count above zero guarantees that the unwinding below meets its opener. In
                // "<< /A [1 >>" the ">>" drops the "[" first, then the "<<", and the value ends
                // there.
                return npos;
            } else if (opened[opener == '['] > 0) {
                while (open.back() != opener) pop();
                pop();
            }
            i += c == ']' ? 1 : 2;
        } else if (c == ')' || c == '>') {
            if (!rules.step_over_strays) return npos;
            ++i;
        } else if (c == '/') {
            i = regular_token_end(t, i + 1, end);  // "/" alone is the empty name, a value as any other
        } else if (c == '{' || c == '}') {
            if (rules.strict_tokens) return npos;
            // Regular bytes glued to the brace belong to its token, so "{abc" is stepped over as
            // one.
            i = regular_token_end(t, i + 1, end);
        } else {
            const size_t e = regular_token_end(t, i, end);
            i = rules.reference_whole && is_integer_token(t, i, e) ? reference_end(t, e, end) : e;
        }
        // A string that did not close must stop the walk here, before npos is used as a position
        // in the next round.
        if (i == npos) return npos;
    } while (!open.empty());
    return i;
}

}  // namespace CorExtract
