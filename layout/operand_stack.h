// The operands read since the last operator, oldest first. A token taken off the stack stays in
// its slot with the storage of its strings and arrays, and the next operand read into that slot
// reuses it: a page shows thousands of strings and TJ arrays that would otherwise each be
// allocated anew, and making and destroying a token for every number and operator cost about as
// much as reading it.
#pragma once

#include <cstddef>
#include <vector>

#include "layout/content_operands.h"

namespace CorExtract {

class OperandStack {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const ContentToken& back() const { return tokens_[size_ - 1]; }
    operator Operands() const { return Operands(tokens_.data(), size_); }

    // The slot on top of the stack for the next operand; it holds what an earlier operand left
    // there, for the reader to replace.
    ContentToken& push() {
        if (size_ == tokens_.size()) tokens_.emplace_back();
        return tokens_[size_++];
    }
    // Takes the topmost operand off; the stack must not be empty.
    void pop() { --size_; }
    // Takes the oldest n operands off (n <= size()).
    void drop_oldest(size_t n);
    // Takes every operand off. Storage of a size that everyday content does not need, and the
    // slots past the first few, are given back, so that a hostile stream's huge strings or long
    // runs of operands are not held for the rest of the run. A number leaves its slot's storage
    // as it was, already looked at when the slot last held something else: most operators take
    // numbers alone, and clearing after them costs a look at each kind.
    void clear() {
        for (size_t i = 0; i < size_; ++i)
            if (tokens_[i].kind != kTokenNumber) release_unusual_storage(tokens_[i]);
        if (tokens_.size() > kKeptSlots) tokens_.resize(kKeptSlots);
        size_ = 0;
    }

private:
    static constexpr size_t kKeptSlots = 16;
    static void release_unusual_storage(ContentToken& token);

    std::vector<ContentToken> tokens_;
    size_t size_ = 0;
};

}  // namespace CorExtract
