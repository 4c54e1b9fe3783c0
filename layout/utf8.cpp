/*
 * Encodes a code point by its range into one to four bytes and returns the end of what was
 * written.
 */
#include "layout/utf8.h"

namespace CorExtract {

namespace {

// U+20AC becomes E2 82 AC. The caller provides room for four bytes; a refused code point returns p
// unchanged, which callers see as an empty range.
char* put_utf8(char* p, uint32_t cp) {
    if (!is_written_code_point(cp)) return p;
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return p;
}

}  // namespace

std::string codepoint_to_utf8(uint32_t cp) {
    char bytes[kMaxUtf8Bytes];
    return std::string(bytes, put_utf8(bytes, cp));
}

// Line separators are mapped first, so U+2028 is written as the single byte of "\n".
char* put_non_ascii_utf8(char* p, uint32_t cp) { return put_utf8(p, text_code_point(cp)); }

}  // namespace CorExtract
