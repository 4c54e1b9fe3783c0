// One FreeType library per thread for the builders that open font programs, so faces opened on
// different threads never share a library. Created on first use, never released.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

namespace CorExtract {

struct CorFreeTypeThreadState {
    bool initialized = false;
    FT_Library library = nullptr;
};

extern thread_local CorFreeTypeThreadState freetype_tls;

// The calling thread's library, or null when FreeType could not start on this thread (a failed
// start is not retried: every later caller on the thread skips its FreeType work).
FT_Library get_thread_freetype_library();

}  // namespace CorExtract
