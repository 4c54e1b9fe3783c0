/*
 * Keeps a lazily started FreeType library in thread-local storage, so access needs no lock.
 */
#include "fonts/freetype_tls.h"

namespace CorExtract {

thread_local CorFreeTypeThreadState freetype_tls;

CorFreeTypeThreadState::~CorFreeTypeThreadState() {
    // Null if the thread never asked or FreeType failed to start.
    if (library) FT_Done_FreeType(library);
}

FT_Library get_thread_freetype_library() {
    if (!freetype_tls.initialized) {
        freetype_tls.initialized = true;
        if (FT_Init_FreeType(&freetype_tls.library) != 0) freetype_tls.library = nullptr;
    }
    return freetype_tls.library;
}

}  // namespace CorExtract
