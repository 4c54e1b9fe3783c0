/*
 * Turns a PDF name as written into text that can be shown. pdf_name_text decodes the escapes first
 * because a "#xx" may spell one byte of a multi-byte character, so whether the name is UTF-8 can
 * only be judged on the decoded bytes.
 */
#include "document/pdf_name_text.h"

#include <cstdint>

#include "document/pdf_lexer.h"
#include "document/utf8_text.h"

namespace CorExtract {

namespace {

// Code points of PDFDocEncoding's bytes 0x80 to 0x9F where they differ from Latin-1 (0 where
// that encoding defines none).
constexpr uint16_t kHighControls[32] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0};

// Code points here are bytes or 16-bit table entries, so three bytes suffice: 0x2022 becomes E2 80
// A2.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string decode_name_escapes(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && i + 2 < raw.size()) {
            const int hi = hex_digit_value(static_cast<unsigned char>(raw[i + 1]));
            const int lo = hex_digit_value(static_cast<unsigned char>(raw[i + 2]));
            if (hi >= 0 && lo >= 0) {
                // The decoded byte is not scanned again: "#2341" gives "#41", not "A".
                out += static_cast<char>((hi << 4) | lo);
                i += 2;
                continue;
            }
        }
        out += raw[i];
    }
    return out;
}

std::string name_bytes_as_utf8(std::string_view bytes) {
    // The choice is made for the whole name: one invalid sequence has every byte read singly, even
    // those that form valid characters.
    if (valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        uint32_t cp = c;
        // A zero entry keeps the byte's own value, so 0x9F comes out as U+009F.
        if (c >= 0x80 && c <= 0x9F && kHighControls[c - 0x80] != 0) cp = kHighControls[c - 0x80];
        else if (c == 0xA0) cp = 0x20AC;
        append_utf8(out, cp);
    }
    return out;
}

std::string pdf_name_text(std::string_view raw) { return name_bytes_as_utf8(decode_name_escapes(raw)); }

}  // namespace CorExtract
