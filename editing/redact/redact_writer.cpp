#include "editing/redact/redact_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace corvane {

void format_number(char (&buffer)[kNumberBufferSize], float value) {
    if (!std::isfinite(value)) {
        std::memcpy(buffer, "0", 2);
        return;
    }
    // to_chars with a precision is "%.9f" in the C locale, whatever the process locale says.
    auto [ptr, ec] = std::to_chars(buffer, buffer + kNumberBufferSize - 1, static_cast<double>(value),
                                   std::chars_format::fixed, 9);
    size_t n = ec == std::errc() ? static_cast<size_t>(ptr - buffer) : 0;
    buffer[n] = '\0';
    if (std::memchr(buffer, '.', n)) {
        while (n > 0 && buffer[n - 1] == '0') buffer[--n] = '\0';
        if (n > 0 && buffer[n - 1] == '.') buffer[--n] = '\0';
    }
    if (n == 0 || (n == 1 && buffer[0] == '-')) std::memcpy(buffer, "0", 2);
}

std::string format_number(float value) {
    char buffer[kNumberBufferSize];
    format_number(buffer, value);
    return buffer;
}

void append_hex_string(std::string& out, const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    out.reserve(out.size() + bytes.size() * 2 + 2);
    out.push_back('<');
    for (uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    out.push_back('>');
}

void append_token(std::string& out, const Token& token) {
    switch (token.kind) {
        case kTokNumber:
            out.push_back(' ');
            out += token.text.empty() ? format_number(static_cast<float>(token.number)) : token.text;
            break;
        case kTokString:
            append_hex_string(out, token.bytes);
            break;
        case kTokName:
            out += " /";
            out += token.name;
            break;
        case kTokArray:
            out += " [";
            for (const Token& item : token.items) append_token(out, item);
            out.push_back(']');
            break;
        case kTokDict:
            out.push_back(' ');
            out += token.raw;
            break;
        default:
            break;
    }
}

void append_line(std::string& out, const char* text, size_t length) {
    out.append(text, length);
    out.push_back('\n');
}

void append_segments(std::string& out, const std::vector<TjSegment>& segments) {
    bool first = true;
    for (const TjSegment& segment : segments) {
        if (!first) out.push_back(' ');
        first = false;
        if (segment.is_number) {
            out += segment.text.empty() ? format_number(segment.number) : segment.text;
        } else {
            append_hex_string(out, segment.bytes);
        }
    }
}

void CorRedactWriter::emit_op(const std::string& op) {
    out_.push_back(' ');
    out_ += op;
    out_.push_back('\n');
}

void CorRedactWriter::emit_operand(const Token& token) { append_token(out_, token); }

void CorRedactWriter::emit_number(double value) {
    out_.push_back(' ');
    out_ += format_number(static_cast<float>(value));
}

}  // namespace corvane
