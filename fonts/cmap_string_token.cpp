/*
 * Turns the string tokens of a CMap into bytes, and those bytes into source codes or code points.
 * Two body decoders, one for hex and one for literal strings, do the byte work once a token's
 * delimiters are checked. Source codes and destinations both go through decode_cmap_string_token,
 * so its length limit holds for them too.
 */
#include "fonts/cmap_string_token.h"

#include "document/pdf_lexer.h"
#include "fonts/cmap_tokenizer.h"

namespace CorExtract {

namespace {


// Skips white space between digits and pairs the rest, so "<04 1>" gives 04 10. A character that
// is not a hex digit undoes everything this call appended, and a body without digits fails.
bool decode_hex_body(std::string_view token, std::vector<uint8_t>& out) {
    const size_t before = out.size();
    int pending = -1;
    for (size_t i = 1; i + 1 < token.size(); ++i) {
        char c = token[i];
        if (is_ascii_space(static_cast<unsigned char>(c))) continue;
        int d = hex_digit_value(c);
        if (d < 0) {
            out.resize(before);
            return false;
        }
        if (pending < 0) {
            pending = d;
        } else {
            out.push_back(static_cast<uint8_t>(pending << 4 | d));
            pending = -1;
        }
    }
    if (pending >= 0) out.push_back(static_cast<uint8_t>(pending << 4));  // odd count: trailing 0
    if (out.size() == before) return false;
    return !out.empty();
}

// The token must hold both parentheses, since the first and last characters are skipped unread. A
// backslash directly before the closing one has nothing to escape and is kept as a byte.
void decode_literal_body(std::string_view token, std::vector<uint8_t>& out) {
    const size_t last = token.size() - 1;  // the closing ')'
    size_t i = 1;
    while (i < last) {
        char c = token[i];
        if (c != '\\' || i + 1 >= last) {
            out.push_back(static_cast<uint8_t>(c));
            ++i;
            continue;
        }
        char e = token[i + 1];
        i += 2;
        switch (e) {
            case 'n': out.push_back(0x0A); break;
            case 'r': out.push_back(0x0D); break;
            case 't': out.push_back(0x09); break;
            case 'b': out.push_back(0x08); break;
            case 'f': out.push_back(0x0C); break;
            default:
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    // Takes at most two more octal digits: \101 gives 65, and \0053 gives 5
                    // followed by the character 3. Three digits can exceed a byte, so \400 is cut
                    // to 0 below.
                    for (int k = 0; k < 2 && i < last && token[i] >= '0' && token[i] <= '7'; ++k, ++i)
                        v = v * 8 + (token[i] - '0');
                    out.push_back(static_cast<uint8_t>(v & 0xFF));
                } else {
                    out.push_back(static_cast<uint8_t>(e));
                }
        }
    }
}

}  // namespace

bool decode_cmap_hex_token(std::string_view token, std::vector<uint8_t>& out) {
    if (token.size() < 2 || token.front() != '<' || token.back() != '>') return false;
    return decode_hex_body(token, out);
}

bool decode_cmap_string_token(std::string_view token, std::vector<uint8_t>& out) {
    if (token.size() < 2 || token.size() > kMaxCMapStringTokenChars) return false;
    if (token.front() == '<' && token.back() == '>') return decode_hex_body(token, out);
    if (token.front() == '(' && token.back() == ')') {
        decode_literal_body(token, out);
        return !out.empty();
    }
    return false;
}

bool parse_cmap_source_code(std::string_view token, int& code) {
    if (token.size() < 2 || token.front() != '<' || token.back() != '>') return false;
    std::vector<uint8_t> bytes;
    if (!decode_cmap_string_token(token, bytes)) return false;
    uint32_t v = 0;
    for (uint8_t b : bytes) {
        // Tested before each shift so that the result stays within 31 bits. <007FFFFFFF> passes,
        // while <80000000> fails at its last byte, when v is already 0x800000.
        if (v > (0x7FFFFFFFu >> 8)) return false;
        v = v << 8 | b;
    }
    code = static_cast<int>(v);
    return true;
}

bool parse_cmap_destination(std::string_view token, std::vector<int>& out) {
    std::vector<uint8_t> bytes;
    if (!decode_cmap_string_token(token, bytes) || bytes.empty()) return false;
    // A single byte is the code point itself, not half of a UTF-16 unit.
    if (bytes.size() == 1) {
        out.push_back(bytes[0]);
        return true;
    }
    // An odd number of bytes gets a zero in front, so 12 34 50 reads as the units 0012 and 3450.
    if (bytes.size() % 2 == 1) bytes.insert(bytes.begin(), 0);
    const size_t before = out.size();
    // A zero unit is accepted only as the whole string: <0000> gives code point 0, but <00410000>
    // fails.
    const bool single_unit = bytes.size() == 2;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned unit = static_cast<unsigned>(bytes[i]) << 8 | bytes[i + 1];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return false;
            unsigned low = static_cast<unsigned>(bytes[i + 2]) << 8 | bytes[i + 3];
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, plus 0x10000 = 0x1F600. The extra step
            // below passes the low half, which would otherwise be met alone and fail.
            out.push_back(static_cast<int>(0x10000 + ((unit - 0xD800) << 10 | (low - 0xDC00))));
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        } else if (unit == 0 && !single_unit) {
            return false;
        } else {
            out.push_back(static_cast<int>(unit));
        }
    }
    return out.size() > before;
}

}  // namespace CorExtract
