#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "document/dict_text.h"
#include "editing/insert_text/font_cache.h"
#include "editing/insert_rects/insert_rects.h"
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
    fs::path dir = fs::path(temp_dir()) / name;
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

TEST_F(InsertText, ContentsShapesAndPagesOutsideTheDocument) {
    std::string dir = font_dir("fonts_shapes", {kDejaVu});
    // Page 3 refers to an array object 9; page 4 has no /Contents. Max object 9: font 10..14,
    // wrappers 15 and 16, streams 17 and 18.
    std::map<int, std::string> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] /Resources << /Font << >> >> >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>"},
        {4, "<< /Type /Page /Parent 2 0 R /Resources 8 0 R >>"},
        {7, stream_body("0 g")},
        {8, "<< /ProcSet [/PDF] >>"},
        {9, "[7 0 R]"},
    };
    std::string pdf = classic_pdf(objs);
    auto doc = corvane_test::open_text(pdf);
    InsertTextTaskMap tasks = {{0, {task("One", 72, 72, 300, 100)}}, {1, {task("Two", 72, 72, 300, 100)}}};
    // A page the document does not have refuses the whole job before anything is written.
    for (int outside : {2, -1}) {
        InsertTextTaskMap bad = tasks;
        bad[outside] = {task("Nowhere", 72, 72, 300, 100)};
        testing::internal::CaptureStdout();
        EXPECT_THROW(Corvane::InsertTextToMultiplePages(doc.get(), bad, dir, {}, 2), std::out_of_range) << outside;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    testing::internal::CaptureStdout();
    Corvane::InsertTextReport report;
    auto out = Corvane::InsertTextToMultiplePages(doc.get(), tasks, dir, {}, 2, &report);
    // The timings come back to the caller; nothing is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(out.empty());
    std::vector<std::string> phases;
    for (const auto& [name, seconds] : report.timings.phases) {
        phases.push_back(name);
        EXPECT_GE(seconds, 0.0) << name;
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"font resolve", "font subset", "pages", "page dictionaries",
                                                 "incremental save"}));
    std::string upd = update_of(out, pdf);
    // The array object stays as it is (another page may name it); page 3 lists its streams itself.
    EXPECT_TRUE(object_in(upd, 9).empty()) << object_in(upd, 9);
    EXPECT_NE(object_in(upd, 3).find("/Contents [ 15 0 R 7 0 R 16 0 R 17 0 R ]"), std::string::npos)
        << object_in(upd, 3);
    EXPECT_NE(object_in(upd, 4).find("/Contents 18 0 R"), std::string::npos) << object_in(upd, 4);
    EXPECT_NE(object_in(upd, 8).find("/Font << /"), std::string::npos) << object_in(upd, 8);
    EXPECT_NE(object_in(upd, 2).find("/Font << /"), std::string::npos) << object_in(upd, 2);
    EXPECT_TRUE(object_in(upd, 19).empty());
    auto reread = CorExtract::CorPdfDocument::open_from_memory(out);
    EXPECT_NE(text_of(reread->get_page_content(0)).find("0 g"), std::string::npos);
    EXPECT_NE(text_of(reread->get_page_content(1)).find(" Tj"), std::string::npos);
}

TEST_F(InsertText, NoFontsAnywhereIsAnError) {
    std::string dir = font_dir("fonts_none", {});
    auto doc = corvane_test::open_text(classic_pdf(corvane_test::simple_pages(1)));
    const std::vector<std::string> no_system_fonts;
    Corvane::set_system_font_directories(&no_system_fonts);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        Corvane::InsertTextToMultiplePages(doc.get(), {{0, {task("x", 0, 0, 10, 10)}}}, dir, {}, 0);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no font found"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(dir), std::string::npos) << e.what();
    }
    // A folder that does not exist is named as such, not searched around.
    EXPECT_THROW(Corvane::InsertTextToMultiplePages(doc.get(), {{0, {task("x", 0, 0, 10, 10)}}}, dir + "/missing",
                                                    {}, 0),
                 std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Corvane::set_system_font_directories(nullptr);
}

TEST_F(InsertText, DocumentsThatCannotTakeAnUpdateAreRefused) {
    std::string dir = font_dir("fonts_refused", {kDejaVu});
    const std::string pages = classic_pdf(corvane_test::simple_pages(1));
    std::string encrypted = pages;
    encrypted.insert(encrypted.rfind("trailer\n<<") + 10, " /Encrypt << /Filter /Standard >>");
    std::string no_startxref = pages.substr(0, pages.rfind("startxref"));
    // Loose text content and no page tree: the pages are only guesses the update cannot reach.
    std::string no_tree = classic_pdf({{1, "<< /Type /Catalog >>"}, {2, stream_body("BT /F1 12 Tf (Hi) Tj ET")}});
    struct Case {
        const char* name;
        std::string pdf;
        const char* message;
    };
    for (const Case& c : {Case{"encrypted", encrypted, "encrypted"}, Case{"no startxref", no_startxref, "cross-reference"},
                          Case{"no page tree", no_tree, "page tree"}}) {
        SCOPED_TRACE(c.name);
        auto doc = CorExtract::CorPdfDocument::open_from_memory(std::vector<uint8_t>(c.pdf.begin(), c.pdf.end()));
        ASSERT_TRUE(doc);
        ASSERT_GT(doc->count_pages(), 0);
        testing::internal::CaptureStdout();
        try {
            Corvane::InsertTextToMultiplePages(doc.get(), {{0, {task("x", 10, 10, 100, 40)}}}, dir, {}, 1);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

// The inserted font goes where the reader looks for the page's fonts: into a /Font or /Resources
// entry that is no dictionary ("<>", null, nothing), in its place (a second key written after it
// is not the one a reader finds); past a page's /Resources that names no object (or is no
// reference), into the resources it inherits.
TEST_F(InsertText, InsertedFontsGoWhereTheReaderLooks) {
    std::string dir = font_dir("fonts_font_entry", {kDejaVu});
    struct Case {
        const char* resources;
        const char* parent;  // the page tree node's own entries
        const char* object6;
        int holder;        // the object that takes the font
        const char* key;   // its key, once, whose dictionary holds the font
        const char* gone = nullptr;  // what the update leaves out of the holder
    } cases[] = {
        {"/Resources << /Font <> /Stray >>", "", nullptr, 3, "/Font"},
        {"/Resources 6 0 R", "", "<< /Font null >>", 6, "/Font"},
        {"/Resources <> /Font << /F1 5 0 R >>", "", nullptr, 3, "/Resources"},
        {"/Resources", "", nullptr, 3, "/Resources"},
        {"/Resources 60 0 R", "/Resources << /Font << /F1 5 0 R >> >>", nullptr, 2, "/Font"},
        // "6 0 V" is no reference: the reader takes the parent's resources, not object 6.
        {"/Resources 6 0 V", "/Resources << /Font << /F1 5 0 R >> >>", "<< /Font << /F1 5 0 R >> >>", 2, "/Font"},
        // A /Font key that ends the resources, without a value: it takes the fonts (a null and a
        // second /Font key after it were written, and the reader reads the first).
        {"/Resources << /ProcSet [/PDF] /Font >>", "", nullptr, 3, "/Font"},
        {"/Resources 6 0 R", "", "<< /Font\n>>", 6, "/Font"},
        // Form feed is white space between a key and its value: the fonts there are kept.
        {"/Resources << /Font\f<< /F1 5 0 R >> >>", "", nullptr, 3, "/Font"},
        {"/Resources\f<< /Font << /F1 5 0 R >> >>", "", nullptr, 3, "/Font"},
        // So is NUL ("@" below): a /Font key followed by NUL alone ends the resources.
        {"/Resources << /Font@ >>", "", nullptr, 3, "/Font"},
        {"/Resources << /Font@<< /F1 5 0 R >> >>", "", nullptr, 3, "/Font"},
        // A reference to no dictionary is replaced whole.
        {"/Resources 6\f0 R", "", "[1 2]", 3, "/Resources", "\f0 R"},
    };
    for (const Case& c : cases) {
        std::map<int, std::string> objs = corvane_test::simple_pages(1);
        std::string resources = c.resources;
        std::replace(resources.begin(), resources.end(), '@', '\0');
        objs[3].replace(objs[3].find("/Resources"), std::string("/Resources << /Font << /F1 5 0 R >> >>").size(),
                        resources);
        objs[2].insert(objs[2].rfind(">>"), std::string(c.parent) + " ");
        if (c.object6) objs[6] = c.object6;
        const std::string pdf = classic_pdf(objs);
        CorInsertTextTask words = task("Inserted Words", 72, 100, 400, 130);
        const auto out = Corvane::InsertTextToMultiplePages(corvane_test::open_text(pdf).get(), {{0, {words}}}, dir, {}, 1);
        std::string holder = object_in(update_of(out, pdf), c.holder);
        std::replace(holder.begin(), holder.end(), '\0', ' ');  // white space, as the reader takes it
        if (objs[c.holder].find("/F1 5 0 R") != std::string::npos)
            EXPECT_NE(holder.find("/F1 5 0 R"), std::string::npos) << c.resources << ": " << holder;
        if (c.gone) EXPECT_EQ(holder.find(c.gone), std::string::npos) << c.resources << ": " << holder;
        const size_t key = CorExtract::find_whole_key(holder, c.key);
        ASSERT_NE(key, std::string::npos) << c.resources << ": " << holder;
        EXPECT_EQ(CorExtract::find_whole_key(holder.substr(key + 1), c.key), std::string::npos) << holder;
        const size_t value = holder.find_first_not_of(" \f\r\n", key + std::string(c.key).size());
        EXPECT_EQ(holder.compare(value, 2, "<<"), 0) << holder;
        EXPECT_NE(holder.find("DejaVuSans", value), std::string::npos) << holder;
    }
}

// Resources the reader takes the page's fonts from, too damaged to be written back with a font
// more: the insertion says so, naming the page, instead of giving the page resources without
// the fonts its text is read in.
TEST_F(InsertText, ResourcesTooDamagedForTheFontAreRefused) {
    std::string dir = font_dir("fonts_damaged_resources", {kDejaVu});
    struct Case {
        const char* resources;
        const char* object6;
        const char* said;
    } cases[] = {
        {"/Resources 6 0 R", "<< /ProcSet [/PDF /Text /Font << /F1 5 0 R >> >>",
         "page 0: the page's resources, object 6, are a dictionary too damaged"},
    };
    for (const Case& c : cases) {
        std::map<int, std::string> objs = corvane_test::simple_pages(1);
        objs[3].replace(objs[3].find("/Resources"), std::string("/Resources << /Font << /F1 5 0 R >> >>").size(),
                        c.resources);
        objs[6] = c.object6;
        const std::string pdf = classic_pdf(objs);
        try {
            Corvane::InsertTextToMultiplePages(corvane_test::open_text(pdf).get(),
                                               {{0, {task("Inserted Words", 72, 100, 400, 130)}}}, dir, {}, 1);
            ADD_FAILURE() << "no exception: " << c.object6;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
    }
}

// A page whose object is a stream, its own content: both insertions write the page's dictionary
// again, and wrote it without the data after it, so the page lost what it showed.
TEST_F(InsertText, APageThatIsItsOwnContentKeepsIt) {
    std::string dir = font_dir("fonts_own_content", {kDejaVu});
    std::map<int, std::string> objs = corvane_test::simple_pages(1);
    objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R "
              "/Resources << /Font << /F1 5 0 R >> >> /Length 36 >>\nstream\nBT /F1 12 Tf 72 720 Td (Hello) Tj ET\nendstream";
    const std::string pdf = classic_pdf(objs);
    ASSERT_NE(text_of(corvane_test::open_text(pdf)->get_page_content(0)).find("(Hello) Tj"), std::string::npos);
    const std::vector<uint8_t> outputs[] = {
        Corvane::InsertTextToMultiplePages(corvane_test::open_text(pdf).get(), {{0, {task("Words", 72, 100, 400, 130)}}},
                                           dir, {}, 1),
        Corvane::InsertRectsToMultiplePages(corvane_test::open_text(pdf).get(), {{0, {{10, 10, 20, 20, 0, 0, 255}}}}, {}, 1),
    };
    for (const std::vector<uint8_t>& out : outputs) {
        auto doc = CorExtract::CorPdfDocument::open_from_memory(out);
        ASSERT_EQ(doc->count_pages(), 1);
        const std::string content = text_of(doc->get_page_content(0));
        EXPECT_NE(content.find("(Hello) Tj"), std::string::npos) << content;
        EXPECT_GT(content.size(), std::string("BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n").size() + 8) << content;  // and more
    }
}
