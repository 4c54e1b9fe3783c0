// Static records of the built-in CMaps (the *_generated.cpp files hold their data).
#pragma once

#include <cstdint>

namespace CorExtract {

// Every code c in [low, high] maps to first + (c - low).
struct BuiltinCMapRange {
    uint32_t low;
    uint32_t high;
    int32_t first;
};

// The code maps to the sequence at dictionary[index]: a count n, then n code points.
struct BuiltinCMapMRange {
    int32_t code;
    int32_t index;
};

struct BuiltinCMap {
    const char* name;
    const char* usecmap;  // the CMap this one adds to; recorded, never followed
    int range_count;
    const BuiltinCMapRange* ranges;
    int xrange_count;  // ranges whose codes or values need more than 16 bits
    const BuiltinCMapRange* xranges;
    int mrange_count;
    const BuiltinCMapMRange* mranges;
    int dictionary_length;
    const int32_t* dictionary;
};

extern const BuiltinCMap kBuiltinCMapAdobeCNS1UCS2;
extern const BuiltinCMap kBuiltinCMapAdobeGB1UCS2;
extern const BuiltinCMap kBuiltinCMapAdobeJapan1UCS2;
extern const BuiltinCMap kBuiltinCMapAdobeKorea1UCS2;
extern const BuiltinCMap kBuiltinCMapTrueTypeUCS2;

}  // namespace CorExtract
