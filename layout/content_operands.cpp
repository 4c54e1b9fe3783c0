#include "layout/content_operands.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "document/dict_text.h"
#include "document/pdf_lexer.h"
#include "document/pdf_name_text.h"

namespace CorExtract {

namespace {

// The bytes of one content stream.
struct Bytes {
    const uint8_t* data;
    size_t size;
    uint8_t operator[](size_t i) const { return data[i]; }
};

void skip_blank(const Bytes& content, size_t& pos) { skip_content_blank(content.data, content.size, pos); }

// From just after "<<" to after the balancing ">>". Strings are skipped whole so that their
// parentheses and angle brackets do not count.
bool scan_dictionary(const Bytes& content, size_t& pos, ContentToken& token) {
    const size_t n = content.size;
    std::vector<uint8_t> skipped;
    const size_t start = pos;
    size_t i = pos + 2;
    size_t depth = 1;
    while (i < n) {
        const uint8_t c = content[i];
        if (c == '%') {
            while (i < n && content[i] != '\n' && content[i] != '\r') ++i;
        } else if (c == '(') {
            decode_literal_string_into(content.data, n, i, skipped);
        } else if (c == '<') {
            if (i + 1 < n && content[i + 1] == '<') {
                ++depth;
                i += 2;
            } else {
                decode_hex_string_into(content.data, n, i, skipped);
            }
        } else if (c == '>' && i + 1 < n && content[i + 1] == '>') {
            i += 2;
            if (--depth == 0) {
                token.dict_text.assign(reinterpret_cast<const char*>(content.data) + start, i - start);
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

bool read_operand(const Bytes& content, size_t& pos, ContentToken& token, int array_depth);

// Array elements that a shorter array left over, kept for the next arrays read on this thread.
// Bounded in number and size, so that a hostile stream's huge strings are not held.
constexpr size_t kMaxLooseItems = 256;
constexpr size_t kMaxLooseItemBytes = 1024;
thread_local std::vector<ContentToken> loose_items;

// The elements are read into the token's earlier elements where it has them, so that a token
// used again for the next array keeps its elements' storage.
bool scan_array(const Bytes& content, size_t& pos, ContentToken& token, int array_depth) {
    const size_t n = content.size;
    std::vector<ContentToken>& items = token.items;
    size_t used = 0;
    ++pos;
    while (true) {
        skip_blank(content, pos);
        if (pos >= n) break;
        if (content[pos] == ']') {
            ++pos;
            break;
        }
        if (used == items.size()) {
            if (loose_items.empty()) {
                items.emplace_back();
            } else {
                items.push_back(std::move(loose_items.back()));
                loose_items.pop_back();
            }
        }
        if (read_operand(content, pos, items[used], array_depth + 1))
            token.read_apart |= items[used++].read_apart;
        else if (pos < n)
            ++pos;  // keywords (true, null, R) and stray delimiters vanish byte by byte
    }
    // A shorter array than the token held before hands the rest of its elements, with their
    // strings' storage, to the next arrays: TJ arrays of varying length would otherwise free and
    // allocate their strings over and over.
    for (size_t k = used; k < items.size(); ++k) {
        ContentToken& item = items[k];
        if (loose_items.size() < kMaxLooseItems && item.items.capacity() == 0 &&
            item.bytes.capacity() <= kMaxLooseItemBytes && item.name.capacity() <= kMaxLooseItemBytes &&
            item.dict_text.capacity() <= kMaxLooseItemBytes)
            loose_items.push_back(std::move(item));
    }
    items.resize(used);
    return true;
}

// Empties the token but keeps the storage of its strings for the next operand.
void reset(ContentToken& token) {
    token.kind = kTokenNumber;
    token.number = 0.0;
    token.name.clear();
    token.bytes.clear();
    token.dict_text.clear();
    token.read_apart = false;
}

bool starts_number(uint8_t c) { return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// The number at pos, whose first byte starts_number accepted.
void read_number(const Bytes& content, size_t& pos, ContentToken& token) {
    reset(token);
    const size_t n = content.size;
    const uint8_t c = content[pos];
    // The value is what the sign, digits and first point give; the token runs on over any
    // further digits and points ("1.2.3" is 1.2).
    const char* text = reinterpret_cast<const char*>(content.data);
    const char* stop = nullptr;
    token.number = parse_content_number(text + pos, text + n, &stop);
    const bool sign = c == '+' || c == '-';
    const size_t read = static_cast<size_t>(stop - text);
    size_t end = std::max(read, pos + (sign ? 1 : 0));
    // What was read is a sign, digits, a point and digits, each optional: its points and digits
    // are counted without going over it again, then those of the rest of the token.
    int points = 0;
    bool digit = false;
    if (read > pos) {
        points = std::memchr(text + pos, '.', read - pos) != nullptr;
        digit = read - pos > (sign ? 1u : 0u) + static_cast<size_t>(points);
    }
    for (; end < n && (content[end] == '.' || (content[end] >= '0' && content[end] <= '9')); ++end) {
        points += content[end] == '.';
        digit |= content[end] != '.';
    }
    token.read_apart = points > 1 || !digit || (end < n && !is_pdf_space_or_delimiter(content[end]));
    token.number_at = pos;
    token.number_size = end - pos;
    pos = end;
}

bool read_operand(const Bytes& content, size_t& pos, ContentToken& token, int array_depth) {
    skip_blank(content, pos);
    if (pos < content.size && starts_number(content[pos])) {
        read_number(content, pos, token);
        return true;
    }
    reset(token);
    const size_t n = content.size;
    if (pos >= n) return false;
    const uint8_t c = content[pos];
    if (c == '(') {
        token.kind = kTokenString;
        decode_literal_string_into(content.data, n, pos, token.bytes);
        return true;
    }
    if (c == '<') {
        if (pos + 1 < n && content[pos + 1] == '<') {
            token.kind = kTokenDict;
            return scan_dictionary(content, pos, token);
        }
        token.kind = kTokenString;
        decode_hex_string_into(content.data, n, pos, token.bytes);
        return true;
    }
    if (c == '/') {
        token.kind = kTokenName;
        size_t end = pos + 1;
        while (end < n && !is_pdf_space_or_delimiter(content[end])) ++end;
        const std::string_view raw(reinterpret_cast<const char*>(content.data) + pos + 1, end - pos - 1);
        // /F#31 is the name F1: resource dictionaries are keyed by the decoded name as well.
        if (raw.find('#') == std::string_view::npos) {
            token.name.assign(raw);
        } else {
            token.name = decode_name_escapes(raw);
        }
        pos = end;
        return true;
    }
    if (c == '[') {
        if (array_depth >= kMaxOperandArrayDepth) {
            token.items.clear();
            return false;
        }
        token.kind = kTokenArray;
        return scan_array(content, pos, token, array_depth);
    }
    return false;
}

ContentItem read_keyword(const uint8_t* data, size_t size, size_t& pos, std::string_view& keyword) {
    size_t end = pos;
    while (end < size && !is_pdf_space_or_delimiter(data[end])) ++end;
    keyword = std::string_view(reinterpret_cast<const char*>(data) + pos, end - pos);
    pos = end;
    return ContentItem::Keyword;
}

}  // namespace

bool next_operand_token(const std::vector<uint8_t>& content, size_t& pos, ContentToken& token) {
    return read_operand(Bytes{content.data(), content.size()}, pos, token, 0);
}

bool next_operand_token(const uint8_t* data, size_t size, size_t& pos, ContentToken& token) {
    return read_operand(Bytes{data, size}, pos, token, 0);
}

ContentItem next_content_item(const uint8_t* data, size_t size, size_t& pos, ContentToken& token,
                              std::string_view& keyword) {
    const Bytes content{data, size};
    skip_blank(content, pos);
    if (pos >= size) return ContentItem::End;
    // Numbers and operator keywords, most of what content holds, are told by their first byte
    // without the full operand reader.
    const uint8_t c = data[pos];
    if (starts_number(c)) {
        read_number(content, pos, token);
        return ContentItem::Operand;
    }
    if (!is_pdf_space_or_delimiter(c)) return read_keyword(data, size, pos, keyword);
    if (read_operand(content, pos, token, 0)) return ContentItem::Operand;
    if (pos >= size) return ContentItem::End;  // a dictionary that never closes
    if (is_pdf_delimiter(static_cast<char>(data[pos]))) {
        ++pos;
        return ContentItem::Skipped;
    }
    return read_keyword(data, size, pos, keyword);
}

}  // namespace CorExtract
