#include "layout/utf8.h"

namespace CorExtract {

namespace {

void append_utf8(std::string& out, uint32_t cp) {
    if (!is_written_code_point(cp)) return;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string codepoint_to_utf8(uint32_t cp) {
    std::string out;
    append_utf8(out, cp);
    return out;
}

void append_non_ascii_utf8(std::string& out, uint32_t cp) {
    append_utf8(out, text_code_point(cp));
}

}  // namespace CorExtract
