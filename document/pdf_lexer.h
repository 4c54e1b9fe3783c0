// Token-level lexers over NUL-terminated text: integers, numbers, object references and headers,
// cross-reference entry lines, and the character classes the reading layer shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

// SP TAB LF VT FF CR (what isspace accepts in the C locale; NUL is not white space).
inline bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// NUL TAB LF FF CR SP (no VT).
inline bool is_pdf_space(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
// ( ) / < > [ ] : where a name ends for the key routines.
inline bool is_name_terminator(unsigned char c) {
    return c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']';
}
// % ( ) / < > [ ] { }
bool is_pdf_delimiter(char c);
// Value of a hexadecimal digit (either case), -1 for any other byte.
inline int hex_digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Integer at s in a 64-bit accumulator that wraps instead of overflowing; end after the last digit
// or at s when no digit was read.
long cv_strtol(const char* s, char** end, int base);
bool cv_parse_obj_ref(const char* s, int& num, int& gen);
bool cv_parse_obj_header(const char* s, int& num, int& gen);
bool cv_parse_xref_line(const char* s, long& offset, int& gen, char& type);
bool cv_parse_xref_line_3(const char* s, int& first, int& second, char& next, int& consumed);

double parse_pdf_number(const char* s, const char** end);

// The value after the last "startxref" of the input that is followed (after white space) by a
// non-negative integer; earlier occurrences are tried when the last one has none. Never reads past
// the input, which need not end with a NUL.
bool find_startxref_offset(std::string_view input, uint64_t& out);

void skip_ws_and_comments(const char* begin, const char* end, size_t& pos);
std::string trim_copy(const std::string& s);
std::string to_lower_ascii(std::string s);

}  // namespace CorExtract
