#include <gtest/gtest.h>

#include <clocale>

#include "editing/contents_wrap.h"
#include "editing/dict_end.h"
#include "editing/insert_page_matrix.h"
#include "editing/insert_rects/insert_rects.h"
#include "tests/cpp/editing/insert_test_support.h"

using namespace insert_test;
using Corvane::CorInsertRectTask;
using Corvane::InsertRectTaskMap;

namespace {

// Catalog 1, pages 2, one page 3 whose dictionary ends with `page_extra`, plus `more` objects.
std::string one_page_pdf(const std::string& page_extra, std::map<int, std::string> more = {}) {
    more[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    more[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    more[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " >>";
    return classic_pdf(more);
}

std::vector<uint8_t> insert(const std::string& pdf, const InsertRectTaskMap& tasks,
                            std::function<void(int, int)> progress = {}) {
    auto doc = corvane_test::open_text(pdf);
    return Corvane::InsertRectsToMultiplePages(doc.get(), tasks, std::move(progress), 0);
}

}  // namespace

TEST(InsertPageMatrix, RotationsAndDegenerateBoxes) {
    CorExtract::PageGeometry g;
    g.media = {0, 0, 612, 792};
    g.crop = g.media;
    auto m = Corvane::compute_page_matrix(g);
    EXPECT_FLOAT_EQ(m[0], 1);
    EXPECT_FLOAT_EQ(m[3], -1);
    EXPECT_FLOAT_EQ(m[5], 792);
    g.rotate = 90;
    m = Corvane::compute_page_matrix(g);
    // Rotated 90: user (0,0) is at the top-left... the top-right corner of the displayed page.
    float x = m[0] * 0 + m[2] * 0 + m[4], y = m[1] * 0 + m[3] * 0 + m[5];
    EXPECT_NEAR(x, 0.0f, 1e-3);
    EXPECT_NEAR(y, 0.0f, 1e-3);
    g.rotate = -720;
    EXPECT_FLOAT_EQ(Corvane::compute_page_matrix(g)[3], -1);
    // A crop box outside the media box leaves a degenerate box, not a replacement.
    g.rotate = 0;
    g.crop = {700, 800, 900, 900};
    m = Corvane::compute_page_matrix(g);
    EXPECT_FLOAT_EQ(m[5], 800);  // y1 = max(y0, y1) = 800
    auto inv = Corvane::invert_page_matrix(Corvane::PageMatrix{0, 0, 0, 0, 5, 5});
    EXPECT_EQ(inv, (Corvane::PageMatrix{1, 0, 0, 1, 0, 0}));
}

TEST(DictEnd, SkipsStringsAndNesting) {
    std::string d = "<< /A (x >> y \\) >>) /B << /C 1 >> >> trailing";
    size_t end = Corvane::find_dict_end(d.data(), d.size(), 0);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(d.substr(end, 2), ">>");
    EXPECT_EQ(d.substr(end + 2), " trailing");
    std::string open = "<< /A (never closed";
    EXPECT_EQ(Corvane::find_dict_end(open.data(), open.size(), 0), std::string::npos);
}

TEST(RectStream, PlacesColoursAndClamps) {
    CorExtract::PageGeometry g;
    g.media = {0, 0, 612, 792};
    g.crop = g.media;
    auto m = Corvane::compute_page_matrix(g);
    EXPECT_EQ(Corvane::build_rect_stream_text({{10, 10, 20, 20, 255, 0, 0}}, m),
              "1.000 0.000 0.000 rg\n10.000 772.000 10.000 10.000 re\nf\n");
    EXPECT_EQ(Corvane::build_rect_stream_text({{10, 10, 20, 20, -5, 300, 128}}, m).substr(0, 21),
              "0.000 1.000 0.502 rg\n");
    // Rectangles beyond the float range cannot be drawn and are left out.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Corvane::build_rect_stream_text({{0, 0, inf, 20, 0, 0, 0}}, m), "");
    // Decimal commas of the process locale never reach the stream.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        EXPECT_EQ(Corvane::build_rect_stream_text({{10.5f, 10, 20, 20, 0, 0, 0}}, m).find(','), std::string::npos);
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(RectInsert, ContentsShapes) {
    struct Case {
        const char* name;
        std::string page_extra;
        std::map<int, std::string> more;
        std::string expect_page;   // expected in the rewritten page object ("" = page unchanged check)
        int array_object;          // an array object the page names, left as it is (another page may name it)
    };
    // Max object number is 12 in every case: q = 13, Q = 14, stream = 15.
    const std::map<int, std::string> base = {{12, stream_body("0 g")}};
    auto with = [&](std::map<int, std::string> m) { m.insert(base.begin(), base.end()); return m; };
    std::vector<Case> cases = {
        {"reference", "/Contents 12 0 R", with({}), "/Contents [ 13 0 R 12 0 R 14 0 R 15 0 R ]", 0},
        {"direct array", "/Contents [12 0 R 11 0 R]", with({{11, stream_body("")}}),
         "/Contents [ 13 0 R 12 0 R 11 0 R 14 0 R 15 0 R ]", 0},
        {"no contents", "", with({}), "/Contents 15 0 R", 0},
        {"array object", "/Contents 11 0 R", with({{11, "[12 0 R]"}}), "/Contents [ 13 0 R 12 0 R 14 0 R 15 0 R ]", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pdf = one_page_pdf(c.page_extra, c.more);
        auto out = insert(pdf, {{0, {{10, 10, 20, 20, 0, 0, 255}}}});
        ASSERT_FALSE(out.empty());
        std::string upd = update_of(out, pdf);
        EXPECT_NE(object_in(upd, 3).find(c.expect_page), std::string::npos) << object_in(upd, 3);
        EXPECT_NE(object_in(upd, 13).find("stream\n\nq\n\nendstream"), std::string::npos);
        EXPECT_NE(object_in(upd, 14).find("stream\n\nQ\n\nendstream"), std::string::npos);
        EXPECT_NE(object_in(upd, 15).find("0.000 0.000 1.000 rg"), std::string::npos);
        if (c.array_object) EXPECT_TRUE(object_in(upd, c.array_object).empty()) << object_in(upd, c.array_object);
        // The result reopens with one page whose content now draws the rectangle.
        auto doc = CorExtract::CorPdfDocument::open_from_memory(out);
        ASSERT_EQ(doc->count_pages(), 1);
        std::string content = text_of(doc->get_page_content(0));
        EXPECT_NE(content.find("10.000 772.000 10.000 10.000 re"), std::string::npos) << content;
    }
}

TEST(RectInsert, PagesNumbersAndProgress) {
    std::map<int, std::string> objs = corvane_test::simple_pages(3);  // max object 9
    std::string pdf = classic_pdf(objs);
    std::vector<std::pair<int, int>> calls;
    InsertRectTaskMap tasks = {{2, {{1, 1, 5, 5, 0, 0, 0}}}, {0, {{1, 1, 5, 5, 0, 0, 0}}}, {1, {}}};
    auto out = insert(pdf, tasks, [&](int page, int total) { calls.emplace_back(page, total); });
    std::string upd = update_of(out, pdf);
    // Wrappers 10 and 11, then the streams of pages 0 and 2 in ascending order.
    EXPECT_NE(object_in(upd, 3).find("12 0 R"), std::string::npos);
    EXPECT_NE(object_in(upd, 7).find("13 0 R"), std::string::npos);
    EXPECT_TRUE(object_in(upd, 5).empty());
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 3}, {2, 3}}));

    // Only empty lists: the two wrappers and nothing else.
    out = insert(pdf, {{0, {}}, {1, {}}});
    upd = update_of(out, pdf);
    EXPECT_FALSE(object_in(upd, 10).empty());
    EXPECT_FALSE(object_in(upd, 11).empty());
    EXPECT_TRUE(object_in(upd, 12).empty());
    EXPECT_TRUE(object_in(upd, 3).empty());

    // A page outside the page list refuses the whole job; an empty task map changes nothing.
    for (int outside : {3, -1}) {
        InsertRectTaskMap bad = {{0, {{1, 1, 5, 5, 0, 0, 0}}}, {outside, {}}};
        EXPECT_THROW(insert(pdf, bad), std::out_of_range) << outside;
    }
    EXPECT_TRUE(insert(pdf, {}).empty());
}

TEST(RectInsert, BrokenPageDictionariesFailWithoutSaving) {
    // A /Contents value that is neither an array, a reference nor null.
    std::string pdf = one_page_pdf("/Contents /X /Foo 1 0 R", {{12, stream_body("")}});
    EXPECT_THROW(insert(pdf, {{0, {{1, 1, 5, 5, 0, 0, 0}}}}), std::invalid_argument);
    // An unreadable page object has neither /Contents nor ">>".
    std::string broken = classic_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                      {3, "<< /Type /Page /Parent 2 0 R >>"}});
    auto doc = corvane_test::open_text(broken);
    ASSERT_EQ(doc->page_ids.size(), 1u);
    doc->object_cache.store(3, std::make_shared<const CorExtract::CorPdfObject>(CorExtract::CorPdfObject{3, 0, "", "", {}, false}));
    EXPECT_THROW(Corvane::InsertRectsToMultiplePages(doc.get(), {{0, {{1, 1, 5, 5, 0, 0, 0}}}}, {}, 0),
                 std::out_of_range);
}

TEST(RectInsert, ToolsAcceptTheResult) {
    if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    std::string pdf = classic_pdf(corvane_test::simple_pages(2));
    auto out = insert(pdf, {{1, {{100, 100, 300, 200, 0, 128, 0}}}});
    std::string path = write_temp(out, "rects_qpdf.pdf");
    std::string log;
    EXPECT_EQ(run_command("qpdf --check " + path, log), 0) << log;
}
