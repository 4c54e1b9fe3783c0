#include "editing/dict_end.h"

namespace Corvane {

size_t find_dict_end(const char* text, size_t length, size_t start) {
    size_t i = start;
    int depth = 0;
    while (i + 1 < length) {
        const char ch = text[i];
        if (ch == '(') {
            // Parentheses inside a literal string are not counted; a backslash escapes one byte.
            ++i;
            while (i < length && text[i] != ')') i += (text[i] == '\\') ? 2 : 1;
            ++i;
            continue;
        }
        if (ch == '<' && text[i + 1] == '<') {
            ++depth;
            i += 2;
            continue;
        }
        if (ch == '>' && text[i + 1] == '>') {
            --depth;
            if (depth == 0) return i;
            i += 2;
            continue;
        }
        ++i;
    }
    return std::string::npos;
}

}  // namespace Corvane
