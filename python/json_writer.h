// Compact JSON text written straight into one string, with no tree in between: a page with its
// characters is millions of values, and building, writing and freeing a tree of them cost more
// than the page itself. The text is exactly what nlohmann::json's dump(-1) with the strict UTF-8
// handler writes for the same values, which the page outputs have always been: no whitespace,
// numbers by the library's own formatting (shortest round-trip digits, "1.0" for whole values,
// "null" for NaN and infinities), strings kept as UTF-8 with only '"', '\\' and control characters
// escaped, and a string that is not valid UTF-8 refused with the library's type_error 316.
// The caller writes an object's keys in sorted order, the order the library's objects keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "python/text_piece.h"

namespace CorExtract {

class JsonWriter {
public:
    JsonWriter();
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // The text written so far; the writer starts again empty.
    std::string take();
    // The same in pieces: the writer's own text, and the strings moved in whole between its parts.
    // There is at least one piece.
    std::vector<TextPiece> take_pieces();

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // A member name: a literal of plain ASCII that needs no escape (the page outputs' names are).
    template <size_t N>
    void key(const char (&name)[N]) {
        char* p = room(N + 3);
        if (!first_) *p++ = ',';
        *p++ = '"';
        std::memcpy(p, name, N - 1);
        p += N - 1;
        *p++ = '"';
        *p++ = ':';
        advance(p);
        first_ = true;
    }

    void number(double value);
    void integer(int64_t value);
    void string(std::string_view value);
    // As string(value). A long value of plain ASCII that needs no escape is moved in as a piece of
    // its own instead of being copied.
    void moved_string(std::string&& value);

private:
    struct NumberTexts;
    static NumberTexts& thread_number_texts();

    // Where the next n bytes (at most) are written; advance() then marks how many were.
    char* room(size_t n) {
        if (capacity_ - used_ < n) grow(n);
        return text_ + used_;
    }
    void advance(const char* end) { used_ = static_cast<size_t>(end - text_); }
    void grow(size_t n);
    // Room for n bytes after the separator the next value needs, which is written.
    char* separated(size_t n) {
        char* p = room(n + 1);
        if (!first_) *p++ = ',';
        first_ = false;
        return p;
    }
    void open(char bracket) {
        char* p = separated(1);
        *p++ = bracket;
        advance(p);
        first_ = true;
    }
    void close(char bracket) {
        char* p = room(1);
        *p++ = bracket;
        advance(p);
        first_ = false;
    }

    // The text since the last piece is the first used_ bytes of text_ (malloc'd); the rest is
    // room to write in, left uninitialised, so that growing costs no more than realloc.
    std::vector<TextPiece> pieces_;
    char* text_ = nullptr;
    size_t capacity_ = 0;
    size_t used_ = 0;
    NumberTexts& numbers_;
    bool first_ = true;  // no value written yet in the innermost open object or array
};

}  // namespace CorExtract
