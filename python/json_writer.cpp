#include "python/json_writer.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace CorExtract {

namespace {

// Well-formed UTF-8 as the Unicode standard defines it (no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short): exactly what the library's decoder accepts.
bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    auto in = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        size_t n;
        unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
        if (in(b, 0xC2, 0xDF)) {
            n = 2;
        } else if (in(b, 0xE0, 0xEF)) {
            n = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (in(b, 0xF0, 0xF4)) {
            n = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) < n || !in(p[1], lo, hi)) return false;
        for (size_t i = 2; i < n; ++i)
            if (!in(p[i], 0x80, 0xBF)) return false;
        p += n;
    }
    return true;
}

}  // namespace

void JsonWriter::number(double value) {
    separate();
    if (!std::isfinite(value)) {
        out_ += "null";
        return;
    }
    // The library's own formatter, so that every value is written as it always was.
    char digits[64];
    out_.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, value));
}

void JsonWriter::integer(int64_t value) {
    separate();
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void JsonWriter::string(std::string_view value) {
    separate();
    const size_t start = out_.size();
    out_ += '"';
    bool ascii = true;
    size_t plain = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < value.size(); ++i) {
        const auto b = static_cast<unsigned char>(value[i]);
        if (b >= 0x80) {
            ascii = false;
            continue;
        }
        if (b >= 0x20 && b != '"' && b != '\\') continue;
        out_.append(value.data() + plain, i - plain);
        plain = i + 1;
        out_ += '\\';
        switch (b) {
            case '"': out_ += '"'; break;
            case '\\': out_ += '\\'; break;
            case '\b': out_ += 'b'; break;
            case '\t': out_ += 't'; break;
            case '\n': out_ += 'n'; break;
            case '\f': out_ += 'f'; break;
            case '\r': out_ += 'r'; break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                const char escape[] = {'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
                out_.append(escape, sizeof escape);
            }
        }
    }
    out_.append(value.data() + plain, value.size() - plain);
    out_ += '"';
    if (ascii || is_valid_utf8(value)) return;
    // The library itself refuses it, with the error (and message) the page outputs always gave.
    // Should it accept the string after all, its text is the one written.
    out_.resize(start);
    out_ += nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

}  // namespace CorExtract
