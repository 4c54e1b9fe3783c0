// Operands of a page content stream: numbers, names, strings, arrays and dictionaries, read one
// at a time from the decoded stream bytes. Operator keywords are left to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/literal_string.h"

namespace CorExtract {

enum : int {
    kTokenNumber = 0,
    kTokenName = 1,
    kTokenString = 2,  // literal or hexadecimal
    kTokenArray = 3,
    kTokenDict = 4,
};

// One operand. Only the field that belongs to `kind` is meaningful.
struct ContentToken {
    // Provided, so that a token made for every operand on the stack is built from the member
    // initializers alone rather than first zeroed whole.
    ContentToken() noexcept {}

    int kind = kTokenNumber;
    double number = 0.0;
    std::string name;             // without the leading '/'
    std::vector<uint8_t> bytes;   // decoded string bytes
    std::vector<ContentToken> items;  // array elements, in order
    std::string dict_text;        // "<<" through the closing ">>"
};

// Arrays nested deeper than this are flattened into their enclosing array: the tokens they hold
// stay, their brackets vanish. Keeps the reader and the token destructor off deep recursion.
constexpr int kMaxOperandArrayDepth = 32;

// Reads the operand at `pos` (after white space and comments) into `token`. Whatever the token
// held before is replaced; its strings and array elements keep their storage, so a caller that
// hands in the same tokens again reads without allocating. False when no operand starts there
// (an operator keyword, a stray delimiter, the end of the data); `pos` then stays on that byte,
// except after an unterminated dictionary, which leaves it at the end of the data.
bool next_operand_token(const std::vector<uint8_t>& content, size_t& pos, ContentToken& token);

}  // namespace CorExtract
