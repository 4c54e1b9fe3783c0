#include "document/inline_image_extent.h"

#include <cstdint>
#include <limits>

#include "document/dict_text.h"
#include "document/pdf_lexer.h"

namespace CorExtract {

namespace {

bool is_space(char c) { return is_pdf_space(static_cast<unsigned char>(c)); }
bool is_space_or_delimiter(char c) { return is_pdf_space_or_delimiter(static_cast<unsigned char>(c)); }

bool is_regular(char c) { return !is_space_or_delimiter(c); }

// "ID" as a keyword of its own, not part of a longer token.
bool standalone_id(std::string_view c, size_t i) {
    if (i + 1 >= c.size() || c[i] != 'I' || c[i + 1] != 'D') return false;
    const bool before = i == 0 || is_space_or_delimiter(c[i - 1]);
    const bool after = i + 2 >= c.size() || is_space_or_delimiter(c[i + 2]);
    return before && after;
}

// End of the token at p, which is neither white space nor a comment. Every token is read flat
// (an array's brackets are tokens of their own) so that one pass over the dictionary stays linear
// however its brackets are nested or left open; an unclosed string runs to the end.
size_t token_end(std::string_view c, size_t p) {
    const size_t n = c.size();
    const char b = c[p];
    // Strings end at their closing parenthesis (nested ones balanced) or hexadecimal ">".
    if (b == '(' || (b == '<' && !(p + 1 < n && c[p + 1] == '<'))) {
        const size_t e = skip_string_or_comment(c, p);
        return e == std::string_view::npos ? n : e;
    }
    if ((b == '<' || b == '>') && p + 1 < n && c[p + 1] == b) return p + 2;
    if (b == '/') {
        ++p;
        while (p < n && is_regular(c[p])) ++p;
        return p;
    }
    if (!is_regular(b)) return p + 1;
    while (p < n && is_regular(c[p])) ++p;
    return p;
}

// A non-negative integer written plainly; -1 for anything else (a real, a sign, an operator).
int64_t plain_integer(std::string_view t) {
    if (t.empty() || t.size() > 10) return -1;
    int64_t v = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return -1;
        v = v * 10 + (ch - '0');
    }
    return v;
}

// Colour components of an inline image's colour space as written in its dictionary: a device
// space or an indexed one (given by its first array element). 0 when it is named in the
// resources or is any other family, whose size this reading does not know.
int components_of(std::string_view name) {
    if (name == "/DeviceGray" || name == "/G") return 1;
    if (name == "/DeviceRGB" || name == "/RGB") return 3;
    if (name == "/DeviceCMYK" || name == "/CMYK") return 4;
    if (name == "/Indexed" || name == "/I") return 1;
    return 0;
}

// What of the image's dictionary fixes its size when unfiltered.
struct ImageKeys {
    int64_t width = -1;
    int64_t height = -1;
    int64_t bits = -1;
    int components = 0;
    bool mask = false;
    bool filtered = false;
    bool malformed = false;  // a key that is no name, or a value given by reference
};

void take_value(ImageKeys& keys, std::string_view key, std::string_view value, std::string_view first_inner) {
    if (key == "/W" || key == "/Width") {
        keys.width = plain_integer(value);
    } else if (key == "/H" || key == "/Height") {
        keys.height = plain_integer(value);
    } else if (key == "/BPC" || key == "/BitsPerComponent") {
        keys.bits = plain_integer(value);
    } else if (key == "/CS" || key == "/ColorSpace") {
        keys.components = components_of(value == "[" ? first_inner : value);
    } else if (key == "/F" || key == "/Filter") {
        keys.filtered = true;
    } else if (key == "/IM" || key == "/ImageMask") {
        keys.mask = value == "true";
    }
}

// Bytes of unfiltered data the keys call for; 0 when they do not fix it or it would not fit in
// the `room` bytes left in the content.
uint64_t sized_length(const ImageKeys& keys, uint64_t room) {
    if (keys.filtered || keys.malformed) return 0;
    int64_t bits = keys.bits;
    int64_t components = keys.components;
    if (keys.mask) {
        bits = 1;
        components = 1;
    }
    if (keys.width <= 0 || keys.height <= 0 || components <= 0) return 0;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return 0;
    // Width below 10^10, components at most 4 and 16 bits: the row's bit count fits easily.
    const uint64_t row = (static_cast<uint64_t>(keys.width) * static_cast<uint64_t>(components) *
                              static_cast<uint64_t>(bits) + 7) / 8;
    const uint64_t rows = static_cast<uint64_t>(keys.height);
    if (row == 0 || row > room || rows > room / row) return 0;
    return row * rows;
}

// An "EI" at p that ends the image: followed by white space, a delimiter or the end.
bool ei_at(std::string_view c, size_t p) {
    return p + 1 < c.size() && c[p] == 'E' && c[p + 1] == 'I' && (p + 2 >= c.size() || is_space_or_delimiter(c[p + 2]));
}

// The "EI" after `length` bytes of data from `start` and optional white space; npos when none
// stands there.
size_t sized_ei(std::string_view c, size_t start, uint64_t length) {
    if (length > c.size() - start) return std::string_view::npos;
    size_t p = start + static_cast<size_t>(length);
    while (p < c.size() && is_space(c[p])) ++p;
    return ei_at(c, p) ? p : std::string_view::npos;
}

// Without a known size the data cannot be told from operators for sure. An "EI" ends it when it
// stands between white space before and white space or a delimiter after, and the next non-blank
// byte is printable, as an operator or operand after an image is; binary data rarely holds all
// three. An "EI" followed only by white space up to the end ends it as well.
size_t searched_ei(std::string_view c, size_t from) {
    const size_t n = c.size();
    for (size_t k = c.find("EI", from); k != std::string_view::npos; k = c.find("EI", k + 1)) {
        size_t a = k + 2;
        while (a < n && is_space(c[a])) ++a;
        if (a >= n) return k;
        const bool alone = is_space_or_delimiter(c[k + 2]);
        const unsigned char next = static_cast<unsigned char>(c[a]);
        if (k > 0 && is_space(c[k - 1]) && alone && next >= 0x21 && next <= 0x7E) return k;
    }
    return std::string_view::npos;
}

}  // namespace

size_t inline_image_token_end(std::string_view content, size_t p) { return token_end(content, p); }

InlineImageExtent find_inline_image_extent(std::string_view c, size_t after_bi) {
    const size_t n = c.size();
    InlineImageExtent x;
    x.dict_start = x.dict_end = x.data_start = x.data_end = x.end = n;
    if (after_bi > n) return x;
    x.dict_start = after_bi;

    ImageKeys keys;
    std::string_view key;          // the key awaiting its value, at the dictionary's top level
    std::string_view first_inner;  // the first token inside the value's array
    std::string_view open_value;   // "[" or "<<" while a compound value is read
    int depth = 0;
    size_t p = after_bi;
    while (true) {
        skip_ws_and_comments(c.data(), c.data() + c.size(), p);
        if (p >= n) return x;
        if (standalone_id(c, p)) break;
        const size_t e = token_end(c, p);
        const std::string_view t = c.substr(p, e - p);
        p = e;
        const bool opens = t == "[" || t == "<<";
        const bool closes = t == "]" || t == ">>";
        if (depth > 0) {
            if (first_inner.empty() && depth == 1 && !opens && !closes) first_inner = t;
            if (opens) ++depth;
            if (closes && --depth == 0) {
                if (!key.empty()) take_value(keys, key, open_value, first_inner);
                key = {};
            }
            continue;
        }
        if (key.empty()) {
            if (t.size() > 1 && t[0] == '/') {
                key = t;
            } else {
                keys.malformed = true;
            }
            continue;
        }
        if (opens) {
            depth = 1;
            open_value = t;
            first_inner = {};
            continue;
        }
        if (closes) keys.malformed = true;
        take_value(keys, key, t, {});
        key = {};
    }
    if (!key.empty() || depth > 0) keys.malformed = true;
    x.dict_end = p;
    p += 2;
    const size_t after_id = p;
    if (p < n) {
        if (c[p] == '\r') {
            ++p;
            if (p < n && c[p] == '\n') ++p;
        } else if (is_space(c[p])) {
            ++p;
        }
    }
    x.data_start = p;

    size_t ei = std::string_view::npos;
    if (const uint64_t length = sized_length(keys, n - p); length > 0) {
        ei = sized_ei(c, p, length);
        // "ID" CR LF: the LF may be the first byte of data rather than part of the line end.
        if (ei == std::string_view::npos && p == after_id + 2) ei = sized_ei(c, after_id + 1, length);
        x.sized = ei != std::string_view::npos;
    }
    if (ei == std::string_view::npos) ei = searched_ei(c, p);
    if (ei == std::string_view::npos) return x;
    x.data_end = ei;
    x.end = ei + 2;
    x.closed = true;
    return x;
}

}  // namespace CorExtract
