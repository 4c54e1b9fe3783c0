#include "python/json_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>

#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "python/utf8_measure.h"

namespace CorExtract {

namespace {

bool needs_escape(unsigned char b) { return b < 0x20 || b == '"' || b == '\\'; }

struct Scan {
    size_t escapes = 0;  // bytes that needs_escape() names
    bool ascii = true;   // no byte past 0x7F
};

// The escapes a string needs and whether it is plain ASCII; an image's data URI is megabytes of
// bytes that need neither, looked at sixteen at a time.
Scan scan(std::string_view value) {
    Scan out;
    size_t i = 0;
    unsigned high = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
    int past_ascii = 0;
    for (; i + 16 <= value.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value.data() + i));
        const __m128i named = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, control), v),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        out.escapes += static_cast<size_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(named))));
        past_ascii |= _mm_movemask_epi8(v);
    }
    if (past_ascii) high = 0x80;
#endif
    for (; i < value.size(); ++i) {
        const auto b = static_cast<unsigned char>(value[i]);
        out.escapes += needs_escape(b);
        high |= b;
    }
    out.ascii = high < 0x80;
    return out;
}

// The escape of a byte needs_escape() names, written at p; returns its end.
char* put_escape(char* p, unsigned char b) {
    *p++ = '\\';
    switch (b) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\t': *p++ = 't'; break;
        case '\n': *p++ = 'n'; break;
        case '\f': *p++ = 'f'; break;
        case '\r': *p++ = 'r'; break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = kHex[b >> 4];
            *p++ = kHex[b & 0xF];
        }
    }
    return p;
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

JsonWriter::JsonWriter() : numbers_(thread_number_texts()) {}

JsonWriter::~JsonWriter() { std::free(text_); }

std::string JsonWriter::take() {
    if (pieces_.empty()) {
        std::string text(text_, used_);
        used_ = 0;
        first_ = true;
        return text;
    }
    std::vector<TextPiece> pieces = take_pieces();
    size_t size = 0;
    for (const TextPiece& p : pieces) size += p.text.size();
    std::string text;
    text.reserve(size);
    for (const TextPiece& p : pieces) text += p.text;
    return text;
}

std::vector<TextPiece> JsonWriter::take_pieces() {
    pieces_.push_back({std::string(text_, used_), false});
    used_ = 0;
    first_ = true;
    std::vector<TextPiece> pieces = std::move(pieces_);
    pieces_.clear();
    return pieces;
}

void JsonWriter::grow(size_t n) {
    const size_t capacity = std::max({capacity_ * 2, used_ + n, size_t{1} << 16});
    void* grown = std::realloc(text_, capacity);
    if (!grown) throw std::bad_alloc();
    text_ = static_cast<char*>(grown);
    capacity_ = capacity;
}

void JsonWriter::number(double value) {
    constexpr size_t kMaxText = 64;  // the library formats into a buffer of this size
    char* p = separated(kMaxText);
    if (!std::isfinite(value)) {
        std::memcpy(p, "null", 4);
        advance(p + 4);
        return;
    }
    const auto bits = std::bit_cast<uint64_t>(value);
    NumberTexts::Slot& slot = numbers_.slot(bits);
    if (slot.size != 0 && slot.bits == bits) {
        std::memcpy(p, slot.text, sizeof slot.text);  // whole: a copy of fixed size is cheapest
        advance(p + slot.size);
        return;
    }
    // The library's own formatter, so that every value is written as it always was.
    char* end = nlohmann::detail::to_chars(p, p + kMaxText, value);
    const auto size = static_cast<size_t>(end - p);
    if (size <= sizeof slot.text) {
        slot.bits = bits;
        std::memcpy(slot.text, p, size);
        slot.size = static_cast<uint8_t>(size);
    }
    advance(end);
}

void JsonWriter::integer(int64_t value) {
    char* p = separated(20);  // "-9223372036854775808"
    advance(std::to_chars(p, p + 20, value).ptr);
}

void JsonWriter::moved_string(std::string&& value) {
    // Below this, copying costs less than a piece of its own.
    constexpr size_t kMovedBytes = size_t{1} << 16;
    if (value.size() < kMovedBytes) return string(std::string_view(value));
    const Scan s = scan(value);
    if (s.escapes != 0 || !s.ascii) return string(std::string_view(value));
    char* p = separated(1);
    *p++ = '"';
    advance(p);
    pieces_.push_back({std::string(text_, used_), false});
    pieces_.push_back({std::move(value), true});
    used_ = 0;
    p = room(1);
    *p++ = '"';
    advance(p);
}

void JsonWriter::string(std::string_view value) {
    const auto [escapes, ascii] = scan(value);
    char* p = separated(value.size() + 5 * escapes + 2);
    const size_t start = static_cast<size_t>(p - text_);  // after the separator
    *p++ = '"';
    if (escapes == 0) {
        std::memcpy(p, value.data(), value.size());
        p += value.size();
    } else {
        for (char c : value) {
            const auto b = static_cast<unsigned char>(c);
            if (needs_escape(b))
                p = put_escape(p, b);
            else
                *p++ = c;
        }
    }
    *p++ = '"';
    advance(p);
    if (ascii || measure_utf8(value).valid) return;
    // The library itself refuses it, with the error (and message) the page outputs always gave.
    // Should it accept the string after all, its text is the one written.
    used_ = start;
    const std::string text =
        nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    p = room(text.size());
    std::memcpy(p, text.data(), text.size());
    advance(p + text.size());
}

}  // namespace CorExtract
