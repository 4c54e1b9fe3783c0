/*
 * Checks that each thread lazily gets a FreeType library of its own and keeps it on later calls.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fonts/freetype_tls.h"

namespace CorExtract {
namespace {

TEST(FreeTypeTls, OneLibraryPerThreadCreatedOnce) {
    FT_Library main_lib = get_thread_freetype_library();
    ASSERT_NE(main_lib, nullptr);
    EXPECT_TRUE(freetype_tls.initialized);
    EXPECT_EQ(get_thread_freetype_library(), main_lib);
    FT_Library other = nullptr;
    bool other_started_clean = false;
    std::thread t([&] {
        // Read before the call below, which changes this thread's state.
        other_started_clean = !freetype_tls.initialized && freetype_tls.library == nullptr;
        other = get_thread_freetype_library();
    });
    // After the join, the thread's writes can be read without a lock.
    t.join();
    EXPECT_TRUE(other_started_clean);
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, main_lib);
}

}  // namespace
}  // namespace CorExtract
