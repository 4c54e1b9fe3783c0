#include "editing/dict_end.h"

#include <string_view>

#include "document/dict_text.h"

namespace Corvane {

size_t find_dict_end(const char* text, size_t length, size_t start) {
    // The reader's cutter, so that editing and reading agree on where a dictionary ends.
    const size_t end = CorExtract::balanced_dict_end(std::string_view(text, length), start);
    return end == std::string_view::npos ? std::string::npos : end - 2;
}

}  // namespace Corvane
