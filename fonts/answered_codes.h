// Answers already found for a font's codes, read without a lock. Every page asks a font for the
// same few hundred codes again; behind one lock per font, the threads of the all-pages calls
// queued on it for answers that never change once found.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace CorExtract {

class AnsweredCodes {
public:
    static constexpr int kCodes = 1 << 16;  // codes from here on are not kept here

    AnsweredCodes() = default;
    AnsweredCodes(const AnsweredCodes&) = delete;
    AnsweredCodes& operator=(const AnsweredCodes&) = delete;
    ~AnsweredCodes();

    // True when an answer for `code` was recorded: then `found` tells whether the code has a
    // value, and `value` receives it when it has. Safe on any thread at any time.
    bool lookup(int code, bool& found, float& value) const;
    // Records the answer for `code` (ignored out of range, or when no memory is left). Safe on
    // any thread at any time; threads that record the same code record the same answer.
    void record(int code, bool found, float value);

private:
    static constexpr int kBlockCodes = 256;
    // An entry is 0 until recorded, then the found flag above the value's bits.
    struct Block {
        std::array<std::atomic<uint64_t>, kBlockCodes> entries{};
    };
    std::array<std::atomic<Block*>, kCodes / kBlockCodes> blocks_{};
};

}  // namespace CorExtract
