/*
 * Turns numbers, names, strings and parsed operands back into content-stream syntax by appending
 * to a caller's string. Floats go through format_number, which works in a fixed buffer;
 * append_token picks the form for each operand kind and recurses into arrays, preferring a
 * number's own spelling to a reformatted one. CorRedactWriter gathers its output in one string,
 * where operands come before the operator that ends their line: emit_number(1), emit_number(0) and
 * emit_op("Td") give " 1 0 Td" and a line feed.
 */
#include "editing/redact/redact_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "document/pdf_lexer.h"
#include "layout/text_state_operators.h"

namespace corvane {

void format_number(char (&buffer)[kNumberBufferSize], float value) {
    if (!std::isfinite(value)) {
        // Two bytes are copied: the digit and its terminator.
        std::memcpy(buffer, "0", 2);
        return;
    }
    // to_chars with a precision is "%.9f" in the C locale, whatever the process locale says.
    auto [ptr, ec] = std::to_chars(buffer, buffer + kNumberBufferSize - 1, static_cast<double>(value),
                                   std::chars_format::fixed, 9);
    // The conversion was given one byte less than the buffer holds, so the terminator below fits.
    // A failed conversion leaves n at 0 and ends as "0".
    size_t n = ec == std::errc() ? static_cast<size_t>(ptr - buffer) : 0;
    buffer[n] = '\0';
    // Zeros are cut only when there is a point, since those of a whole number such as 100 carry
    // value. 12.500000000 becomes 12.5, while 12.000000000 loses its zeros and then the bare
    // point.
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
        // High nibble first: byte 0x4A gives 4A.
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    out.push_back('>');
}

void append_name(std::string& out, std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    out += " /";
    for (char ch : name) {
        // Unsigned, so that bytes from 0x80 up neither compare as negative nor index kHex before
        // its start.
        const auto c = static_cast<unsigned char>(ch);
        // The # is escaped too because it opens an escape itself; the name "A B" comes out as
        // /A#20B.
        if (c < 0x21 || c > 0x7E || c == '#' || CorExtract::is_pdf_delimiter(ch)) {
            out.push_back('#');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
}

std::string_view number_as_written(const CorExtract::ContentToken& token, std::string_view content) {
    // The offset is tested before the subtraction, which therefore cannot wrap. With the default
    // empty content every offset fails here, and append_token falls back to format_number.
    if (token.kind != CorExtract::kTokenNumber || token.number_size == 0 || token.number_at >= content.size() ||
        token.number_size > content.size() - token.number_at)
        return {};
    const std::string_view text = content.substr(token.number_at, token.number_size);
    size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
    bool digit = false, point = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '.') {
            if (point) return {};
            point = true;
        } else {
            digit = true;
        }
    }
    // A value past the float range is written as 0 instead, as every number the rewriter makes.
    if (!digit || !std::isfinite(static_cast<float>(token.number))) return {};
    return text;
}

void append_token(std::string& out, const CorExtract::ContentToken& token, std::string_view content) {
    switch (token.kind) {
        case CorExtract::kTokenNumber: {
            out.push_back(' ');
            const std::string_view written = number_as_written(token, content);
            if (written.empty()) {
                out += format_number(CorExtract::operand_float(token.number));
            } else {
                out += written;
            }
            break;
        }
        case CorExtract::kTokenString:
            append_hex_string(out, token.bytes);
            break;
        case CorExtract::kTokenName:
            append_name(out, token.name);
            break;
        case CorExtract::kTokenArray:
            out += " [";
            // Numbers inside the array hold offsets into the same content, so it is passed down.
            for (const CorExtract::ContentToken& item : token.items) append_token(out, item, content);
            out.push_back(']');
            break;
        case CorExtract::kTokenDict:
            out.push_back(' ');
            out += token.dict_text;
            break;
        default:
            break;
    }
}

void append_line(std::string& out, const char* text, size_t length) {
    out.append(text, length);
    out.push_back('\n');
}

// Array brackets are left to the caller: the byte 0x41, the number -120 and the byte 0x42 give
// <41> -120 <42>.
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

void CorRedactWriter::emit_number(double value) {
    out_.push_back(' ');
    out_ += format_number(CorExtract::operand_float(value));
}

}  // namespace corvane
