/*
 * Splits content stream bytes into tokens: numbers, names, strings, arrays, dictionaries and
 * keywords. A caller loops on next_token, passing back the position it returned. Each call skips
 * blanks, tries an operand, then falls back to a keyword or drops a stray delimiter. Arrays
 * recurse through the operand parser with a depth count, while dictionaries are only measured and
 * kept as raw text. Nothing is held between calls, and malformed input is skipped or cut short
 * instead of raising an error.
 */
#include "editing/redact/content_token.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "document/literal_string.h"
#include "document/pdf_lexer.h"

namespace corvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }


// Longest leading decimal number of the text (sign, digits, point, digits), period as the
// separator whatever the locale; 0 when there is none. Out of range: infinity or zero, like strtod.
// A sign, digits with at most one point among them, at least one digit: what every reader takes
// for the same number, so that it can be written back as it stands.
bool is_well_formed_number(const char* s, size_t n) {
    // The caller has already limited the text to one optional sign followed by digits and points,
    // so whatever is not a point here counts as a digit. "5." and ".5" pass, while "-", "." and
    // "1.2.3" do not.
    size_t i = (n > 0 && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    bool digit = false, point = false;
    for (; i < n; ++i) {
        if (s[i] == '.') {
            if (point) return false;
            point = true;
        } else {
            digit = true;
        }
    }
    return digit;
}

double decimal_value(const char* s, size_t n) {
    size_t i = 0;
    bool negative = false;
    // from_chars accepts no leading plus, so the sign is taken off by hand and applied at the end.
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(s + i, s + n, value, std::chars_format::fixed);
    // from_chars reports overflow and underflow with the same code and leaves the value untouched.
    // A nonzero digit before the point means the number was too large; otherwise it was too close
    // to zero.
    if (ec == std::errc::result_out_of_range) {
        bool big = false;
        for (const char* p = s + i; p < s + n && *p != '.'; ++p) big = big || (*p >= '1' && *p <= '9');
        value = big ? HUGE_VAL : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

// Stops on the line break without consuming it; the callers' loops step over it next.
size_t skip_to_line_end(const char* data, size_t pos, size_t end) {
    while (pos < end && data[pos] != '\r' && data[pos] != '\n') ++pos;
    return pos;
}

// Arrays and operands call each other, hence the declaration ahead. The depth is the number of
// arrays already open around the operand.
bool parse_operand_at_depth(const char* data, size_t& pos, size_t end, Token& token, int depth);

// Expects pos on the opening bracket. An array with no closing bracket ends with the data and
// keeps the elements read so far.
void parse_array(const char* data, size_t& pos, size_t end, Token& token, int depth) {
    ++pos;  // '['
    while (pos < end) {
        pos = skip_blanks(data, pos, end);
        if (pos >= end) break;
        if (data[pos] == ']') {
            ++pos;
            return;
        }
        // Bounds the recursion, so deeply nested brackets in the input cannot exhaust the stack.
        if (data[pos] == '[' && depth + 1 >= kMaxTokenArrayDepth) {
            ++pos;  // too deep: the bracket vanishes, its elements join this array
            continue;
        }
        Token element;
        size_t before = pos;
        if (parse_operand_at_depth(data, pos, end, element, depth + 1)) {
            token.items.push_back(std::move(element));
            // Guards against an endless loop should an operand be accepted without moving the
            // position.
            if (pos == before) ++pos;
        } else {
            if (pos >= end) break;
            // Bytes that start no operand are passed over one at a time, so [1 abc 2] yields just
            // 1 and 2.
            pos = before + 1;
        }
    }
}

// Finds the matching end by counting nested pairs and copies the text verbatim, both delimiters
// included. In <</A (>>) /B <</C 1>>>> the level goes 1, 2, 1, 0.
bool parse_dictionary(const char* data, size_t& pos, size_t end, Token& token) {
    size_t start = pos;
    size_t p = pos + 2;
    int level = 1;
    while (p < end && level > 0) {
        char c = data[p];
        if (c == '%') {
            // Comments and strings are stepped over whole, because a >> inside them must not lower
            // the level.
            p = skip_to_line_end(data, p, end);
        } else if (c == '(') {
            parse_literal_string(data, p, end);
        } else if (c == '<' && p + 1 < end && data[p + 1] == '<') {
            ++level;
            p += 2;
        } else if (c == '<') {
            parse_hex_string(data, p, end);
        } else if (c == '>' && p + 1 < end && data[p + 1] == '>') {
            --level;
            p += 2;
        } else {
            ++p;
        }
    }
    if (level > 0) {
        // Without a matching end the rest of the data is consumed, which lets parse_array and
        // next_token tell this failure from a byte that starts no operand.
        pos = end;
        return false;
    }
    token.raw.assign(data + start, p - start);
    pos = p;
    return true;
}

// On false, pos rests on the first nonblank byte, or at the end when the data ran out; next_token
// relies on this to read a keyword from there.
bool parse_operand_at_depth(const char* data, size_t& pos, size_t end, Token& token, int depth) {
    pos = skip_blanks(data, pos, end);
    if (pos >= end) return false;
    char c = data[pos];
    if (c == '(') {
        token.kind = kTokString;
        token.bytes = parse_literal_string(data, pos, end);
        return true;
    }
    if (c == '<') {
        if (pos + 1 < end && data[pos + 1] == '<') {
            token.kind = kTokDict;
            return parse_dictionary(data, pos, end, token);
        }
        token.kind = kTokString;
        token.bytes = parse_hex_string(data, pos, end);
        return true;
    }
    if (c == '/') {
        token.kind = kTokName;
        size_t p = pos + 1;
        while (p < end && !is_token_whitespace(data[p]) && !is_delimiter(data[p])) ++p;
        // The slash is left out and the bytes are kept as written, with # escapes undecoded. A
        // lone slash gives an empty name.
        token.name.assign(data + pos + 1, p - pos - 1);
        pos = p;
        return true;
    }
    if (c == '[') {
        token.kind = kTokArray;
        parse_array(data, pos, end, token, depth);
        return true;
    }
    if (c == '+' || c == '-' || c == '.' || is_digit(c)) {
        token.kind = kTokNumber;
        size_t p = pos;
        if (data[p] == '+' || data[p] == '-') ++p;
        while (p < end && (is_digit(data[p]) || data[p] == '.')) ++p;
        // A run such as 1.2.3 is consumed as one token with the value 1.2, but its text stays
        // empty since it is not well formed. In --5 the first minus becomes a number of its own
        // and -5 follows.
        token.number = decimal_value(data + pos, p - pos);
        token.text.clear();
        // A value past the float range is written as 0 instead, as every number the rewriter makes.
        if (is_well_formed_number(data + pos, p - pos) && std::isfinite(static_cast<float>(token.number)))
            token.text.assign(data + pos, p - pos);
        pos = p;
        return true;
    }
    return false;
}

}  // namespace

bool is_token_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_delimiter(char c) {
    switch (c) {
        case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
            return true;
        default:
            return false;
    }
}

// A percent sign starts a comment only between tokens; inside a string it never gets here, since
// strings are consumed whole.
size_t skip_blanks(const char* data, size_t pos, size_t end) {
    while (pos < end) {
        if (is_token_whitespace(data[pos])) {
            ++pos;
        } else if (data[pos] == '%') {
            pos = skip_to_line_end(data, pos, end);
        } else {
            break;
        }
    }
    return pos;
}

bool parse_operand(const char* data, size_t& pos, size_t end, Token& token) {
    return parse_operand_at_depth(data, pos, end, token, 0);
}

size_t next_token(const char* data, size_t pos, size_t end, Token& token) {
    token = Token{};
    pos = skip_blanks(data, pos, end);
    if (pos >= end) return end;
    if (parse_operand(data, pos, end, token)) return pos;
    if (pos >= end) return end;  // unterminated dictionary: kind 6, empty raw
    // No operand starts with ), >, ], { or }. Stepping over one byte keeps the scan moving, and
    // the token keeps its default state.
    if (is_delimiter(data[pos])) return pos + 1;  // stray delimiter, dropped
    size_t p = pos;
    while (p < end && !is_token_whitespace(data[p]) && !is_delimiter(data[p])) ++p;
    // The byte here is neither blank nor delimiter, so the keyword has at least one character and
    // the position advances.
    token.kind = kTokKeyword;
    token.text.assign(data + pos, p - pos);
    return p;
}

// Leaves pos where it is and returns nothing unless a single < stands there; << belongs to a
// dictionary. An unterminated string runs to the end of the data.
std::vector<uint8_t> parse_hex_string(const char* data, size_t& pos, size_t end) {
    std::vector<uint8_t> out;
    if (pos >= end || data[pos] != '<') return out;
    if (pos + 1 >= end) {
        pos = end;
        return out;
    }
    if (data[pos + 1] == '<') return out;
    size_t p = pos + 1;
    int pending = -1;
    while (p < end && data[p] != '>') {
        int v = CorExtract::hex_digit_value(static_cast<unsigned char>(data[p]));
        ++p;
        // Anything that is not a hex digit is ignored, so blanks may split a pair.
        if (v < 0) continue;
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<uint8_t>(pending * 16 + v));
            pending = -1;
        }
    }
    // An odd last digit is the high half of a byte whose low half is zero: <901FA> gives 90 1F A0.
    if (pending >= 0) out.push_back(static_cast<uint8_t>(pending * 16));
    if (p < end) ++p;  // '>'
    pos = p;
    return out;
}

std::vector<uint8_t> parse_literal_string(const char* data, size_t& pos, size_t end) {
    return CorExtract::decode_literal_string_at(reinterpret_cast<const uint8_t*>(data), end, pos);
}

}  // namespace corvane
