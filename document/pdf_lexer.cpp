#include "document/pdf_lexer.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace CorExtract {

long cv_strtol(const char* s, char** end, int base) {
    const char* p = s;
    if (*p == '\0') {
        if (end) *end = const_cast<char*>(s);
        return 0;
    }
    while (*p && is_ascii_space(static_cast<unsigned char>(*p))) ++p;
    bool neg = false;
    if (*p == '-' || *p == '+') {
        neg = (*p == '-');
        ++p;
    }
    if (*p < '0' || *p > '9') {
        if (end) *end = const_cast<char*>(s);
        return 0;
    }
    // Unsigned accumulation wraps where a signed one would overflow; the low bits stay those of
    // value * base + digit.
    unsigned long long v = 0;
    const unsigned long long b = static_cast<unsigned long long>(base);
    while (*p >= '0' && *p <= '9') {
        v = v * b + static_cast<unsigned long long>(*p - '0');
        ++p;
    }
    if (neg) v = 0ULL - v;
    if (end) *end = const_cast<char*>(p);
    return static_cast<long>(v);
}

namespace {

// Two integers then, after white space, a non-NUL byte. Returns the position of that byte.
bool two_ints_then(const char* s, long& a, long& b, const char*& next) {
    char* e1 = nullptr;
    a = cv_strtol(s, &e1, 10);
    if (e1 == s) return false;
    char* e2 = nullptr;
    b = cv_strtol(e1, &e2, 10);
    if (e2 == e1) return false;
    const char* p = e2;
    while (*p && is_ascii_space(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return false;
    next = p;
    return true;
}

// A non-negative integer at p after ASCII blanks, with an optional sign ("-0" is zero); false
// unless it is at most INT_MAX. p is left after its last digit.
bool read_reference_integer(const char*& p, int& out) {
    while (*p && is_ascii_space(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v <= INT_MAX) v = v * 10 + (*p - '0');
    if (v > INT_MAX || (negative && v != 0)) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

bool cv_parse_obj_ref(const char* s, int& num, int& gen, const char** end) {
    const char* p = s;
    int a = 0, b = 0;
    if (!read_reference_integer(p, a) || a == 0 || !read_reference_integer(p, b)) return false;
    while (*p && is_ascii_space(static_cast<unsigned char>(*p))) ++p;
    if (*p != 'R') return false;
    num = a;
    gen = b;
    if (end) {
        ++p;
        while (*p && !is_pdf_space_or_delimiter(static_cast<unsigned char>(*p)) && *p != '\v') ++p;
        *end = p;
    }
    return true;
}

bool cv_parse_obj_header(const char* s, int& num, int& gen) {
    long a, b;
    const char* p;
    if (!two_ints_then(s, a, b, p)) return false;
    if (a <= 0 || b < 0 || std::strncmp(p, "obj", 3) != 0) return false;
    num = static_cast<int>(a);
    gen = static_cast<int>(b);
    return true;
}

bool cv_parse_xref_line(const char* s, long& offset, int& gen, char& type) {
    long a, b;
    const char* p;
    if (!two_ints_then(s, a, b, p)) return false;
    if (a < 0 || b < 0 || (*p != 'f' && *p != 'n')) return false;
    offset = a;
    gen = static_cast<int>(b);
    type = *p;
    return true;
}

namespace {

// The number at s; `at` gives the byte at a position, NUL at the end of the input, so that the
// same reading serves NUL-terminated text and a bounded range.
// Sign, integer digits, then a point and fraction digits, from p; false (p unchanged) when not
// even a point follows the sign.
template <class At>
bool read_mantissa(const char*& p, double& value, At at) {
    const char* q = p;
    double sign = 1.0;
    if (at(q) == '-' || at(q) == '+') {
        if (at(q) == '-') sign = -1.0;
        ++q;
    }
    const char* start = q;
    double ip = 0.0;
    while (at(q) >= '0' && at(q) <= '9') ip = ip * 10.0 + (at(q++) - '0');
    double frac = 0.0;
    if (at(q) == '.') {
        ++q;
        double scale = 1.0;
        while (at(q) >= '0' && at(q) <= '9') {
            frac = frac * 10.0 + (at(q++) - '0');
            scale *= 10.0;
        }
        frac /= scale;
    }
    if (q == start) return false;
    value = (ip + frac) * sign;
    p = q;
    return true;
}

template <class At>
double read_pdf_number(const char* s, const char** end, At at) {
    const char* p = s;
    while (at(p) && is_ascii_space(static_cast<unsigned char>(at(p)))) ++p;
    double result = 0.0;
    if (!read_mantissa(p, result, at)) {
        if (end) *end = s;
        return 0.0;
    }
    if (at(p) == 'e' || at(p) == 'E') {
        const char* q = p + 1;
        bool neg = false;
        if (at(q) == '-' || at(q) == '+') {
            neg = (at(q) == '-');
            ++q;
        }
        if (at(q) >= '0' && at(q) <= '9') {
            // Wrapping accumulation, read as int like the rest of the lexers: an exponent that
            // overflows to a non-positive value scales by 1.
            unsigned int n = 0;
            while (at(q) >= '0' && at(q) <= '9') n = n * 10u + static_cast<unsigned int>(at(q++) - '0');
            int exp = static_cast<int>(n);
            if (exp > 0) {
                double factor = 1.0, base = 10.0;
                unsigned int e = static_cast<unsigned int>(exp);
                while (e) {
                    if (e & 1u) factor *= base;
                    base *= base;
                    e >>= 1;
                }
                result = neg ? result / factor : result * factor;
            }
            p = q;
        }
    }
    if (end) *end = p;
    return result;
}

}  // namespace

double parse_pdf_number(const char* s, const char** end) {
    return read_pdf_number(s, end, [](const char* p) { return *p; });
}

double parse_pdf_number(const char* s, const char* limit, const char** end) {
    return read_pdf_number(s, end, [limit](const char* p) { return p < limit ? *p : '\0'; });
}

double parse_content_number(const char* s, const char* limit, const char** end) {
    const char* p = s;
    double value = 0.0;
    if (!read_mantissa(p, value, [limit](const char* q) { return q < limit ? *q : '\0'; })) value = 0.0;
    if (end) *end = p;
    return value;
}

bool find_startxref_offset(std::string_view input, uint64_t& out) {
    size_t pos = input.rfind("startxref");
    while (pos != std::string_view::npos) {
        size_t p = pos + 9;
        while (p < input.size() && is_ascii_space(static_cast<unsigned char>(input[p]))) ++p;
        // A NUL-terminated copy of exactly the sign and digits: the lexer stops at NUL only.
        size_t e = p;
        if (e < input.size() && (input[e] == '+' || input[e] == '-')) ++e;
        while (e < input.size() && input[e] >= '0' && input[e] <= '9') ++e;
        std::string number(input.substr(p, e - p));
        char* end = nullptr;
        long v = cv_strtol(number.c_str(), &end, 10);
        if (end != number.c_str() && v >= 0) {
            out = static_cast<uint64_t>(v);
            return true;
        }
        if (pos == 0) break;
        pos = input.rfind("startxref", pos - 1);
    }
    return false;
}

namespace {

// A cross-reference section starts at off (after white space): a classic table or the header
// of a cross-reference stream object.
bool section_starts_at(std::string_view input, uint64_t off) {
    if (off >= input.size()) return false;
    size_t p = static_cast<size_t>(off);
    while (p < input.size() && is_ascii_space(static_cast<unsigned char>(input[p]))) ++p;
    if (input.substr(p, 4) == "xref") return true;
    std::string head(input.substr(p, 40));
    int num = 0, gen = 0;
    return cv_parse_obj_header(head.c_str(), num, gen);
}

}  // namespace

uint64_t header_offset_base(std::string_view input, uint64_t start) {
    size_t header = input.substr(0, 1024).find("%PDF-");
    if (header == std::string_view::npos || header == 0) return 0;
    if (section_starts_at(input, start) || !section_starts_at(input, start + header)) return 0;
    return header;
}

void skip_ws_and_comments(const char* begin, const char* end, size_t& pos) {
    const size_t n = static_cast<size_t>(end - begin);
    while (pos < n) {
        unsigned char c = static_cast<unsigned char>(begin[pos]);
        if (is_pdf_space(c)) {
            ++pos;
        } else if (c == '%') {
            while (pos < n && begin[pos] != '\r' && begin[pos] != '\n') ++pos;
        } else {
            return;
        }
    }
}

std::string trim_copy(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && is_ascii_space(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && is_ascii_space(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string to_lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

size_t next_header_line(std::string_view input, size_t from, size_t limit, int* num_out) {
    for (size_t p = input.find("obj", from); p != std::string_view::npos && p < limit; p = input.find("obj", p + 1)) {
        if (p == 0 || !is_pdf_space(static_cast<unsigned char>(input[p - 1]))) continue;
        size_t line = p;
        while (line > from && input[line - 1] != '\n' && input[line - 1] != '\r') --line;
        if (line == from && (from == 0 || (input[from - 1] != '\n' && input[from - 1] != '\r'))) continue;
        std::string head(input.substr(line, p + 3 - line));
        int num = 0, gen = 0;
        if (cv_parse_obj_header(head.c_str(), num, gen)) {
            if (num_out) *num_out = num;
            return line;
        }
    }
    return limit;
}

}  // namespace CorExtract
