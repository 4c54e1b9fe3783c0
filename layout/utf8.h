// UTF-8 for single code points. Only Unicode scalar values are written: code point 0,
// surrogates (U+D800-DFFF) and values above U+10FFFF produce nothing, so text built from
// placed characters is always valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace CorExtract {

// True for the code points that are written: Unicode scalar values other than 0.
inline bool is_written_code_point(uint32_t cp) { return cp != 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// The code point a line's text holds for cp: U+2028 and U+2029 read as "\n", and 0 stands for
// nothing written.
inline uint32_t text_code_point(uint32_t cp) {
    if (cp == 0x2028 || cp == 0x2029) return '\n';
    return is_written_code_point(cp) ? cp : 0;
}

// The UTF-8 bytes of one code point, or "" when it is no scalar value (or 0).
std::string codepoint_to_utf8(uint32_t cp);

// Writes the bytes append_codepoint_utf8 appends (at most kMaxUtf8Bytes) at p; returns their end.
// Inline for ASCII, which is most of what pages show: text is built one character at a time.
constexpr size_t kMaxUtf8Bytes = 4;
char* put_non_ascii_utf8(char* p, uint32_t cp);  // every code point but 1..127
inline char* put_codepoint_utf8(char* p, uint32_t cp) {
    if (cp - 1u < 0x7Fu) {  // 1..127: itself
        *p = static_cast<char>(cp);
        return p + 1;
    }
    return put_non_ascii_utf8(p, cp);
}

// Appends the UTF-8 bytes of one code point; U+2028 and U+2029 append "\n".
inline void append_codepoint_utf8(std::string& out, uint32_t cp) {
    if (cp - 1u < 0x7Fu) {
        out.push_back(static_cast<char>(cp));
        return;
    }
    char bytes[kMaxUtf8Bytes];
    out.append(bytes, put_non_ascii_utf8(bytes, cp));
}

}  // namespace CorExtract
