// The /CIDToGIDMap of a composite font's descendant, as CorPdfDocument::load_cid_to_gid_map
// reads it.
#pragma once

#include <cstdint>
#include <vector>

namespace CorExtract {

struct CidToGidMap {
    bool valid = false;            // false: no usable /CIDToGIDMap
    bool identity = false;         // glyph id = CID
    std::vector<uint16_t> gids;    // glyph id per CID; empty for identity
};

}  // namespace CorExtract
