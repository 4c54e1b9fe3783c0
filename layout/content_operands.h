// The tokens of a content stream: operands (numbers, names, strings, arrays, dictionaries) and
// operator keywords, read one at a time from the decoded stream bytes. The page reader and the
// redactor both read content through here, so that no byte sequence means one thing to the text
// a user sees and another to what a redaction removes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/literal_string.h"
#include "document/pdf_lexer.h"

namespace CorExtract {

enum : int {
    kTokenNumber = 0,
    kTokenName = 1,
    kTokenString = 2,  // literal or hexadecimal
    kTokenArray = 3,
    kTokenDict = 4,
};

// One operand. Only the field that belongs to `kind` is meaningful: a token read again as
// anything but an array keeps the elements of an array it held, unread, for the next array read
// into it (a TJ array's slot takes the numbers of the next operator, then the next TJ array).
struct ContentToken {
    // Provided, so that a token made for every operand on the stack is built from the member
    // initializers alone rather than first zeroed whole.
    ContentToken() noexcept {}

    int kind = kTokenNumber;
    double number = 0.0;
    std::string name;             // without the leading '/', its #xx escapes decoded
    std::vector<uint8_t> bytes;   // decoded string bytes
    std::vector<ContentToken> items;  // array elements, in order
    std::string dict_text;        // "<<" through the closing ">>"
    // Where a number stands in the content it was read from, as written: a writer that copies
    // the number unchanged copies these bytes (no float or double passes every value through).
    size_t number_at = 0;
    size_t number_size = 0;
    // A number whose bytes run on into other regular characters ("700-600", "5-", "3e2",
    // "-600Td") or hold a second point ("1.2.3"), or that holds no digit ("-"): readers take such
    // runs apart differently, one reading 700-600 as 700 where another reads 700 and -600, or
    // -600Td as one unknown keyword where another moves the text by -600. Set on an array that
    // holds such a number.
    bool read_apart = false;
};

// The operands an operator reads, oldest first.
using Operands = std::span<const ContentToken>;

// Arrays nested deeper than this are flattened into their enclosing array: the tokens they hold
// stay, their brackets vanish. Keeps the reader and the token destructor off deep recursion.
constexpr int kMaxOperandArrayDepth = 32;

// Reads the operand at `pos` (after white space and comments) into `token`. What the token held
// before is replaced as far as `kind` reaches; its strings and array elements keep their storage,
// so a caller that hands in the same tokens again reads without allocating. False when no operand starts there
// (an operator keyword, a stray delimiter, the end of the data); `pos` then stays on that byte,
// except after an unterminated dictionary, which leaves it at the end of the data.
bool next_operand_token(const std::vector<uint8_t>& content, size_t& pos, ContentToken& token);
bool next_operand_token(const uint8_t* data, size_t size, size_t& pos, ContentToken& token);

enum class ContentItem {
    End,       // nothing but white space and comments left
    Operand,   // read into the token
    Keyword,   // an operator keyword, in `keyword` (a view of the data)
    Skipped,   // a stray delimiter, stepped over
};

// Moves `pos` past white space and comments. The reader asks at every token, and nearly always
// stands on one already or on the one space or line end before it: those answers cost no call.
inline void skip_content_blank(const uint8_t* data, size_t size, size_t& pos) {
    if (pos < size && is_pdf_space(data[pos])) ++pos;
    if (pos < size && !is_pdf_space(data[pos]) && data[pos] != '%') return;
    const char* begin = reinterpret_cast<const char*>(data);
    skip_ws_and_comments(begin, begin + size, pos);
}

// The next item at or after `pos` (white space and comments first skipped); `pos` ends after it.
// White space is what the syntax calls white space, NUL included.
ContentItem next_content_item(const uint8_t* data, size_t size, size_t& pos, ContentToken& token,
                              std::string_view& keyword);

// An operator keyword of up to three bytes packed into one integer, so that operators are chosen
// by one switch. Longer keywords name no operator acted on and pack to 0.
constexpr uint32_t op_code(std::string_view k) {
    if (k.empty() || k.size() > 3) return 0;
    uint32_t v = 0;
    for (size_t i = 0; i < k.size(); ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(k[i])) << (8 * i);
    return v;
}

constexpr uint32_t operator""_op(const char* s, size_t n) { return op_code(std::string_view(s, n)); }

}  // namespace CorExtract
