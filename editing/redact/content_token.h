// Tokens of a page content stream as the redaction rewriter reads them: operands and operator
// keywords alike, so that everything it does not change can be written back. Never fails: any
// byte sequence gives some sequence of tokens, and the position only moves forward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

enum : int {
    kTokNone = 0,      // end of data, or a stray delimiter that was skipped
    kTokKeyword = 1,   // operator keyword, in `text`
    kTokNumber = 2,    // `number`, and in `text` as written when that is a well-formed number
    kTokString = 3,    // literal or hexadecimal string, decoded into `bytes`
    kTokName = 4,      // `name`, without the '/'
    kTokArray = 5,     // `items`
    kTokDict = 6,      // `raw`, "<<" through the closing ">>"
};

struct Token {
    int kind = kTokNone;
    std::string text;
    double number = 0.0;
    std::vector<uint8_t> bytes;
    std::string name;
    std::vector<Token> items;
    std::string raw;
};

// Arrays nested deeper than this are flattened into their enclosing array (their brackets
// vanish, the operands they hold stay), so hostile nesting cannot exhaust the stack in the
// reader, the writer or the token destructor.
constexpr int kMaxTokenArrayDepth = 32;

// TAB, LF, FF, CR and SP only: NUL and other control bytes belong to the keyword they stand in.
bool is_token_whitespace(char c);
bool is_delimiter(char c);

// Skips whitespace and %-comments from pos; returns the first other position (or end).
size_t skip_blanks(const char* data, size_t pos, size_t end);

// Next token at or after pos; returns the position just after it. Kind 0 with the returned
// position equal to `end` means the data is exhausted.
size_t next_token(const char* data, size_t pos, size_t end, Token& token);

// One operand (number, name, string, array, dictionary). False when the next non-blank byte does
// not start one (pos left on it), or when a dictionary is unterminated (pos at the end).
bool parse_operand(const char* data, size_t& pos, size_t end, Token& token);

// The string starting at pos ('<' or '(' there; otherwise empty and pos unchanged).
std::vector<uint8_t> parse_hex_string(const char* data, size_t& pos, size_t end);
std::vector<uint8_t> parse_literal_string(const char* data, size_t& pos, size_t end);

}  // namespace corvane
