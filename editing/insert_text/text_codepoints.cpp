/*
 * Converts UTF-8 bytes to code points, replaces some typographic characters with ASCII, and
 * converts code points back to UTF-8. The functions share no state and report no errors: input
 * that cannot be converted is left out of the result. The decoder does not check the range of what
 * it reads, so a four-byte sequence can give a value above U+10FFFF, which the encoder then drops.
 */
#include "editing/insert_text/text_codepoints.h"

namespace Corvane {

std::vector<uint32_t> utf8_to_utf32(const std::string& text) {
    std::vector<uint32_t> out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        size_t extra;
        uint32_t cp;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            ++i;  // stray continuation byte or 0xF8..0xFF
            continue;
        }
        // The last byte needed is at i + extra. With E2 82 alone, n is 2 and 0 + 2 >= 2 stops;
        // with E2 82 AC, n is 3 and decoding goes on.
        if (i + extra >= n) break;  // truncated final sequence ends the text
        // Continuation bytes are taken for their low six bits without checking their prefix.
        for (size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        // For E2 82 AC, cp goes from 0x02 to 0x82 to 0x20AC.
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

void normalize_codepoints(std::vector<uint32_t>& codepoints) {
    std::vector<uint32_t> out;
    out.reserve(codepoints.size());
    for (uint32_t cp : codepoints) {
        // Full-width digits lie at a fixed distance from ASCII: 0xFF15 - 0xFEE0 = 0x35, the digit
        // 5.
        if (cp >= 0xFF10 && cp <= 0xFF19) out.push_back(cp - 0xFEE0);
        else if (cp == 0x201C || cp == 0x201D) out.push_back('"');
        else if (cp == 0x2018 || cp == 0x2019) out.push_back('\'');
        else if (cp == 0x2013 || cp == 0x2014) out.push_back('-');
        else if (cp == 0xFF1A) out.push_back(':');
        else if (cp == 0xFF08) out.push_back('(');
        else if (cp == 0xFF09) out.push_back(')');
        else if (cp == 0x2026) out.insert(out.end(), 3, '.');
        else out.push_back(cp);
    }
    // An ellipsis becomes three entries, so indexes into the old sequence may no longer fit the
    // new one.
    codepoints.swap(out);
}

std::string utf32_to_utf8(const std::vector<uint32_t>& codepoints) {
    std::string out;
    // Only a lower guess, since a code point beyond ASCII takes two to four bytes.
    out.reserve(codepoints.size());
    for (uint32_t cp : codepoints) {
        if (cp <= 0x7F) {
            out.push_back(static_cast<char>(cp));
        } else if (cp <= 0x7FF) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp <= 0xFFFF) {
            // The lead byte takes the top four bits and two bytes take six each: 0x20AC becomes E2
            // 82 AC.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace Corvane
