// Lookup of character-code lengths in the codespace ranges of a composite font. A CMap may hold
// a very large number of ranges; the index answers "does a range of k bytes hold this value" in
// logarithmic time, where a walk over the list would cost the whole list per glyph.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fonts/font_map_types.h"

namespace CorExtract {

class CodespaceIndex {
public:
    explicit CodespaceIndex(const std::vector<CorCodeSpaceRange>& ranges);

    // True when a range of `nbytes` bytes has low <= value <= high.
    bool contains(int nbytes, uint32_t value) const;
    // The largest nbytes among the ranges, 0 for none.
    int max_nbytes() const { return max_nbytes_; }
    // For bytes that no range holds whole: the fewest bytes, above one, of a range whose first
    // byte spans `first` (the bytes then make one code that stands for no character, as the
    // renderers read them); 0 when no such range has more than one byte.
    int partial_length(uint8_t first) const { return partial_[first]; }

    static constexpr int kMaxCodeBytes = 4;

private:
    struct Group {
        std::vector<uint32_t> lows;      // ascending
        std::vector<uint32_t> max_high;  // highest high among the ranges up to this one
    };
    std::array<Group, kMaxCodeBytes + 1> groups_;
    int max_nbytes_ = 0;
    std::array<uint8_t, 256> partial_{};
};

// The index of a font's ranges, built once per page on the calling thread. The page's run
// clears the cache at its start and end; the range vectors outlive the run.
const CodespaceIndex& codespace_index_for(const std::vector<CorCodeSpaceRange>& ranges);
void clear_codespace_index_cache();

}  // namespace CorExtract
