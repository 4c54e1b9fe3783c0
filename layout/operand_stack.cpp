#include "layout/operand_stack.h"

#include <algorithm>
#include <string>

namespace CorExtract {

namespace {

// The largest storage a slot may keep: a string of kMaxKeptBytes, or an array of kMaxKeptItems
// elements whose strings hold kMaxKeptItemBytes.
constexpr size_t kMaxKeptBytes = 4096;
constexpr size_t kMaxKeptItems = 256;
constexpr size_t kMaxKeptItemBytes = 1024;

bool storage_of_everyday_size(const ContentToken& t) {
    if (t.bytes.capacity() > kMaxKeptBytes || t.dict_text.capacity() > kMaxKeptBytes ||
        t.name.capacity() > kMaxKeptBytes || t.items.capacity() > kMaxKeptItems)
        return false;
    for (const ContentToken& item : t.items) {
        if (item.items.capacity() > 0 || item.bytes.capacity() > kMaxKeptItemBytes ||
            item.dict_text.capacity() > kMaxKeptItemBytes || item.name.capacity() > kMaxKeptItemBytes)
            return false;
    }
    return true;
}

}  // namespace

void OperandStack::drop_oldest(size_t n) {
    std::rotate(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(n),
                tokens_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ -= n;
}

void OperandStack::release_unusual_storage(ContentToken& token) {
    if (!storage_of_everyday_size(token)) token = ContentToken();
}

}  // namespace CorExtract
