// Form XObject maps: each form's content, inherited and own maps, matrix, box and nested forms.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "layout/form_xobject.h"
#include "layout/image_xobject.h"
#include "xobject_test_pdf.h"

namespace CorExtract {
namespace {

using testing::form_stream;
using testing::image_stream;
using testing::xobject_pdf;

const char kHelvetica[] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
const char kCourier[] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";

std::string base_font(const CorFormXObject& f, const std::string& name) {
    auto it = f.fonts->font_vertical_metrics_map.find(name);
    return it == f.fonts->font_vertical_metrics_map.end() ? "" : it->second.base_font;
}

TEST(FormXObjectMap, TwoNamesForOneFormShareItsContent) {
    auto doc = xobject_pdf({"<< /XObject << /A 6 0 R /B 6 0 R /Im 7 0 R >> >>"},
                           {{6, form_stream("0 0 m")}, {7, image_stream("x")}});
    auto map = doc->get_page_form_xobject_map(0);
    ASSERT_EQ(map->size(), 2u);  // the image is not a form
    const CorFormXObject& a = map->at("A");
    const CorFormXObject& b = map->at("B");
    ASSERT_TRUE(a.content);
    EXPECT_EQ(std::string(a.content->begin(), a.content->end()), "0 0 m");
    EXPECT_EQ(a.content.get(), b.content.get());
    EXPECT_EQ(a.object_number, 6);
    EXPECT_EQ(b.object_number, 6);
}

TEST(FormXObjectMap, MatrixAndBox) {
    struct Case {
        std::string extra;
        std::array<float, 6> matrix;
        bool has_bbox;
    } cases[] = {
        {"/Matrix [2 0 0 2 10 10]", {2, 0, 0, 2, 10, 10}, true},
        {"/Matrix [1 0 0 1]", {1, 0, 0, 1, 0, 0}, true},
        {"/Matrix 8 0 R", {0, 1, -1, 0, 5, 6}, true},
        {"/Matrix [1 0 0 1 0 x]", {1, 0, 0, 1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        auto doc = xobject_pdf({"<< /XObject << /F 6 0 R >> >>"},
                               {{6, form_stream("q Q", c.extra)}, {8, "[0 1 -1 0 5 6]"}});
        auto map = doc->get_page_form_xobject_map(0);
        ASSERT_EQ(map->size(), 1u) << c.extra;
        const CorFormXObject& f = map->at("F");
        EXPECT_EQ(f.matrix, c.matrix) << c.extra;
        EXPECT_EQ(f.has_bbox, c.has_bbox);
        EXPECT_EQ(f.bbox.x0, 0);
        EXPECT_EQ(f.bbox.x1, 10);
    }
    auto doc = xobject_pdf({"<< /XObject << /F 6 0 R >> >>"},
                           {{6, corvane_test::stream_body("q", "/Subtype /Form /BBox [0 0 100 50]")}});
    const CorFormXObject& f = doc->get_page_form_xobject_map(0)->at("F");
    EXPECT_TRUE(f.has_bbox);
    EXPECT_EQ(f.bbox.y1, 50);
    EXPECT_EQ(f.bbox.x1, 100);
}

TEST(FormXObjectMap, FormsWithoutOwnResourcesGetTheParentsMapsAndNoNestedForms) {
    const std::string page = "<< /Font << /F1 20 0 R >> /ColorSpace << /CS0 /DeviceRGB >> "
                             "/XObject << /Plain 6 0 R /Same 7 0 R >> >>";
    auto doc = xobject_pdf({page}, {{20, kHelvetica}, {6, form_stream("q")}, {7, form_stream("q", "/Resources " + page)}});
    auto map = doc->get_page_form_xobject_map(0);
    for (const char* name : {"Plain", "Same"}) {
        const CorFormXObject& f = map->at(name);
        EXPECT_EQ(base_font(f, "F1"), "Helvetica") << name;
        EXPECT_EQ(f.fonts->font_unicode_map.size(), 1u);
        EXPECT_EQ(f.fonts->font_width_map.size(), 1u);
        EXPECT_EQ(f.color_spaces->size(), 1u);
        EXPECT_EQ(f.color_spaces->at("CS0").kind, ColorSpaceKind::DeviceRGB);
        EXPECT_FALSE(f.nested_forms) << name;
    }
}

TEST(FormXObjectMap, OwnResourcesOverrideAndExtendTheParents) {
    auto doc = xobject_pdf(
        {"<< /Font << /F1 20 0 R >> /ColorSpace << /CS0 /DeviceRGB /CS9 /DeviceGray >> /XObject << /Fm 6 0 R >> >>"},
        {{20, kHelvetica},
         {21, kCourier},
         {6, form_stream("q", "/Resources 9 0 R")},
         {9, "<< /Font << /F1 21 0 R /F2 20 0 R >> /ColorSpace 10 0 R /XObject << /Inner 11 0 R >> >>"},
         {10, "<< /CS0 /DeviceCMYK /CS1 [/Indexed /DeviceRGB 1 <000000FFFFFF>] >>"},
         {11, form_stream("Q")}});
    auto map = doc->get_page_form_xobject_map(0);
    const CorFormXObject& f = map->at("Fm");
    EXPECT_EQ(base_font(f, "F1"), "Courier");
    EXPECT_EQ(base_font(f, "F2"), "Helvetica");
    EXPECT_EQ(f.fonts->font_matrix_map.size(), 2u);
    EXPECT_EQ(f.fonts->font_code_bytes_map.size(), 2u);
    EXPECT_EQ(f.color_spaces->at("CS0").kind, ColorSpaceKind::DeviceCMYK);
    EXPECT_EQ(f.color_spaces->at("CS1").kind, ColorSpaceKind::Indexed);
    EXPECT_EQ(f.color_spaces->at("CS9").kind, ColorSpaceKind::DeviceGray);
    ASSERT_TRUE(f.nested_forms);
    ASSERT_EQ(f.nested_forms->size(), 1u);
    // The inner form has the outer form's resources as its parent.
    const CorFormXObject& inner = f.nested_forms->at("Inner");
    EXPECT_EQ(base_font(inner, "F1"), "Courier");
    EXPECT_EQ(inner.color_spaces->at("CS0").kind, ColorSpaceKind::DeviceCMYK);
    EXPECT_FALSE(inner.nested_forms);
}

// Vertical metrics of composite fonts reach text inside forms: inherited from the page, and
// replaced when the form names a font of its own under the same name.
TEST(FormXObjectMap, W2MetricsFollowTheFontsTheFormCanName) {
    const std::string vertical_font =
        "<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts [22 0 R] >>";
    const std::string cid_font =
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /V /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
        "/Supplement 0 >> /W2 [1 [-900 500 880]] >>";
    auto doc = xobject_pdf({"<< /Font << /V1 20 0 R /V2 20 0 R >> /XObject << /Plain 6 0 R /Own 7 0 R >> >>"},
                           {{20, vertical_font},
                            {21, kHelvetica},
                            {22, cid_font},
                            {6, form_stream("q")},
                            {7, form_stream("q", "/Resources << /Font << /V2 21 0 R /V3 20 0 R >> >>")}});
    auto page_w2 = doc->get_page_font_w2_map(0);
    ASSERT_TRUE(page_w2.count("V1"));
    auto map = doc->get_page_form_xobject_map(0);
    const CorFormXObject& plain = map->at("Plain");
    EXPECT_EQ(plain.fonts->font_w2_map.size(), 2u);
    EXPECT_EQ(plain.fonts->font_w2_map.at("V1").get(), page_w2.at("V1").get());
    const CorFormXObject& own = map->at("Own");
    EXPECT_TRUE(own.fonts->font_w2_map.count("V1"));
    EXPECT_FALSE(own.fonts->font_w2_map.count("V2"));  // now Helvetica
    ASSERT_TRUE(own.fonts->font_w2_map.count("V3"));
    EXPECT_FLOAT_EQ(own.fonts->font_w2_map.at("V3")->at(1).w1y, -0.9f);
}

// A page build hands in the page's font maps and colour spaces it has made; the map is the one
// the document builds on its own, inherited maps included, and cached for the page alike.
TEST(FormXObjectMap, BuiltWithThePagesMapsAtHandIsTheSameMap) {
    const std::string page = "<< /Font << /F1 20 0 R >> /ColorSpace << /CS0 /DeviceRGB >> "
                             "/XObject << /Plain 6 0 R /Own 7 0 R >> >>";
    const auto make = [&] {
        return xobject_pdf({page}, {{20, kHelvetica},
                                    {21, kCourier},
                                    {6, form_stream("q")},
                                    {7, form_stream("Q", "/Resources << /Font << /F2 21 0 R >> /XObject << /In 6 0 R >> >>")}});
    };
    const auto summary = [](const FormXObjectMap& map) {
        std::set<std::string> out;
        for (const auto& [name, f] : map) {
            std::string s = name + " " + std::to_string(f.object_number) + " " +
                            std::string(f.content->begin(), f.content->end()) + " F1=" + base_font(f, "F1") +
                            " F2=" + base_font(f, "F2") + " fonts " + std::to_string(f.fonts->font_unicode_map.size()) +
                            " spaces " + std::to_string(f.color_spaces->size());
            if (f.nested_forms)
                for (const auto& [inner, g] : *f.nested_forms) s += " nested " + inner + " F2=" + base_font(g, "F2");
            out.insert(s);
        }
        return out;
    };
    auto alone = make();
    const auto expected = summary(*alone->get_page_form_xobject_map(0));
    ASSERT_EQ(expected.size(), 2u);
    auto doc = make();
    const PageFontMaps fonts = page_font_maps(*doc, 0);
    const ColorSpaceMap color_spaces = doc->get_page_color_space_map(0);
    const auto map = page_form_xobject_map(*doc, 0, fonts, color_spaces);
    EXPECT_EQ(summary(*map), expected);
    EXPECT_EQ(doc->get_page_form_xobject_map(0).get(), map.get());
}

TEST(FormXObjectMap, AFormNamingItselfOrItsParentIsNotEnteredAgain) {
    auto doc = xobject_pdf({"<< /XObject << /A 6 0 R >> >>"},
                           {{6, form_stream("q", "/Resources << /XObject << /Self 6 0 R /B 7 0 R >> >>")},
                            {7, form_stream("q", "/Resources << /XObject << /Back 6 0 R /Own 8 0 R >> >>")},
                            {8, form_stream("q")}});
    auto map = doc->get_page_form_xobject_map(0);
    const CorFormXObject& a = map->at("A");
    ASSERT_TRUE(a.nested_forms);
    EXPECT_FALSE(a.nested_forms->count("Self"));
    const CorFormXObject& b = a.nested_forms->at("B");
    ASSERT_TRUE(b.nested_forms);
    EXPECT_FALSE(b.nested_forms->count("Back"));
    EXPECT_TRUE(b.nested_forms->count("Own"));
}

TEST(FormXObjectMap, DeepChainsOfFormsAreCutAtTheNestingBound) {
    std::map<int, std::string> objs;
    const int chain = 500;
    for (int i = 0; i < chain; ++i) {
        const int n = 1000 + i;
        objs[n] = form_stream("q", "/Resources << /XObject << /F " + std::to_string(n + 1) + " 0 R >> >>");
    }
    objs[1000 + chain] = form_stream("q");
    auto doc = xobject_pdf({"<< /XObject << /F 1000 0 R >> >>"}, objs);
    auto map = doc->get_page_form_xobject_map(0);
    int depth = 0;
    const FormXObjectMap* level = map.get();
    while (level && level->count("F")) {
        ++depth;
        level = level->at("F").nested_forms.get();
    }
    EXPECT_GE(depth, 10);
    EXPECT_LE(depth, kMaxFormNestingDepth + 2);
}

// Records share their maps: forms whose own resources leave the fonts (colour spaces) alone hold
// the painter's, and forms repeating one own dictionary under one painter hold one map.
TEST(FormXObjectMap, FormsShareMapsTheirOwnResourcesLeaveAlone) {
    auto doc = xobject_pdf(
        {"<< /Font << /F1 20 0 R >> /ColorSpace << /CS0 /DeviceRGB >> "
         "/XObject << /Plain 5 0 R /A 6 0 R /B 7 0 R /C 8 0 R /D 9 0 R >> >>"},
        {{20, kHelvetica},
         {21, kCourier},
         {5, form_stream("q")},
         {6, form_stream("q", "/Resources << /ColorSpace << /P /Pattern >> /Pattern << /Pa 30 0 R >> >>")},
         {7, form_stream("q", "/Resources << /ColorSpace << /P /Pattern >> /Pattern << /Pb 31 0 R >> "
                              "/XObject << /In 5 0 R >> >>")},
         {8, form_stream("q", "/Resources << /Font << /F1 21 0 R >> >>")},
         {9, form_stream("q", "/Resources << /Font << /F1 21 0 R >> /ProcSet [/PDF] >>")}});
    auto map = doc->get_page_form_xobject_map(0);
    const CorFormXObject& plain = map->at("Plain");
    const CorFormXObject& a = map->at("A");
    const CorFormXObject& b = map->at("B");
    const CorFormXObject& c = map->at("C");
    const CorFormXObject& d = map->at("D");
    EXPECT_EQ(a.fonts.get(), plain.fonts.get());
    EXPECT_EQ(b.fonts.get(), plain.fonts.get());
    EXPECT_EQ(a.color_spaces.get(), b.color_spaces.get());
    EXPECT_NE(a.color_spaces.get(), plain.color_spaces.get());
    EXPECT_EQ(a.color_spaces->at("P").kind, ColorSpaceKind::Pattern);
    EXPECT_EQ(a.color_spaces->at("CS0").kind, ColorSpaceKind::DeviceRGB);
    EXPECT_FALSE(plain.color_spaces->count("P"));
    // A form's own font replaces the painter's in its copy only.
    EXPECT_EQ(base_font(c, "F1"), "Courier");
    EXPECT_EQ(base_font(plain, "F1"), "Helvetica");
    EXPECT_EQ(c.color_spaces.get(), plain.color_spaces.get());
    EXPECT_EQ(c.fonts.get(), d.fonts.get());
    // The form B paints with its own resources has B's maps.
    const CorFormXObject& in = b.nested_forms->at("In");
    EXPECT_EQ(in.color_spaces.get(), b.color_spaces.get());
    EXPECT_EQ(in.fonts.get(), plain.fonts.get());
    // A record built by hand has empty maps, never null ones.
    CorFormXObject none;
    ASSERT_TRUE(none.fonts && none.color_spaces);
    EXPECT_TRUE(none.fonts->font_unicode_map.empty() && none.color_spaces->empty());
}

size_t entries_of(const FormFontMaps& f) {
    return f.font_unicode_map.size() + f.font_width_map.size() + f.font_code_bytes_map.size() +
           f.font_codespace_map.size() + f.font_matrix_map.size() + f.font_vertical_metrics_map.size() +
           f.font_w2_map.size();
}

// One form named thousands of times over a page with many fonts: every name is kept and all
// of them share one set of maps.
TEST(FormXObjectMap, ManyNamesOfOneFormShareOneSetOfMaps) {
    std::string fonts, names;
    for (int i = 0; i < 600; ++i) fonts += "/F" + std::to_string(i) + " 20 0 R ";
    for (int i = 0; i < 5000; ++i) names += "/X" + std::to_string(i) + " 6 0 R ";
    auto doc = xobject_pdf({"<< /Font << " + fonts + ">> /XObject << " + names + ">> >>"},
                           {{20, kHelvetica}, {6, form_stream("q")}});
    auto map = doc->get_page_form_xobject_map(0);
    ASSERT_EQ(map->size(), 5000u);
    std::set<const FormFontMaps*> distinct;
    for (const auto& [name, f] : *map) distinct.insert(f.fonts.get());
    EXPECT_EQ(distinct.size(), 1u);
    EXPECT_EQ(map->begin()->second.fonts->font_unicode_map.size(), 600u);
}

// Forms each with a font of its own over a page with many fonts each need a map of their own:
// one page's build makes a bounded number of map entries, and leaves out the forms after that.
TEST(FormXObjectMap, MapsBuiltForOwnResourcesAreBounded) {
    std::string fonts, names;
    std::map<int, std::string> objs{{20, kHelvetica}};
    for (int i = 0; i < 600; ++i) fonts += "/F" + std::to_string(i) + " 20 0 R ";
    const int forms = 1500;
    for (int i = 0; i < forms; ++i) {
        names += "/X" + std::to_string(i) + " " + std::to_string(1000 + i) + " 0 R ";
        objs[1000 + i] = form_stream("q", "/Resources << /Font << /G" + std::to_string(i) + " 20 0 R >> >>");
    }
    auto doc = xobject_pdf({"<< /Font << " + fonts + ">> /XObject << " + names + ">> >>"}, objs);
    auto map = doc->get_page_form_xobject_map(0);
    std::set<const FormFontMaps*> distinct;
    size_t entries = 0;
    for (const auto& [name, f] : *map)
        if (distinct.insert(f.fonts.get()).second) entries += entries_of(*f.fonts);
    EXPECT_GT(map->size(), 100u);
    EXPECT_LT(map->size(), size_t(forms));
    EXPECT_EQ(distinct.size(), map->size());
    EXPECT_LE(entries, kMaxFormMapEntriesPerPage);
}

TEST(FormXObjectMap, FormsThatCannotBeUsedAreLeftOut) {
    auto doc = xobject_pdf({"<< /XObject << /NoBytes 6 0 R /NoStream 7 0 R /Missing 70 0 R /PS 8 0 R /Ok 9 0 R >> >>"},
                           {{6, "<< /Length 0 /Subtype /Form >>\nstream\nendstream"},
                            {7, "<< /Subtype /Form /BBox [0 0 1 1] >>"},
                            {8, corvane_test::stream_body("x", "/Subtype /PS")},
                            {9, form_stream("q")}});
    auto map = doc->get_page_form_xobject_map(0);
    ASSERT_EQ(map->size(), 1u);
    EXPECT_TRUE(map->count("Ok"));
}

// A string that damage left open runs over the form's ">>" and into its data, where it closes
// before a stray "]" and a ">>": the form's dictionary is still the one before the "stream"
// keyword, the one a rewrite writes back, so the form reads the same before and after (not with
// a /Matrix its data hold).
TEST(FormXObjectMap, ADictionaryLeftOpenEndsBeforeTheStreamKeyword) {
    const std::string data = "q Q ) ] /Matrix [1 0 0 1 100 0] >>";
    auto doc = xobject_pdf({"<< /XObject << /F 6 0 R >> >>"}, {{6, form_stream(data, "/Note (left open")}});
    const std::vector<uint8_t> rewritten = doc->save_full_rewrite({});
    ASSERT_FALSE(rewritten.empty());
    for (const auto& d : {doc, CorPdfDocument::open_from_memory(rewritten)}) {
        auto map = d->get_page_form_xobject_map(0);
        ASSERT_EQ(map->size(), 1u) << (d == doc ? "input" : "rewritten");
        const CorFormXObject& f = map->at("F");
        EXPECT_EQ(f.matrix, (std::array<float, 6>{1, 0, 0, 1, 0, 0})) << (d == doc ? "input" : "rewritten");
        EXPECT_EQ(f.bbox.x1, 10);
        EXPECT_EQ(std::string(f.content->begin(), f.content->end()), data);
    }
}

TEST(FormXObjectMap, ContentIsDecodedAndSharedWithTheImageWalk) {
    // "q Q" in ASCIIHex.
    auto doc = xobject_pdf({"<< /XObject << /F 6 0 R >> >>"},
                           {{6, corvane_test::stream_body("712051>", "/Subtype /Form /Filter /AHx")}});
    auto map = doc->get_page_form_xobject_map(0);
    const auto& content = map->at("F").content;
    EXPECT_EQ(std::string(content->begin(), content->end()), "q Q");
    std::lock_guard<std::recursive_mutex> lock(doc->cache_mutex);
    EXPECT_EQ(doc->xobject_stream_cache.at(6).get(), content.get());
}

TEST(FormXObjectMap, CachedPerPageAndSharedByEqualResourceTexts) {
    auto doc = xobject_pdf({"20 0 R", "20 0 R", ""}, {{20, "<< /XObject << /F 6 0 R >> >>"}, {6, form_stream("q")}});
    auto a = doc->get_page_form_xobject_map(0);
    EXPECT_EQ(a->size(), 1u);
    EXPECT_EQ(a.get(), doc->get_page_form_xobject_map(1).get());
    EXPECT_EQ(a.get(), doc->get_page_form_xobject_map(0).get());
    EXPECT_TRUE(doc->get_page_form_xobject_map(2)->empty());
    auto bad = doc->get_page_form_xobject_map(5);
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->empty());
    EXPECT_EQ(bad.get(), doc->get_page_form_xobject_map(5).get());
}

// Threads that ask for the maps of the same pages at once all get the one published map of each.
TEST(FormXObjectMap, ConcurrentRequestsShareOnePublishedMapPerPage) {
    const std::string shared = "<< /Font << /F1 20 0 R >> /XObject << /Fm 6 0 R /Im 7 0 R >> >>";
    auto doc = xobject_pdf({shared, shared, "<< /XObject << /Fm 6 0 R >> >>", "21 0 R"},
                           {{20, kHelvetica},
                            {21, "<< /XObject << /Other 6 0 R /Im 7 0 R >> >>"},
                            {6, form_stream("q", "/Resources << /XObject << /In 7 0 R >> /Font << /F2 20 0 R >> >>")},
                            {7, image_stream("pix")}});
    constexpr int kThreads = 8;
    std::vector<std::vector<const void*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (int k = 0; k < 4; ++k) {
                    const int page = (k + t) % 4;
                    auto forms = doc->get_page_form_xobject_map(page);
                    auto images = doc->get_page_image_xobject_map(page);
                    if (round == 0) {
                        seen[t].resize(8);
                        seen[t][2 * page] = forms.get();
                        seen[t][2 * page + 1] = images.get();
                    }
                }
        });
    for (auto& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(seen[0][0], seen[0][2]);  // pages 0 and 1 share their resource text
    auto forms = doc->get_page_form_xobject_map(3);
    EXPECT_EQ(forms->at("Other").content.get(), doc->get_page_form_xobject_map(0)->at("Fm").content.get());
    EXPECT_EQ(doc->get_page_image_xobject_map(3)->size(), 2u);  // Im and Other_In
}

}  // namespace
}  // namespace CorExtract
