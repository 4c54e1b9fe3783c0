// Splits a CMap program into tokens without running it. Tokens are views into the text and keep
// their exact source characters (a hex string keeps its angle brackets and inner white space).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

enum class CMapTokenizerMode {
    // Literal strings "(...)" are tokens; ')', '[' and ']' stand alone.
    kToUnicode,
    // Parentheses are ordinary characters; only hex strings and regular tokens matter.
    kCodespace,
};

// Longest literal-string token kept; longer ones are cut here (and then fail to decode).
constexpr size_t kMaxCMapStringTokenChars = 4096;

std::vector<std::string_view> tokenize_cmap(const std::string& text, CMapTokenizerMode mode);

// "<...>" or "(...)" of two or more characters.
bool is_cmap_string_token(std::string_view token);

// A hex string token other than "<<" and ">>".
bool is_cmap_hex_token(std::string_view token);

// Consumed completely by cv_strtol in base 10 and within int32.
bool parse_cmap_decimal_token(std::string_view token, int& value);

}  // namespace CorExtract
