// The page's recent lookups of a code in a font's unicode map. A page shows the same few codes of
// each font again and again; a direct-mapped table answers most of them without walking the
// map's hash chains, and remembers whether the mapping is used as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fonts/font_map_types.h"

namespace CorExtract {

class UnicodeLookups {
public:
    struct Found {
        // The map's code points for the code, empty when it holds none. Their place and count
        // rather than their vector: the vector's own record lies elsewhere in memory, and
        // reaching it would cost a second wait on memory for every shown glyph.
        std::span<const int> mapped;
        // mapped[0], kept with the lookup: most codes map to one code point, which is then read
        // without a wait on the map's memory.
        int first = 0;
        bool plain = false;  // every mapped code point is used as it is
    };

    // The map's entry for code. The map must stay unchanged and alive until clear().
    Found find(const FontUnicodeMap& map, int code, bool (*is_plain)(int));
    // Forgets every lookup; the page's run calls it at its start and end.
    void clear() { ++generation_; }

private:
    struct Slot {  // Found's fields laid out with the code's, in 40 bytes
        const FontUnicodeMap* map = nullptr;
        uint64_t generation = 0;
        const int* mapped = nullptr;
        uint32_t count = 0;
        int code = 0;
        int first = 0;
        bool plain = false;
    };
    static constexpr size_t kSlots = 1024;

    std::array<Slot, kSlots> slots_{};
    uint64_t generation_ = 1;
};

// The calling thread's lookups.
UnicodeLookups& page_unicode_lookups();

}  // namespace CorExtract
