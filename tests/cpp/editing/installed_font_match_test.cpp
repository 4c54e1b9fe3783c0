/*
 * Checks which font file match_installed_font picks for a family, weight and slant. The tests fill
 * scratch folders with links to DejaVu fonts, then pass one folder together with an explicit list
 * of other font directories, so the fonts installed on the machine cannot sway the answer. Results
 * are compared by file name and, in places, by the family_found flag. Each test that runs to its
 * end calls reset_installed_font_match last, so no test leaves matcher state to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "editing/insert_text/installed_font_match.h"
#include "tests/cpp/editing/shaping_test_support.h"

using namespace Corvane;
using shaping_test::ScratchDir;

namespace {

// Ends in a slash because file names are appended to it directly.
const std::string kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// A folder holding the files that drew the hand-written search astray: a mathematical face, an
// extra-light and a condensed bold of the family, beside the regular and bold ones.
void fill_dejavu_folder(const ScratchDir& dir) {
    for (const char* name : {"DejaVuMathTeXGyre.ttf", "DejaVuSans-ExtraLight.ttf", "DejaVuSansCondensed-Bold.ttf",
                             "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf"}) {
        // A face that is not installed is left out, so no link points at a missing file.
        if (shaping_test::have(kDejaVuDir + name)) dir.link(kDejaVuDir + name, name);
    }
}

}  // namespace

TEST(InstalledFontMatch, DeclaredFamilyWeightWidthAndSlantDecide) {
    SKIP_WITHOUT_FONT(kDejaVuDir + "DejaVuSans-Bold.ttf");
    ScratchDir dir;
    fill_dejavu_folder(dir);
    const std::vector<std::string> no_system_fonts;
    struct Case {
        const char* family;
        bool bold, italic;
        const char* file;
        bool found;
    };
    // Spelling is loose: "dejavusans" finds the family declared as "DejaVu Sans". An empty family
    // and an unknown one both end at the regular sans.
    for (const Case& c : {Case{"", false, false, "DejaVuSans.ttf", true},
                          Case{"DejaVu Sans", false, false, "DejaVuSans.ttf", true},
                          Case{"dejavusans", true, false, "DejaVuSans-Bold.ttf", true},
                          Case{"DejaVu Serif", false, false, "DejaVuSerif.ttf", true},
                          // The only serif has no bold: the family still wins over the weight.
                          Case{"DejaVu Serif", true, false, "DejaVuSerif.ttf", true},
                          Case{"No Such Family", false, false, "DejaVuSans.ttf", false}}) {
        SCOPED_TRACE(std::string(c.family) + (c.bold ? " bold" : ""));
        const InstalledFontMatch m = match_installed_font(dir.str(), &no_system_fonts, c.family, c.bold, c.italic);
        EXPECT_EQ(file_name(m.path), c.file);
        // The flag tells a real match from a fallback: "" and "No Such Family" give the same file,
        // but only the latter reports false.
        EXPECT_EQ(m.family_found, c.found);
    }
    reset_installed_font_match();
}

TEST(InstalledFontMatch, TheFolderComesFirstThenTheOtherFonts) {
    SKIP_WITHOUT_FONT(kDejaVuDir + "DejaVuSans-Bold.ttf");
    ScratchDir mine, others;
    mine.link(kDejaVuDir + "DejaVuSerif.ttf", "DejaVuSerif.ttf");
    others.link(kDejaVuDir + "DejaVuSans.ttf", "DejaVuSans.ttf");
    others.link(kDejaVuDir + "DejaVuSans-Bold.ttf", "DejaVuSans-Bold.ttf");
    const std::vector<std::string> system{others.str()};
    // No family asked for: the folder's only font, though the others hold a sans.
    EXPECT_EQ(file_name(match_installed_font(mine.str(), &system, "", false, false).path), "DejaVuSerif.ttf");
    // The folder holds just a serif, so a named family must be looked for in the other directories
    // too; being first does not let the folder win with the wrong family.
    const InstalledFontMatch sans = match_installed_font(mine.str(), &system, "DejaVu Sans", true, false);
    EXPECT_EQ(file_name(sans.path), "DejaVuSans-Bold.ttf");
    EXPECT_TRUE(sans.family_found);
    // No folder and no fonts at all: nothing.
    const std::vector<std::string> none;
    // An empty path is how the matcher says that it found nothing.
    EXPECT_EQ(match_installed_font("", &none, "DejaVu Sans", false, false).path, "");
    reset_installed_font_match();
}

TEST(InstalledFontMatch, ThreadsWithTheirOwnFoldersAgreeWithOneThread) {
    SKIP_WITHOUT_FONT(kDejaVuDir + "DejaVuSans-Bold.ttf");
    ScratchDir a, b;
    fill_dejavu_folder(a);
    b.link(kDejaVuDir + "DejaVuSerif.ttf", "DejaVuSerif.ttf");
    const std::vector<std::string> none;
    // The expected paths are taken on one thread before the others start.
    const std::string want_a = match_installed_font(a.str(), &none, "", true, false).path;
    const std::string want_b = match_installed_font(b.str(), &none, "", true, false).path;
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write the same element and no lock is needed; they
    // are read after the joins.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Each thread changes folder on every call, and threads of odd and even number
                // start on different folders: at i = 0, thread 0 asks for a and thread 1 for b. An
                // answer kept for one folder and given for the other would be counted.
                const bool first = (i + t) % 2 == 0;
                const InstalledFontMatch m = match_installed_font(first ? a.str() : b.str(), &none, "", true, false);
                if (m.path != (first ? want_a : want_b)) ++wrong[t];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << t;
    reset_installed_font_match();
}
