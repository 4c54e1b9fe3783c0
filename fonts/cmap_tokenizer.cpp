/*
 * Cuts CMap text into tokens in one forward pass, choosing each token's kind by its first
 * character, and classifies or parses single tokens for the parsers. The mode decides only how
 * parentheses are treated. Tokens point into the caller's string, so that string must outlive them
 * and stay unchanged.
 */
#include "fonts/cmap_tokenizer.h"

#include <climits>

#include "document/pdf_lexer.h"

namespace CorExtract {

namespace {

// A slash does not end a token, so two names written without a space between them stay one token.
bool ends_regular_token(unsigned char c, CMapTokenizerMode mode) {
    if (is_ascii_space(c) || c == '%' || c == '<' || c == '>' || c == '[' || c == ']') return true;
    return mode == CMapTokenizerMode::kToUnicode && (c == '(' || c == ')');
}

}  // namespace

std::vector<std::string_view> tokenize_cmap(const std::string& text, CMapTokenizerMode mode) {
    std::vector<std::string_view> tokens;
    const std::string_view s(text);
    const bool literals = mode == CMapTokenizerMode::kToUnicode;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (is_ascii_space(c)) {
            ++i;
        } else if (c == '%') {
            while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
        } else if (c == '[' || c == ']' || (literals && c == ')')) {
            tokens.push_back(s.substr(i, 1));
            ++i;
        } else if (c == '<') {
            if (i + 1 < n && s[i + 1] == '<') {
                tokens.push_back(s.substr(i, 2));
                i += 2;
            } else {
                // A hex string runs to the next '>' whatever lies between; bad characters are left
                // for the decoder to refuse.
                size_t close = s.find('>', i + 1);
                if (close == std::string_view::npos) break;  // unbalanced: keep what came before
                tokens.push_back(s.substr(i, close + 1 - i));
                i = close + 1;
            }
        } else if (c == '>') {
            if (i + 1 < n && s[i + 1] == '>') {
                tokens.push_back(s.substr(i, 2));
                i += 2;
            } else {
                ++i;
            }
        } else if (literals && c == '(') {
            size_t start = i++;
            int depth = 1;
            // Nested parentheses belong to the string, so it ends when depth returns to 0. The
            // limit lets an overlong string grow just past kMaxCMapStringTokenChars, which is what
            // makes it fail to decode; scanning then resumes in the middle of it.
            while (i < n && depth > 0 && i - start <= kMaxCMapStringTokenChars) {
                char d = s[i];
                if (d == '\\') {
                    // Steps over the escaped character too, so \( and \) leave the depth alone. A
                    // backslash at the very end moves by one, keeping i within the text.
                    i += (i + 1 < n) ? 2 : 1;
                    continue;
                }
                if (d == '(') ++depth;
                else if (d == ')') --depth;
                ++i;
            }
            tokens.push_back(s.substr(start, i - start));
        } else {
            // The character here ends no token in this mode, so the token has at least one
            // character and the outer loop moves on.
            size_t start = i;
            while (i < n && !ends_regular_token(static_cast<unsigned char>(s[i]), mode)) ++i;
            tokens.push_back(s.substr(start, i - start));
        }
    }
    return tokens;
}

bool is_cmap_string_token(std::string_view t) {
    if (t.size() < 2) return false;
    return (t.front() == '<' && t.back() == '>') || (t.front() == '(' && t.back() == ')');
}

bool is_cmap_hex_token(std::string_view t) {
    return t.size() >= 2 && t.front() == '<' && t.back() == '>' && t != "<<" && t != ">>";
}

bool parse_cmap_decimal_token(std::string_view token, int& value) {
    if (token.empty()) return false;
    // The view is not null-terminated, so the number is parsed from a copy. Stopping short of the
    // copy's end, as in "12a", is a failure, and value is then left untouched.
    const std::string text(token);
    char* end = nullptr;
    long v = cv_strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace CorExtract
