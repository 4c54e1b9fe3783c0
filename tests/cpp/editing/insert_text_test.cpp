#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "editing/insert_text/font_cache.h"
#include "editing/insert_text/insert.h"
#include "tests/cpp/editing/insert_test_support.h"

using namespace insert_test;
using Corvane::CorInsertTextTask;
using Corvane::InsertTextTaskMap;

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// A fresh directory holding links to the given font files.
std::string font_dir(const std::string& name, const std::vector<std::string>& fonts) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string& f : fonts) fs::create_symlink(f, dir / fs::path(f).filename());
    return dir.string();
}

CorInsertTextTask task(const std::string& text, float x0, float y0, float x1, float y1, float size = 12) {
    CorInsertTextTask t;
    t.text = text;
    t.x0 = x0;
    t.y0 = y0;
    t.x1 = x1;
    t.y1 = y1;
    t.size = size;
    return t;
}

std::string tool_output(const std::string& cmd) {
    std::string out;
    run_command(cmd, out);
    return out;
}

}  // namespace

class InsertText : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu) || !std::filesystem::exists(kNimbus)) GTEST_SKIP() << "test fonts missing";
    }
};

TEST_F(InsertText, WordsAppearInToolsAndOurReader) {
    std::string dir = font_dir("fonts_ttf_otf", {kDejaVu, kNimbus});
    std::string pdf = classic_pdf(corvane_test::simple_pages(2));  // max object 7
    auto doc = corvane_test::open_text(pdf);
    CorInsertTextTask ttf = task("Inserted Words", 72, 100, 400, 130);
    ttf.font_family = "DejaVu Sans";
    CorInsertTextTask cff = task("Otherline here", 72, 200, 400, 230);
    cff.font_family = "Nimbus Sans";
    std::vector<std::pair<int, int>> calls;
    auto out = Corvane::InsertTextToMultiplePages(doc.get(), {{0, {ttf, cff}}, {1, {ttf}}}, dir,
                                                  [&](int done, int total) { calls.emplace_back(done, total); }, 1);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    std::string upd = update_of(out, pdf);
    // Fonts 8..12 and 13..17, wrappers 18 and 19, streams 20 and 21 in page order.
    EXPECT_NE(object_in(upd, 3).find("/Contents [ 18 0 R 4 0 R 19 0 R 20 0 R ]"), std::string::npos)
        << object_in(upd, 3);
    EXPECT_NE(object_in(upd, 5).find("21 0 R ]"), std::string::npos);
    EXPECT_NE(object_in(upd, 12).find("/Subtype /Type0"), std::string::npos);
    EXPECT_NE(object_in(upd, 17).find("/Subtype /Type0"), std::string::npos);

    std::string path = write_temp(out, "insert_text.pdf");
    if (have_tool("qpdf")) {
        std::string log;
        EXPECT_EQ(run_command("qpdf --check " + path, log), 0) << log;
    }
    if (have_tool("pdftotext")) {
        std::string text = tool_output("pdftotext -layout " + path + " -");
        EXPECT_NE(text.find("Inserted Words"), std::string::npos) << text;
        EXPECT_NE(text.find("Otherline here"), std::string::npos) << text;
        EXPECT_NE(text.find("Hello"), std::string::npos) << text;
    }
    if (have_tool("pdffonts")) {
        std::string fonts = tool_output("pdffonts " + path);
        EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("NimbusSans-Regular"), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("CID Type 0C"), std::string::npos) << fonts;
        // Every inserted font is embedded and has a ToUnicode map.
        std::istringstream lines(fonts);
        int inserted = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("Identity-H") == std::string::npos) continue;
            ++inserted;
            EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
        }
        EXPECT_EQ(inserted, 2) << fonts;
    }
}

TEST_F(InsertText, ParallelPagesGiveTheSameFileAsOneThread) {
    std::string dir = font_dir("fonts_parallel", {kDejaVu});
    std::string pdf = classic_pdf(corvane_test::simple_pages(6));
    InsertTextTaskMap tasks;
    for (int p = 0; p < 6; ++p) tasks[p] = {task("Page " + std::to_string(p) + " text", 50, 50, 300, 80)};
    auto one = Corvane::InsertTextToMultiplePages(corvane_test::open_text(pdf).get(), tasks, dir, {}, 1);
    auto many = Corvane::InsertTextToMultiplePages(corvane_test::open_text(pdf).get(), tasks, dir, {}, 4);
    auto hw = Corvane::InsertTextToMultiplePages(corvane_test::open_text(pdf).get(), tasks, dir, {}, 0);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one, many);
    EXPECT_EQ(one, hw);
}

TEST_F(InsertText, NothingToDoAndNoFonts) {
    std::string pdf = classic_pdf(corvane_test::simple_pages(1));
    auto doc = corvane_test::open_text(pdf);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Corvane::InsertTextToMultiplePages(doc.get(), {}, "", {}, 0).empty());
    EXPECT_TRUE(Corvane::InsertTextToMultiplePages(nullptr, {{0, {task("x", 0, 0, 10, 10)}}}, "", {}, 0).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
