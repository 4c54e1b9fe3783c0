// Writing rewritten content: the number format, operand tokens back as PDF syntax, the pieces a
// split text string becomes, and the growing output text of one rewrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editing/redact/content_token.h"

namespace corvane {

// Large enough for "%.9f" of every finite float (39 integer digits, sign, point, nine decimals),
// so no value is ever cut.
constexpr size_t kNumberBufferSize = 64;

// "%.9f" of the value, locale-free, without trailing zeros and without a trailing point; "0" for
// an empty result, a lone '-' or a value that is not finite (PDF has no NaN or infinity).
void format_number(char (&buffer)[kNumberBufferSize], float value);
std::string format_number(float value);

// One piece of a split text string: kept character codes, or a TJ adjustment in thousandths of
// text space.
struct TjSegment {
    bool is_number = false;
    std::vector<uint8_t> bytes;
    float number = 0.0f;
    std::string text;  // a number copied from the input, as written there; empty for a new one
};

// Operand kinds 2 to 6 (kinds 0 and 1 write nothing). Strings are written as hexadecimal strings
// with no space before them; every other operand gets one leading space. A number is written as
// the input wrote it when it was well formed, so that no value changes on the way through.
void append_token(std::string& out, const Token& token);
void append_hex_string(std::string& out, const std::vector<uint8_t>& bytes);
void append_line(std::string& out, const char* text, size_t length);

// Segments separated by single spaces: numbers in the number format, kept bytes as hex strings.
void append_segments(std::string& out, const std::vector<TjSegment>& segments);

class CorRedactWriter {
public:
    void emit_op(const std::string& op);   // " " + op + LF
    void emit_number(double value);        // " " + the number format of the value as float
    void emit_operand(const Token& token);  // append_token
    std::string& text() { return out_; }
    const std::string& text() const { return out_; }

private:
    std::string out_;
};

}  // namespace corvane
