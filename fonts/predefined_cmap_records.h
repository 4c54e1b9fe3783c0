// Static records of the predefined code-to-CID CMaps (predefined_cmaps_generated.cpp holds the data).
#pragma once

#include <cstdint>

namespace CorExtract {

struct PredefinedCodeSpace {
    int nbytes;
    uint32_t low;
    uint32_t high;
};

// Every code c in [low, high] maps to CID first + (c - low).
struct PredefinedCidRun {
    uint32_t low;
    uint32_t high;
    uint32_t first;
};

struct PredefinedCMapRecord {
    const char* name;
    const char* collection;  // "Adobe-Japan1", registry and ordering joined by '-'
    const char* base;        // the CMap whose mappings this one adds to or overrides, or null
    bool vertical;
    int codespace_count;
    const PredefinedCodeSpace* codespaces;
    int run_count;  // sorted by low, not overlapping
    const PredefinedCidRun* runs;
};

extern const PredefinedCMapRecord kPredefinedCMaps[];  // sorted by name
extern const int kPredefinedCMapCount;

}  // namespace CorExtract
