// Values that many threads read while they copy and let go of pointers to them (a document's font
// maps), made with the count of owners apart from the value. make_shared puts the
// count on the value's first cache line: every copy of the pointer then takes that line from the
// threads that read the value, which on eight workers made the reading of a font map's size for
// each glyph cost tens of times what it cost on one.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace CorExtract {

// `value` on cache lines of its own, its count of owners elsewhere.
template <class T>
std::shared_ptr<const T> make_shared_apart(T value) {
    constexpr std::size_t kLine = 64;
    constexpr std::size_t kSize = (sizeof(T) + kLine - 1) / kLine * kLine;
    void* place = ::operator new(kSize, std::align_val_t{kLine});
    T* made = nullptr;
    try {
        made = new (place) T(std::move(value));
    } catch (...) {
        ::operator delete(place, std::align_val_t{kLine});
        throw;
    }
    return std::shared_ptr<const T>(made, [](const T* p) {
        p->~T();
        ::operator delete(const_cast<T*>(p), std::align_val_t{kLine});
    });
}

}  // namespace CorExtract
