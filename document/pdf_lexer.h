// Token-level lexers over NUL-terminated text: integers, numbers, object references and headers,
// cross-reference entry lines, and the character classes the reading layer shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

// SP TAB LF VT FF CR (what isspace accepts in the C locale; NUL is not white space).
inline bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Byte classes of the content and object syntax, one table look-up per byte for the loops that
// scan every byte of a stream.
namespace pdf_char {
enum : uint8_t { kSpace = 1, kDelimiter = 2 };
inline constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> t{};
    for (int c : std::initializer_list<int>{0, '\t', '\n', '\f', '\r', ' '}) t[static_cast<size_t>(c)] = kSpace;
    for (int c : std::initializer_list<int>{'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'})
        t[static_cast<size_t>(c)] = kDelimiter;
    return t;
}();
}  // namespace pdf_char

// NUL TAB LF FF CR SP (no VT).
inline bool is_pdf_space(unsigned char c) { return pdf_char::kClass[c] & pdf_char::kSpace; }
// ( ) / < > [ ] : where a name ends for the key routines.
inline bool is_name_terminator(unsigned char c) {
    return c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']';
}
// % ( ) / < > [ ] { }
inline bool is_pdf_delimiter(char c) { return pdf_char::kClass[static_cast<unsigned char>(c)] & pdf_char::kDelimiter; }
// Where a keyword, name or number of a content stream ends.
inline bool is_pdf_space_or_delimiter(unsigned char c) { return pdf_char::kClass[c] != 0; }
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
// "num gen R" at s, as every reader of references takes it: ASCII blanks before each part, num in
// 1..INT_MAX and gen in 0..INT_MAX with an optional sign, bytes glued to the "R" allowed ("5 0R",
// "5 0 Rd"). The reference ends with the token its "R" starts, glued bytes and all: `end`, when
// given, is set there.
bool cv_parse_obj_ref(const char* s, int& num, int& gen, const char** end = nullptr);
bool cv_parse_obj_header(const char* s, int& num, int& gen);
// Start of the first line in [from, limit) that begins with an object header ("N G obj"), or
// limit. Only lines that start inside the range count: `from` itself only after an end of line.
// An object's body ends there (the object reader), so a writer must not start a body so.
// `num`, when given, receives the header's object number.
size_t next_header_line(std::string_view input, size_t from, size_t limit, int* num = nullptr);
bool cv_parse_xref_line(const char* s, long& offset, int& gen, char& type);

double parse_pdf_number(const char* s, const char** end);
// The same over the bytes [s, limit), which need not end with a NUL.
double parse_pdf_number(const char* s, const char* limit, const char** end);
// A number as content streams write it, at s and before limit: sign, digits, point, digits; no
// white space before it and no exponent. 0 with end at s when no digit or point follows the sign.
double parse_content_number(const char* s, const char* limit, const char** end);

// The value after the last "startxref" of the input that is followed (after white space) by a
// non-negative integer; earlier occurrences are tried when the last one has none. Never reads past
// the input, which need not end with a NUL.
bool find_startxref_offset(std::string_view input, uint64_t& out);

// Bytes before "%PDF-" that the file's own offsets do not count, given its "startxref" value
// `start`: some producers put job data in front of a file written with offsets from its header.
// When no section starts at `start` but one starts that many bytes later, every offset of the
// cross-reference data counts from the header (as readers that accept such a file count them,
// and as an update to it must count them too); 0 otherwise.
uint64_t header_offset_base(std::string_view input, uint64_t start);

void skip_ws_and_comments(const char* begin, const char* end, size_t& pos);
std::string trim_copy(const std::string& s);
std::string to_lower_ascii(std::string s);

}  // namespace CorExtract
