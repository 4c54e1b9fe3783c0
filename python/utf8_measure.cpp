#include "python/utf8_measure.h"

#include <algorithm>
#include <cstring>

namespace CorExtract {

namespace {

// Bytes of ASCII at the start of `text`, eight at a time where it can.
size_t ascii_prefix(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < n && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

// The code point of the multi-byte sequence at text[i] (a lead byte of at least 0x80) and its
// length, or length 0 when the sequence is not valid UTF-8.
inline uint32_t decode_sequence(std::string_view text, size_t i, size_t& length) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    length = 0;
    size_t need;
    uint32_t cp, min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i <= need) return 0;
    for (size_t k = 1; k <= need; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    length = need + 1;
    return cp;
}

template <class Unit>
size_t decode_into(std::string_view text, Unit* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t written = 0;
    size_t i = 0;
    while (i < n) {
        // ASCII widened eight bytes at a time, checked and written in the same pass: text with
        // a curly quote in every line goes into a str of two-byte characters, and a first pass
        // to find each run cost as much again.
        for (; i + 8 <= n; i += 8, written += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if (word & 0x8080808080808080ull) break;
            Unit units[8];
            for (size_t k = 0; k < 8; ++k) units[k] = bytes[i + k];
            std::memcpy(out + written, units, sizeof units);
        }
        for (; i < n && bytes[i] < 0x80; ++i) out[written++] = bytes[i];
        if (i >= n) break;
        size_t length;
        out[written++] = static_cast<Unit>(decode_sequence(text, i, length));
        i += length ? length : 1;  // the caller measured the text valid; never loop forever
    }
    return written;
}

}  // namespace

Utf8Measure measure_utf8(std::string_view text) {
    Utf8Measure m;
    size_t i = 0;
    while (i < text.size()) {
        const size_t run = ascii_prefix(text.substr(i));
        if (run) {
            m.code_points += run;
            m.max_code_point = std::max<uint32_t>(m.max_code_point, 0x7F);  // a bound suffices for ASCII
            i += run;
            continue;
        }
        size_t length;
        const uint32_t cp = decode_sequence(text, i, length);
        if (length == 0) return Utf8Measure{0, 0, false};
        m.code_points += 1;
        m.max_code_point = std::max(m.max_code_point, cp);
        i += length;
    }
    return m;
}

size_t decode_utf8(std::string_view text, uint8_t* out) {
    // ASCII runs go whole: in the common text they are nearly all of it.
    size_t written = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t run = ascii_prefix(text.substr(i));
        std::memcpy(out + written, text.data() + i, run);
        written += run;
        i += run;
        if (i >= text.size()) break;
        size_t length;
        out[written++] = static_cast<uint8_t>(decode_sequence(text, i, length));
        i += length ? length : 1;
    }
    return written;
}

size_t decode_utf8(std::string_view text, uint16_t* out) { return decode_into(text, out); }
size_t decode_utf8(std::string_view text, uint32_t* out) { return decode_into(text, out); }

}  // namespace CorExtract
