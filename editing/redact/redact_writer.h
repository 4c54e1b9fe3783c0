// Writing rewritten content: the number format, operand tokens back as PDF syntax, the pieces a
// split text string becomes, and the growing output text of one rewrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <string_view>

#include "layout/content_operands.h"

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

// The number token as `content` (what it was read from) writes it, when that is a well-formed
// number (sign, digits, at most one point) whose value is finite as a float; empty otherwise.
std::string_view number_as_written(const CorExtract::ContentToken& token, std::string_view content);

// One operand as PDF syntax. Strings are written as hexadecimal strings with no space before
// them; every other operand gets one leading space.
// A number is written as `content` (what the token was read from) wrote it when that is well
// formed, so that no value changes on the way through; in the number format otherwise.
void append_token(std::string& out, const CorExtract::ContentToken& token, std::string_view content = {});
// " /" and the name, every byte that cannot stand in a name as written escaped as #xx.
void append_name(std::string& out, std::string_view name);
void append_hex_string(std::string& out, const std::vector<uint8_t>& bytes);
void append_line(std::string& out, const char* text, size_t length);

// Segments separated by single spaces: numbers in the number format, kept bytes as hex strings.
void append_segments(std::string& out, const std::vector<TjSegment>& segments);

class CorRedactWriter {
public:
    void emit_op(const std::string& op);   // " " + op + LF
    void emit_number(double value);        // " " + the number format of the value as float
    std::string& text() { return out_; }
    const std::string& text() const { return out_; }

private:
    std::string out_;
};

}  // namespace corvane
