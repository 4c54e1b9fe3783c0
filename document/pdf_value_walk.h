// One walker of PDF values written as text, for every reader that must find where a value ends:
// the dictionary and array cutters, the object writers' whole-value checks and the entry readers
// of the layout and editing layers. Strings, hexadecimal strings and comments are stepped over,
// so a ">>" or "]" inside one is not taken for the end of its dictionary or array.
#pragma once

#include <cstddef>
#include <string_view>

namespace CorExtract {

// White space between values: the content lexer's set (NUL included) and vertical tab.
bool is_value_space(char c);

// The first position at or after p, before end, that is neither white space nor in a comment.
size_t skip_value_space(std::string_view text, size_t p, size_t end);

// Index after the literal string whose "(" is at i (parentheses nest, a backslash takes the next
// byte with it), or npos when it does not close before end.
size_t literal_string_end(std::string_view text, size_t i, size_t end);

// Index after the hexadecimal string whose "<" is at i, or npos when no ">" follows before end.
size_t hex_string_end(std::string_view text, size_t i, size_t end);

// Index of the CR or LF that ends the comment whose "%" is at i, or end.
size_t comment_end(std::string_view text, size_t i, size_t end);

struct ValueWalkRules {
    // "n g R" is one value (entry readers); otherwise the first integer is (object writers).
    bool reference_whole = false;
    // A stray brace is no value, which ends an entry reader's walk.
    bool strict_tokens = false;
    // The cutters' reading of damaged containers: a closer ends its nearest matching opener and
    // every container opened inside it, and a closer that matches none, a stray ")" or a lone ">"
    // is stepped over. Only a string that never closes or the end of the text stop the walk.
    bool step_over_strays = false;
};

// Index just after the value that starts at the first byte at or after pos that is neither
// white space nor in a comment: a dictionary or array through its matching closer (nesting kept
// on the heap, as it comes from the file), a string through its closing delimiter, any other
// token through its last byte. npos when end comes first, or (unless the rules step over them) a
// closer does not match its opener or a stray ")" or lone ">" stands where a value should.
size_t pdf_value_walk(std::string_view text, size_t pos, size_t end, ValueWalkRules rules = {});

}  // namespace CorExtract
