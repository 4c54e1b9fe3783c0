#include "layout/content_operands.h"

#include <string>

#include "document/dict_text.h"
#include "document/pdf_lexer.h"

namespace CorExtract {

namespace {

bool is_space_or_delimiter(uint8_t c) { return is_pdf_space(c) || is_pdf_delimiter(static_cast<char>(c)); }

void skip_blank(const std::vector<uint8_t>& content, size_t& pos) {
    const char* begin = reinterpret_cast<const char*>(content.data());
    skip_ws_and_comments(begin, begin + content.size(), pos);
}

// From just after "<<" to after the balancing ">>". Strings are skipped whole so that their
// parentheses and angle brackets do not count.
bool scan_dictionary(const std::vector<uint8_t>& content, size_t& pos, ContentToken& token) {
    const size_t n = content.size();
    const size_t start = pos;
    size_t i = pos + 2;
    size_t depth = 1;
    while (i < n) {
        const uint8_t c = content[i];
        if (c == '%') {
            while (i < n && content[i] != '\n' && content[i] != '\r') ++i;
        } else if (c == '(') {
            decode_literal_string_at(content, i);
        } else if (c == '<') {
            if (i + 1 < n && content[i + 1] == '<') {
                ++depth;
                i += 2;
            } else {
                decode_hex_string_at(content, i);
            }
        } else if (c == '>' && i + 1 < n && content[i + 1] == '>') {
            i += 2;
            if (--depth == 0) {
                token.dict_text.assign(content.begin() + static_cast<std::ptrdiff_t>(start),
                                       content.begin() + static_cast<std::ptrdiff_t>(i));
                pos = i;
                return true;
            }
        } else {
            ++i;
        }
    }
    pos = n;
    return false;
}

bool read_operand(const std::vector<uint8_t>& content, size_t& pos, ContentToken& token, int array_depth);

bool scan_array(const std::vector<uint8_t>& content, size_t& pos, ContentToken& token, int array_depth) {
    const size_t n = content.size();
    ++pos;
    while (true) {
        skip_blank(content, pos);
        if (pos >= n) break;
        if (content[pos] == ']') {
            ++pos;
            break;
        }
        ContentToken item;
        if (read_operand(content, pos, item, array_depth + 1))
            token.items.push_back(std::move(item));
        else if (pos < n)
            ++pos;  // keywords (true, null, R) and stray delimiters vanish byte by byte
    }
    return true;
}

bool read_operand(const std::vector<uint8_t>& content, size_t& pos, ContentToken& token, int array_depth) {
    skip_blank(content, pos);
    const size_t n = content.size();
    if (pos >= n) return false;
    const uint8_t c = content[pos];
    if (c == '(') {
        token.kind = kTokenString;
        token.bytes = decode_literal_string_at(content, pos);
        return true;
    }
    if (c == '<') {
        if (pos + 1 < n && content[pos + 1] == '<') {
            token.kind = kTokenDict;
            return scan_dictionary(content, pos, token);
        }
        token.kind = kTokenString;
        token.bytes = decode_hex_string_at(content, pos);
        return true;
    }
    if (c == '/') {
        token.kind = kTokenName;
        size_t end = pos + 1;
        while (end < n && !is_space_or_delimiter(content[end])) ++end;
        token.name.assign(content.begin() + static_cast<std::ptrdiff_t>(pos + 1),
                          content.begin() + static_cast<std::ptrdiff_t>(end));
        pos = end;
        return true;
    }
    if (c == '[') {
        if (array_depth >= kMaxOperandArrayDepth) return false;
        token.kind = kTokenArray;
        return scan_array(content, pos, token, array_depth);
    }
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
        token.kind = kTokenNumber;
        size_t end = pos;
        if (c == '+' || c == '-') ++end;
        while (end < n && (content[end] == '.' || (content[end] >= '0' && content[end] <= '9'))) ++end;
        const std::string text(content.begin() + static_cast<std::ptrdiff_t>(pos),
                               content.begin() + static_cast<std::ptrdiff_t>(end));
        token.number = parse_pdf_number(text.c_str(), nullptr);
        pos = end;
        return true;
    }
    return false;
}

}  // namespace

bool next_operand_token(const std::vector<uint8_t>& content, size_t& pos, ContentToken& token) {
    return read_operand(content, pos, token, 0);
}

}  // namespace CorExtract
