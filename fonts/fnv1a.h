// FNV-1a 64 over bytes: a cheap content key for font programs and files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace CorExtract {

inline uint64_t fnv1a_64(const uint8_t* data, size_t size) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}

}  // namespace CorExtract
