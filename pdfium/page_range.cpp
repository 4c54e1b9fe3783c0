/*
 * Parses the range once and prints it again from the parsed numbers, so the result is rebuilt text
 * and not the caller's. Characters are filtered first, then the text is cut at commas and each
 * entry at its first '-', and page_number checks every number against the page count. The original
 * range travels along so that refuse can quote it in the exception, which is how errors are
 * reported.
 */
#include "pdfium/page_range.h"

#include <cstdint>
#include <stdexcept>

namespace corvane {

namespace {

// The range as the caller gave it, short enough for a message and with what cannot be shown
// escaped: a range may be megabytes long or carry control bytes.
std::string shown(const std::string& range) {
    constexpr size_t kShown = 40;
    std::string out = "'";
    for (size_t i = 0; i < range.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(range[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '\'') {
            out += static_cast<char>(c);
        } else {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (range.size() > kShown) out += "...";
    return out + "'";
}

[[noreturn]] void refuse(const std::string& range, const std::string& why) {
    throw std::runtime_error("page_range " + shown(range) + " " + why);
}

// One page number of an entry: digits only, 1..page_count, read without overflow.
int64_t page_number(const std::string& range, const std::string& digits, int page_count) {
    if (digits.empty()) refuse(range, "has an empty page number");
    int64_t value = 0;
    for (char c : digits) {
        // The caller has let only digits, ',' and '-' through and has cut at commas and at the
        // first '-', so what is left to catch is a further '-': "1-2-3" arrives as "1" and "2-3".
        if (c < '0' || c > '9') refuse(range, "has '-' more than once in an entry");
        value = value * 10 + (c - '0');
        // Before each step the value is at most page_count, so ten times it plus 9 fits in 64 bits
        // however many digits follow.
        if (value > page_count) break;
    }
    if (value < 1 || value > page_count) {
        refuse(range, "names page " + (digits.size() > 20 ? digits.substr(0, 20) + "..." : digits) +
                          ", outside pages 1 to " + std::to_string(page_count) + " of the source");
    }
    return value;
}

}  // namespace

std::string checked_page_range(const std::string& range, int page_count) {
    if (range.empty()) return range;
    std::string stripped;
    for (char c : range) {
        if (c == ' ') continue;
        if ((c < '0' || c > '9') && c != ',' && c != '-') {
            refuse(range, "may hold only digits, ',', '-' and spaces");
        }
        stripped += c;
    }
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t comma = stripped.find(',', start);
        const std::string entry = stripped.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Reached by a leading, trailing or doubled comma, and by a range of nothing but spaces.
        if (entry.empty()) refuse(range, "has an empty entry");
        const size_t dash = entry.find('-');
        if (!out.empty()) out += ',';
        if (dash == std::string::npos) {
            // Printing the parsed number drops leading zeros: "007" becomes "7".
            out += std::to_string(page_number(range, entry, page_count));
        } else {
            const int64_t first = page_number(range, entry.substr(0, dash), page_count);
            const int64_t last = page_number(range, entry.substr(dash + 1), page_count);
            if (first > last) refuse(range, "runs backwards in " + entry);
            out += std::to_string(first) + "-" + std::to_string(last);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace corvane
