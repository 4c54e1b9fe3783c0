#include "python/joined_pages.h"

namespace CorExtract {

std::vector<std::string_view> JoinedPages::pieces() const {
    std::vector<std::string_view> out;
    out.reserve(pages.size() * 2 + 1);
    out.emplace_back(open);
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) out.emplace_back(separator);
        out.emplace_back(pages[i]);
    }
    out.emplace_back(close);
    return out;
}

std::string JoinedPages::str() const {
    const std::vector<std::string_view> parts = pieces();
    size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : parts) out += p;
    return out;
}

}  // namespace CorExtract
