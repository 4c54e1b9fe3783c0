/*
 * Walks the text once from left to right. Plain bytes and comments go straight to the output,
 * while a string is first measured, then decoded, passed to the map and written in hex.
 */
#include "document/object_text_strings.h"

#include "document/dict_text.h"
#include "document/literal_string.h"

namespace CorExtract {

std::string map_text_strings(std::string_view text, const StringBytesMap& map) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Both bytes are taken together, or the second "<" of a dictionary's opening would be read
        // as the start of a hex string.
        if (c == '<' && i + 1 < text.size() && text[i + 1] == '<') {
            out.append("<<");
            i += 2;
            continue;
        }
        if (c != '(' && c != '<' && c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        const size_t end = skip_string_or_comment(text, i);
        if (end == std::string_view::npos) break;
        if (c == '%') {
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        size_t pos = i;
        std::vector<uint8_t> value;
        if (c == '(') {
            value = decode_literal_string_at(bytes, end, pos);
        } else {
            decode_hex_string_into(bytes, end, pos, value);
        }
        const std::vector<uint8_t> mapped = map(value);
        out.push_back('<');
        // High four bits first: byte 0x4A is written as "4A". An empty result gives "<>".
        for (uint8_t b : mapped) {
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
        out.push_back('>');
        i = end;
    }
    // After the break, i still stands on the unclosed string's opening delimiter, so the tail
    // copied here includes it.
    if (i < text.size()) out.append(text.substr(i));
    return out;
}

}  // namespace CorExtract
