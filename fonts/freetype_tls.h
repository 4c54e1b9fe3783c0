// One FreeType library per thread for the builders that open font programs, so faces opened on
// different threads never share a library. Created on first use and released when the thread
// ends (a thread the all-pages calls start is kept for later calls, and its library with it); a
// library kept past its thread would be lost. A face opened from it must therefore be done before
// its thread ends.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

namespace CorExtract {

struct CorFreeTypeThreadState {
    bool initialized = false;
    FT_Library library = nullptr;

    CorFreeTypeThreadState() = default;
    CorFreeTypeThreadState(const CorFreeTypeThreadState&) = delete;
    CorFreeTypeThreadState& operator=(const CorFreeTypeThreadState&) = delete;
    ~CorFreeTypeThreadState();
};

extern thread_local CorFreeTypeThreadState freetype_tls;

// The calling thread's library, or null when FreeType could not start on this thread (a failed
// start is not retried: every later caller on the thread skips its FreeType work).
FT_Library get_thread_freetype_library();

}  // namespace CorExtract
