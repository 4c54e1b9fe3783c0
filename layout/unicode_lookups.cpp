/*
 * Hashes the map's address and the code to a single slot and answers from it when map, code and
 * generation all match. Otherwise the map is searched and the slot overwritten, codes without a
 * mapping included.
 */
#include "layout/unicode_lookups.h"

#include <algorithm>

namespace CorExtract {

UnicodeLookups::Found UnicodeLookups::find(const FontUnicodeMap& map, int code, bool (*is_plain)(int)) {
    const auto key = reinterpret_cast<uintptr_t>(&map);
    // The shift by 54 leaves the product's top ten bits, 0 to 1023.
    const size_t at = static_cast<size_t>(((static_cast<uint64_t>(static_cast<uint32_t>(code)) ^ (key >> 4)) *
                                           0x9E3779B97F4A7C15ull) >> 54) & (kSlots - 1);
    Slot& slot = slots_[at];
    // is_plain is not compared, so callers must pass the same test throughout a generation.
    if (slot.map == &map && slot.code == code && slot.generation == generation_)
        return Found{std::span<const int>(slot.mapped, slot.count), slot.first, slot.plain};
    Found found;
    const auto it = map.find(code);
    if (it != map.end() && !it->second.empty()) {
        found.mapped = it->second;
        found.first = it->second[0];
        found.plain = std::all_of(it->second.begin(), it->second.end(), is_plain);
    }
    slot = Slot{&map, generation_, found.mapped.data(), static_cast<uint32_t>(found.mapped.size()), code, found.first,
                found.plain};
    return found;
}

UnicodeLookups& page_unicode_lookups() {
    thread_local UnicodeLookups lookups;
    return lookups;
}

}  // namespace CorExtract
