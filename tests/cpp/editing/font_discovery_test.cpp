/*
 * Exercises the way font files get from disk into font_slot_grid and what the cache keeps between
 * calls. The tests link installed fonts into scratch directories, run scan_font_directory or
 * prepare_font_cache on them and look at the cells, where the row means bold and the column
 * italic. The grid, coverage_grid and cached_fonts_dir are shared global state. Tests that create
 * their own FreeType library must therefore clear the cache before closing it. Tests that need a
 * real font are skipped on machines without it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <fstream>
#include <sys/stat.h>

#include "editing/insert_text/font_cache.h"
#include "editing/insert_text/font_family.h"
#include "tests/cpp/editing/shaping_test_support.h"

using namespace Corvane;
using shaping_test::FontCacheTest;
using shaping_test::kDejaVuSans;
using shaping_test::kNimbusSans;
using shaping_test::kNimbusSansBold;
using shaping_test::ScratchDir;

namespace {

size_t slot_count() {
    size_t n = 0;
    for (auto& row : font_slot_grid)
        for (auto& cell : row) n += cell.size();
    return n;
}

void write_file(const std::filesystem::path& p, const std::string& data) {
    // The stream closes when the function returns, so the data is in the file before a scan
    // starts.
    std::ofstream out(p, std::ios::binary);
    out << data;
}

}  // namespace

TEST(FontFamilyKey, NormalisesTagsSuffixesAndPunctuation) {
    // Worked through for the first row: the six capitals and '+' go as a subset tag, then
    // "-BoldMT" goes as a suffix, and the rest is lowercased. "TimesNewRomanPS-BoldItalicMT" loses
    // only its "MT"; "-BoldItalic" stays, less its hyphen.
    const std::pair<const char*, const char*> cases[] = {
        {"ABCDEF+Arial-BoldMT", "arial"},
        {"Helvetica-Oblique", "helvetica"},
        {"Times New Roman", "timesnewroman"},
        {"TimesNewRomanPS-BoldMT", "timesnewromanps"},
        {"TimesNewRomanPS-BoldItalicMT", "timesnewromanpsbolditalic"},
        {"AB+CD", "abcd"},                  // too short to carry a subset tag
        {"Abcdefgh+Font", "abcdefghfont"},  // '+' at index 8 marks no tag
        {"Foo-ROMAN", "foo"},               // suffixes compare without case
        {"", ""},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(normalize_font_family(std::string(name)), key) << name;
}

TEST_F(FontCacheTest, FindByFamilyMatchesBothWaysButNotShortFamilies) {
    shaping_test::add_fake_slot(0, 0, "Arial Narrow", {'a'});
    shaping_test::add_fake_slot(0, 1, "Arial", {'a'});
    shaping_test::add_fake_slot(1, 0, "Sym", {'a'});
    // The key is assigned directly, so it does not go through the normalisation of names.
    shaping_test::add_fake_slot(1, 1, "x", {'a'}).family = "symbolmt";
    // Either key may contain the other: "arial" is found inside "arialnarrow" here, and the next
    // check has the longer key on the request side.
    EXPECT_EQ(find_font_by_family(0, 0, "arial")->family, "arialnarrow");
    EXPECT_EQ(find_font_by_family(0, 1, "arialnarrow")->family, "arial");
    EXPECT_EQ(find_font_by_family(1, 0, "symbol"), nullptr);  // "sym" has only 3 characters
    EXPECT_EQ(find_font_by_family(1, 1, "symbol")->family, "symbolmt");
    // An empty key would be contained in every family, so it has to be refused explicitly.
    EXPECT_EQ(find_font_by_family(0, 0, ""), nullptr);
}

TEST_F(FontCacheTest, ScanTakesOnlyTtfAndOtfRegularFilesOfTheDirectoryItself) {
    SKIP_WITHOUT_FONT(kDejaVuSans);
    SKIP_WITHOUT_FONT(kNimbusSans);
    ScratchDir dir;
    // The upper-case extensions must be accepted too; these two links are the only entries that
    // should end up in the grid.
    dir.link(kDejaVuSans, "Sans.TTF");
    dir.link(kNimbusSans, "Sans.OTF");
    // Only the last extension counts, so "Sans.ttf.bak" is left out although it holds a valid
    // font.
    for (const char* name : {"Sans.ttc", "Sans.woff", "Sans.ttf.bak"}) dir.link(kDejaVuSans, name);
    std::filesystem::create_directory(dir.path() / "x.ttf");
    std::filesystem::create_directory(dir.path() / "sub");
    std::filesystem::create_symlink(kDejaVuSans, dir.path() / "sub" / "inner.ttf");
    // These two have an accepted extension but no font inside, so they get past the name check and
    // must be dropped when opened.
    write_file(dir.path() / "empty.ttf", "");
    write_file(dir.path() / "garbage.otf", "this is not a font");
    dir.link("/nonexistent/target.ttf", "dangling.ttf");
    // A link to itself can never be resolved, so asking for its file type fails; the scan has to
    // survive that.
    std::filesystem::create_symlink("loop.ttf", dir.path() / "loop.ttf");
    // A FIFO is no regular file: opening it would block the scan.
    ASSERT_EQ(mkfifo((dir.path() / "pipe.ttf").c_str(), 0600), 0);

    // Capturing starts before the scan so that the later check can prove that unusable entries are
    // passed over without a message.
    testing::internal::CaptureStderr();
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    scan_font_directory(dir.str(), lib);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(slot_count(), 2u);
    ASSERT_EQ(font_slot_grid[0][0].size(), 2u);
    for (const FontSlot& s : font_slot_grid[0][0]) {
        EXPECT_TRUE(s.regular);
        // The coverage table has its full size whatever the font contains, so it can be indexed by
        // code point.
        EXPECT_EQ(s.coverage.size(), kCoverageSize);
        EXPECT_NE(s.hb_font, nullptr);
        EXPECT_EQ(s.type0_id, -1);
    }
    // Closing a FreeType library also destroys its faces. The slots must release theirs first, or
    // they would be left with dangling handles.
    clear_font_cache();
    FT_Done_FreeType(lib);
}

TEST_F(FontCacheTest, StyleComesFromFlagsFileNameAndFamily) {
    SKIP_WITHOUT_FONT(kNimbusSans);
    SKIP_WITHOUT_FONT(kNimbusSansBold);
    ScratchDir dir;
    dir.link(kNimbusSans, "foo-slanted.otf");   // regular: "slanted" means nothing
    dir.link(kNimbusSans, "foo-oblique.otf");   // italic by file name
    dir.link(kNimbusSans, "Foo-BoldItalic.otf");  // bold italic by file name
    dir.link(kNimbusSansBold, "plain.otf");     // bold by the face's style flags
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    scan_font_directory(dir.str(), lib);
    // Three of the four links lead to the same regular font, so only their file names can have
    // spread them over different cells.
    EXPECT_EQ(font_slot_grid[0][0].size(), 1u);
    EXPECT_EQ(font_slot_grid[0][1].size(), 1u);
    EXPECT_EQ(font_slot_grid[1][0].size(), 1u);
    EXPECT_EQ(font_slot_grid[1][1].size(), 1u);
    const FontSlot& upright = font_slot_grid[0][0].front();
    // face_name keeps the spelling found in the font, while family holds the normalised key used
    // for matching.
    EXPECT_EQ(upright.face_name, "Nimbus Sans");
    EXPECT_EQ(upright.family, "nimbussans");
    EXPECT_FALSE(upright.is_bold || upright.is_italic);
    EXPECT_TRUE(font_slot_grid[1][0].front().is_bold);
    EXPECT_TRUE(upright.coverage['A']);
    EXPECT_FALSE(upright.coverage[0x5D0]);  // no Hebrew in this font
    clear_font_cache();
    FT_Done_FreeType(lib);
}

TEST_F(FontCacheTest, MissingDirectoryLeavesTheGridAsItWas) {
    shaping_test::add_fake_slot(0, 0, "Keep", {'a'});
    // Neither path gives the scan a file to open, so it can do without a library.
    scan_font_directory("/nonexistent/corvane/fonts", nullptr);
    scan_font_directory(kNimbusSans, nullptr);  // a file, not a directory
    EXPECT_EQ(slot_count(), 1u);
    // A NUL inside the path must not make it name the directory before the NUL.
    if (shaping_test::have(kNimbusSans)) {
        ScratchDir dir;
        dir.link(kNimbusSans, "n.otf");
        FT_Library lib = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&lib), 0);
        // The NUL is added through a counted string because a "\0" literal would end at once and
        // append nothing. Cut at the NUL, the path would name the scratch directory and its font
        // would be added.
        scan_font_directory(dir.str() + std::string(1, '\0') + "/elsewhere", lib);
        EXPECT_EQ(slot_count(), 1u);
        scan_font_directory(dir.str(), lib);
        // The same directory without the NUL does deliver its font. The count goes from 1 to 2
        // because a scan adds to the grid and does not replace it.
        EXPECT_EQ(slot_count(), 2u);
        clear_font_cache();
        FT_Done_FreeType(lib);
    }
}

TEST_F(FontCacheTest, CacheIsKeptForTheSameDirectoryAndRebuiltForAnother) {
    SKIP_WITHOUT_FONT(kDejaVuSans);
    SKIP_WITHOUT_FONT(kNimbusSans);
    ScratchDir a, b;
    a.link(kNimbusSans, "a.otf");
    b.link(kDejaVuSans, "b.ttf");
    b.link(kNimbusSans, "c.otf");
    ASSERT_TRUE(prepare_font_cache(a.str()));
    EXPECT_EQ(cached_fonts_dir, a.str());
    ASSERT_EQ(coverage_grid[0][0].size(), 1u);
    // coverage_grid repeats each slot's coverage under the same cell and index, so the two grids
    // must be rebuilt together.
    EXPECT_EQ(coverage_grid[0][0][0], font_slot_grid[0][0][0].coverage);

    // The address is kept to tell a reused slot from an equal one built anew. The fields set below
    // imitate what an earlier job leaves in a slot.
    FontSlot* first = &font_slot_grid[0][0][0];
    first->used = true;
    first->used_codepoints.insert('A');
    first->glyph_unicodes[5] = {'A'};
    std::filesystem::create_symlink(kDejaVuSans, a.path() / "later.ttf");  // not seen: no rescan
    ASSERT_TRUE(prepare_font_cache(a.str()));
    // The second call keeps the slot itself but wipes its record of use, so one job's characters
    // do not leak into the next.
    EXPECT_EQ(&font_slot_grid[0][0][0], first);
    EXPECT_EQ(font_slot_grid[0][0].size(), 1u);
    EXPECT_FALSE(first->used);
    EXPECT_TRUE(first->used_codepoints.empty());
    EXPECT_TRUE(first->glyph_unicodes.empty());

    // Another directory replaces the contents: two slots, not three. The pointer kept above must
    // not be used after this call.
    ASSERT_TRUE(prepare_font_cache(b.str()));
    EXPECT_EQ(font_slot_grid[0][0].size(), 2u);
    EXPECT_EQ(coverage_grid[0][0].size(), 2u);
    EXPECT_EQ(cached_fonts_dir, b.str());
}

TEST_F(FontCacheTest, NoFontAnywhereStaysInvalid) {
    ScratchDir empty;
    const std::vector<std::string> no_system_fonts;
    // Without this empty list the fonts installed on the machine would be found and the cache
    // would become valid.
    set_system_font_directories(&no_system_fonts);
    // Declared after the list, so it is destroyed before it: the global pointer is reset while the
    // list still exists, also when an assertion leaves the test early.
    struct Restore {
        ~Restore() { set_system_font_directories(nullptr); }
    } restore;
    EXPECT_FALSE(prepare_font_cache(empty.str()));
    EXPECT_TRUE(font_grid_empty());
    // Still invalid: the next call discovers again and finds the font added meanwhile.
    if (shaping_test::have(kNimbusSans)) {
        std::filesystem::create_symlink(kNimbusSans, empty.path() / "n.otf");
        EXPECT_TRUE(prepare_font_cache(empty.str()));
        EXPECT_FALSE(font_grid_empty());
    }
}

TEST(FontSlotRecord, MoveLeavesNoHandlesBehind) {
    SKIP_WITHOUT_FONT(kNimbusSans);
    ScratchDir dir;
    dir.link(kNimbusSans, "n.otf");
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    // This test does not use the fixture, so it empties the grid itself before counting on a
    // single slot.
    clear_font_cache();
    scan_font_directory(dir.str(), lib);
    ASSERT_EQ(font_slot_grid[0][0].size(), 1u);
    FontSlot moved = std::move(font_slot_grid[0][0][0]);
    // The emptied slot stays in the grid and will still be destroyed; null handles keep it from
    // releasing what the new owner holds.
    EXPECT_EQ(font_slot_grid[0][0][0].face, nullptr);
    EXPECT_EQ(font_slot_grid[0][0][0].hb_font, nullptr);
    ASSERT_NE(moved.face, nullptr);
    // FreeType reads a memory face from the caller's buffer throughout the face's life. The move
    // must hand over that very buffer, since a fresh copy would leave the face pointing at the old
    // one.
    EXPECT_EQ(static_cast<const void*>(moved.face->stream->base), static_cast<const void*>(moved.bytes.data()));
    // Index 0 means a missing glyph, so a positive one shows that the moved face can still be
    // read.
    EXPECT_GT(FT_Get_Char_Index(moved.face, 'A'), 0u);
    // Destroying the emptied slot first, and the real owner in the next step, covers both ends of
    // the move before the library closes.
    clear_font_cache();
    { FontSlot gone = std::move(moved); }
    FT_Done_FreeType(lib);
}

TEST_F(FontCacheTest, FallbackDirectoriesRelativeToTheWorkingDirectory) {
    SKIP_WITHOUT_FONT(kNimbusSans);
    SKIP_WITHOUT_FONT(kDejaVuSans);
    ScratchDir work, user;
    std::filesystem::create_directories(work.path() / "fonts");  // empty: the search goes on
    std::filesystem::create_directories(work.path() / "corvane" / "fonts");
    std::filesystem::create_symlink(kDejaVuSans, work.path() / "corvane" / "fonts" / "d.ttf");
    // The working directory belongs to the whole process. It is put back before the assertions,
    // because a failing ASSERT leaves the function and later tests would run in a deleted
    // directory.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    const bool found = prepare_font_cache(user.str());
    std::filesystem::current_path(before);
    ASSERT_TRUE(found);
    ASSERT_EQ(font_slot_grid[0][0].size(), 1u);
    EXPECT_EQ(font_slot_grid[0][0][0].family, "dejavusans");
    EXPECT_EQ(cached_fonts_dir, user.str());  // recorded for the directory asked for

    // The first of the fallbacks that has a font wins.
    clear_font_cache();
    // Both fallback folders now have a font. The single slot expected below shows that the search
    // stops at ./fonts and does not merge the two.
    std::filesystem::create_symlink(kNimbusSans, work.path() / "fonts" / "n.otf");
    std::filesystem::current_path(work.path());
    const bool again = prepare_font_cache("");
    std::filesystem::current_path(before);
    ASSERT_TRUE(again);
    EXPECT_EQ(font_slot_grid[0][0][0].family, "nimbussans");
    EXPECT_EQ(font_slot_grid[0][0].size(), 1u);
}

TEST_F(FontCacheTest, SystemFontFoldersComeLastAndAreSearchedInDepth) {
    SKIP_WITHOUT_FONT(kNimbusSans);
    SKIP_WITHOUT_FONT(kDejaVuSans);
    ScratchDir user, system_a, system_b, work;
    // The font lies two levels down, which a scan of a plain fonts directory would not reach.
    std::filesystem::create_directories(system_a.path() / "truetype" / "dejavu");
    std::filesystem::create_symlink(kDejaVuSans, system_a.path() / "truetype" / "dejavu" / "d.ttf");
    std::filesystem::create_directories(system_b.path() / "opentype");
    std::filesystem::create_symlink(kNimbusSans, system_b.path() / "opentype" / "n.otf");
    // The last entry does not exist and must not spoil what the other two deliver.
    const std::vector<std::string> dirs = {system_a.str(), system_b.str(), system_a.str() + "/none"};
    set_system_font_directories(&dirs);
    // Resets the pointer before the list above goes out of scope, whichever way the test ends.
    struct Restore {
        ~Restore() { set_system_font_directories(nullptr); }
    } restore;
    // Every system folder contributes, in the listed order.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work.path());  // no ./fonts here
    const bool found = prepare_font_cache(user.str());
    std::filesystem::current_path(before);
    ASSERT_TRUE(found);
    ASSERT_EQ(font_slot_grid[0][0].size(), 2u);
    EXPECT_EQ(font_slot_grid[0][0][0].family, "dejavusans");
    EXPECT_EQ(font_slot_grid[0][0][1].family, "nimbussans");
    // Installed fonts are mapped, not read into the slot; their program is read when embedded.
    EXPECT_TRUE(font_slot_grid[0][0][0].bytes.empty());
    // The slot's own buffer is empty, so the full file size here shows that program_bytes fetches
    // the data from elsewhere.
    EXPECT_EQ(font_slot_grid[0][0][0].program_bytes().size(), std::filesystem::file_size(kDejaVuSans));
    // A fonts directory with fonts keeps the system folders out.
    clear_font_cache();
    user.link(kNimbusSans, "mine.otf");
    // The cache was last built for this same directory, so without the clear above the system
    // fonts would be kept and the new file not noticed.
    ASSERT_TRUE(prepare_font_cache(user.str()));
    EXPECT_EQ(font_slot_grid[0][0].size(), 1u);
    // A font from the given directory is held in the slot in full, unlike the installed ones
    // above.
    EXPECT_EQ(font_slot_grid[0][0][0].bytes.size(), std::filesystem::file_size(kNimbusSans));
}

TEST(FontCacheDefaults, SystemFoldersIncludeTheUsersAndTheSystems) {
    const std::vector<std::string> dirs = system_font_directories();
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), "/usr/share/fonts"), dirs.end());
    const char* home = std::getenv("HOME");
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // A non-empty XDG_DATA_HOME takes the place of ~/.local/share, so the path below can be
    // expected only when that variable is unset or empty.
    if (home && *home && !(data_home && *data_home)) {
        // The user's own folder has to come first, because fonts enter the grid in the order of
        // this list.
        EXPECT_EQ(dirs.front(), std::string(home) + "/.local/share/fonts");
    }
}
