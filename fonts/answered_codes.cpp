/*
 * Caches one float answer per code in blocks of 256, each made by the first record into its range
 * and kept until destruction. An answer is a single atomic word holding flag and value together,
 * so a reader without a lock never sees one without the other.
 */
#include "fonts/answered_codes.h"

#include <bit>
#include <new>

namespace CorExtract {

namespace {

// The flags sit above the 32 value bits, so no recorded entry equals 0, not even a found 0.0f; a
// found 1.0f is stored as 0x13F800000.
constexpr uint64_t kFound = uint64_t{1} << 32;
constexpr uint64_t kNone = uint64_t{2} << 32;

}  // namespace

AnsweredCodes::~AnsweredCodes() {
    for (std::atomic<Block*>& b : blocks_) delete b.load(std::memory_order_relaxed);
}

bool AnsweredCodes::lookup(int code, bool& found, float& value) const {
    if (code < 0 || code >= kCodes) return false;
    const Block* block = blocks_[static_cast<size_t>(code / kBlockCodes)].load(std::memory_order_acquire);
    if (!block) return false;
    const uint64_t entry = block->entries[static_cast<size_t>(code % kBlockCodes)].load(std::memory_order_acquire);
    if (entry == 0) return false;
    found = (entry & kFound) != 0;
    if (found) value = std::bit_cast<float>(static_cast<uint32_t>(entry));
    return true;
}

void AnsweredCodes::record(int code, bool found, float value) {
    if (code < 0 || code >= kCodes) return;
    std::atomic<Block*>& slot = blocks_[static_cast<size_t>(code / kBlockCodes)];
    Block* block = slot.load(std::memory_order_acquire);
    if (!block) {
        Block* made = new (std::nothrow) Block();
        if (!made) return;  // not kept: the code is measured again when asked again
        // Another thread may have put a block there meanwhile: then its block is the one kept.
        if (slot.compare_exchange_strong(block, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
            block = made;
        } else {
            // The failed exchange loaded the other thread's block into `block`, so the store below
            // goes there.
            delete made;
        }
    }
    const uint64_t entry = found ? kFound | std::bit_cast<uint32_t>(value) : kNone;
    block->entries[static_cast<size_t>(code % kBlockCodes)].store(entry, std::memory_order_release);
}

}  // namespace CorExtract
