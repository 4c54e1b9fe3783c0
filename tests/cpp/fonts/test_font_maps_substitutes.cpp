// Substitute font file candidates for fonts without an embedded program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fonts/standard_font_files.h"

using namespace CorExtract;

namespace {

// Builds the expected paths in search order: the current directory first, then one to five levels
// up. The tests compare whole vectors, so the order counts as much as the names.
std::vector<std::string> urw(const std::string& file) {
    std::vector<std::string> out;
    for (const char* p : {"", "../", "../../", "../../../", "../../../../", "../../../../../"})
        out.push_back(std::string(p) + "resources/fonts/urw/" + file);
    return out;
}

std::vector<std::string> candidates(const std::string& name) {
    return standard_font_file_candidates(name.data(), name.size());
}

// The candidate list depends on two pieces of process-wide state, the WINDIR variable and the
// module resource directory. The fixture clears both before each test and afterwards puts WINDIR
// back as it was, so results do not depend on the machine or on test order.
class CandidateTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* w = std::getenv("WINDIR");
        // Set-but-empty and unset are different states, so a flag is kept beside the saved text.
        // TearDown could not tell them apart from an empty string.
        had_windir_ = w != nullptr;
        if (w) windir_ = w;
        // With WINDIR unset the code under test falls back to C:\Windows, which the expected paths
        // rely on.
        unsetenv("WINDIR");
        set_module_resource_dir("");
    }
    void TearDown() override {
        if (had_windir_) setenv("WINDIR", windir_.c_str(), 1);
        else unsetenv("WINDIR");
        set_module_resource_dir("");
    }
    bool had_windir_ = false;
    std::string windir_;
};

TEST_F(CandidateTest, FamiliesStylesAndWindowsFiles) {
    const std::string win = "C:\\Windows\\Fonts\\";
    // The two lists follow separate rules. "TimesCourier" gets the Courier file from the URW set
    // but times.ttf from Windows, and "ArialBdMT" gets a bold URW file but no arialbd.ttf. A
    // family's own Windows file comes before the general pair arial.ttf and times.ttf and is not
    // removed when it repeats one of them, so Helvetica lists arial.ttf twice.
    struct Case {
        std::string name, urw_file;
        std::vector<std::string> windows;
    } cases[] = {
        {"Symbol", "StandardSymbolsPS.cff", {"symbol.ttf", "arial.ttf", "times.ttf"}},
        {"ZapfDingbats", "Dingbats.cff", {"arial.ttf", "times.ttf"}},
        {"Helvetica", "NimbusSans-Regular.cff", {"arial.ttf", "arial.ttf", "times.ttf"}},
        {"ABCDEF+Helvetica-Bold", "NimbusSans-Bold.cff", {"arialbd.ttf", "arial.ttf", "times.ttf"}},
        {"/HELVETICA-BOLD", "NimbusSans-Bold.cff", {"arialbd.ttf", "arial.ttf", "times.ttf"}},
        {"Helvetica-BoldOblique", "NimbusSans-BoldItalic.cff", {"arialbi.ttf", "arial.ttf", "times.ttf"}},
        {"Arial-BoldMT", "NimbusSans-Bold.cff", {"arial.ttf", "times.ttf"}},
        {"Times-BoldItalic", "NimbusRoman-BoldItalic.cff", {"timesbi.ttf", "arial.ttf", "times.ttf"}},
        {"Times-Roman", "NimbusRoman-Regular.cff", {"times.ttf", "arial.ttf", "times.ttf"}},
        {"Courier-Oblique", "NimbusMonoPS-Italic.cff", {"couri.ttf", "arial.ttf", "times.ttf"}},
        {"Helvetica-Black", "NimbusSans-Bold.cff", {"arialbd.ttf", "arial.ttf", "times.ttf"}},
        {"Helvetica-Demi", "NimbusSans-Bold.cff", {"arialbd.ttf", "arial.ttf", "times.ttf"}},
        {"ArialBdMT", "NimbusSans-Bold.cff", {"arial.ttf", "times.ttf"}},
        {"TimesCourier", "NimbusMonoPS-Regular.cff", {"times.ttf", "arial.ttf", "times.ttf"}},
        {"NimbusRoman-Italic", "NimbusRoman-Italic.cff", {"arial.ttf", "times.ttf"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> want = urw(c.urw_file);
        for (const auto& w : c.windows) want.push_back(win + w);
        EXPECT_EQ(candidates(c.name), want) << c.name;
    }
    // An unknown or empty name yields no URW path, just the general Windows pair.
    EXPECT_EQ(candidates("Foo"), (std::vector<std::string>{win + "arial.ttf", win + "times.ttf"}));
    EXPECT_EQ(candidates(""), (std::vector<std::string>{win + "arial.ttf", win + "times.ttf"}));
    // A null pointer with length 0 counts as an empty name.
    EXPECT_EQ(standard_font_file_candidates(nullptr, 0).size(), 2u);
}

TEST_F(CandidateTest, WindirIsUsedAsItStands) {
    setenv("WINDIR", "D:\\Win\\", 1);
    // The separator is added without looking at the value's end, so a trailing backslash gives two
    // in a row.
    EXPECT_EQ(candidates("Foo").front(), "D:\\Win\\\\Fonts\\arial.ttf");
    setenv("WINDIR", "", 1);
    // An empty value is used as it is and does not bring back the C:\Windows default.
    EXPECT_EQ(candidates("Foo").front(), "\\Fonts\\arial.ttf");
}

TEST_F(CandidateTest, ModuleResourceDirComesAfterTheRelativePaths) {
    set_module_resource_dir("/opt/site-packages");
    std::vector<std::string> got = candidates("Courier-Bold");
    // Six relative paths, one module path and three Windows files make ten, which puts the module
    // path at index 6.
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[5], "../../../../../resources/fonts/urw/NimbusMonoPS-Bold.cff");
    EXPECT_EQ(got[6], "/opt/site-packages/resources/fonts/urw/NimbusMonoPS-Bold.cff");
    EXPECT_EQ(got[7], "C:\\Windows\\Fonts\\courbd.ttf");
    // No family file, no module path.
    EXPECT_EQ(candidates("Foo").size(), 2u);
}

}  // namespace
