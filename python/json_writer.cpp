#include "python/json_writer.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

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

// Formatting a double costs hundreds of instructions, and a page writes few distinct ones many
// times over (the characters of a line share their baseline and box edges; most values of a page
// are repeats): the texts of recent values are kept, by the value's bits, one table per thread.
struct JsonWriter::NumberTexts {
    static constexpr int kSlotBits = 12;
    struct Slot {
        uint64_t bits;
        char text[23];
        uint8_t size;  // 0: empty (a written number is never empty)
    };
    std::array<Slot, size_t{1} << kSlotBits> slots;

    Slot& slot(uint64_t bits) { return slots[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)]; }
};

JsonWriter::NumberTexts& JsonWriter::thread_number_texts() {
    static thread_local NumberTexts texts;  // zero-initialised: every slot empty
    return texts;
}

void JsonWriter::number(double value) {
    separate();
    if (!std::isfinite(value)) {
        out_ += "null";
        return;
    }
    const auto bits = std::bit_cast<uint64_t>(value);
    NumberTexts::Slot& slot = numbers_.slot(bits);
    if (slot.size != 0 && slot.bits == bits) {
        out_.append(slot.text, slot.size);
        return;
    }
    // The library's own formatter, so that every value is written as it always was.
    char digits[64];
    const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    const auto size = static_cast<size_t>(end - digits);
    out_.append(digits, size);
    if (size <= sizeof slot.text) {
        slot.bits = bits;
        std::memcpy(slot.text, digits, size);
        slot.size = static_cast<uint8_t>(size);
    }
}

void JsonWriter::key(std::string_view name) {
    separate();
    // One append for the quoted name and its colon.
    char quoted[32];
    if (name.size() + 3 > sizeof quoted) {
        out_ += '"';
        out_ += name;
        out_ += "\":";
    } else {
        quoted[0] = '"';
        std::memcpy(quoted + 1, name.data(), name.size());
        quoted[name.size() + 1] = '"';
        quoted[name.size() + 2] = ':';
        out_.append(quoted, name.size() + 3);
    }
    first_ = true;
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
