// Compact JSON text written straight into one string, with no tree in between: a page with its
// characters is millions of values, and building, writing and freeing a tree of them cost more
// than the page itself. The text is exactly what nlohmann::json's dump(-1) with the strict UTF-8
// handler writes for the same values, which the page outputs have always been: no whitespace,
// numbers by the library's own formatting (shortest round-trip digits, "1.0" for whole values,
// "null" for NaN and infinities), strings kept as UTF-8 with only '"', '\\' and control characters
// escaped, and a string that is not valid UTF-8 refused with the library's type_error 316.
// The caller writes an object's keys in sorted order, the order the library's objects keep.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace CorExtract {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out), numbers_(thread_number_texts()) {}

    void begin_object() {
        separate();
        out_ += '{';
        first_ = true;
    }
    void end_object() {
        out_ += '}';
        first_ = false;
    }
    void begin_array() {
        separate();
        out_ += '[';
        first_ = true;
    }
    void end_array() {
        out_ += ']';
        first_ = false;
    }
    // A member name: plain ASCII that needs no escape (the page outputs' names are).
    void key(std::string_view name);

    void number(double value);
    void integer(int64_t value);
    void string(std::string_view value);

private:
    struct NumberTexts;
    static NumberTexts& thread_number_texts();

    void separate() {
        if (!first_) out_ += ',';
        first_ = false;
    }

    std::string& out_;
    NumberTexts& numbers_;
    bool first_ = true;  // no value written yet in the innermost open object or array
};

}  // namespace CorExtract
