#include "layout/cor_pdf_interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "interpreter_fixture.h"
#include "layout/interpreter_state.h"

namespace CorExtract {
namespace {

using testing::PageMaps;
using testing::run_content;

PageMaps one_font() {
    PageMaps maps;
    maps.add_font("F1", 0.5f);
    return maps;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(ContentInterpreter, MatricesCompose) {
    const PageMaps maps = one_font();
    struct Case {
        const char* content;
        float x, y;
    } cases[] = {
        {"1 0 0 1 10 20 cm 2 0 0 2 0 0 cm BT /F1 10 Tf 1 1 Td (A) Tj ET", 12, 22},
        {"BT /F1 10 Tf 1 0 0 1 50 60 Tm 5 5 Td (A) Tj ET", 55, 65},
        {"BT /F1 10 Tf 2 0 0 2 0 0 Tm 5 -7 TD T* (A) Tj ET", 10, -28},
        {"BT /F1 10 Tf 12 TL 100 100 Td (A) ' ET", 100, 88},
        {"BT /F1 10 Tf 12 TL 100 100 Td 3 1 (A) \" ET", 100, 88},
        {"BT /F1 10 Tf 100 100 Td [(A) -1000 (A)] TJ ET", 115, 100},
        {"BT /F1 10 Tf 50 Tz 100 100 Td [(A) 1000 (A)] TJ ET", 97.5f, 100},
        {"BT /F1 10 Tf 0 0 1 0 0 cm (A) Tj ET", 0, 0},  // too few operands: cm ignored
        {"BT /F1 10 Tf 1 0 0 1 /x 5 cm 10 10 Td (A) Tj ET", 10, 10},
    };
    for (const auto& c : cases) {
        const auto out = run_content(c.content, maps);
        ASSERT_FALSE(out.chars.empty()) << c.content;
        EXPECT_NEAR(out.chars.back().origin[0], c.x, 1e-3) << c.content;
        EXPECT_NEAR(out.chars.back().origin[1], c.y, 1e-3) << c.content;
    }
}

TEST(ContentInterpreter, EachFontNameHasOneIdPerPage) {
    PageMaps maps;
    maps.add_font("F");
    maps.add_font("G");
    const auto out =
        run_content("BT (a) Tj /F 10 Tf (b) Tj /G 10 Tf (c) Tj q /F 12 Tf (d) Tj Q (e) Tj /F 9 Tf (f) Tj ET", maps);
    ASSERT_EQ(out.cps(), U"abcdef");
    EXPECT_EQ(out.fonts, (std::vector<std::string>{"Unknown", "F", "G"}));
    const char* want[] = {"Unknown", "F", "G", "F", "G", "F"};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(out.font_of(out.chars[i]), want[i]) << i;
}

TEST(ContentInterpreter, TextShowsOnlyInsideTextObjects) {
    const PageMaps maps = one_font();
    EXPECT_EQ(run_content("/F1 10 Tf (a) Tj [(b)] TJ (c) ' 1 2 (d) \" BT (e) Tj ET (f) Tj", maps).cps(), U"e");
    // The double quote sets Tw and Tc: the space after it is widened by both.
    const auto out = run_content("BT /F1 10 Tf 3 1 ( A) \" ET", maps);
    ASSERT_EQ(out.chars.size(), 2u);
    EXPECT_NEAR(out.chars[1].origin[0], 5 + 3 + 1, 1e-3);
    // Text-state parameters set outside a text object stay in force.
    const auto spaced = run_content("2 Tc BT /F1 10 Tf (AB) Tj ET", maps);
    EXPECT_NEAR(spaced.chars[1].origin[0], 7, 1e-3);
}

TEST(ContentInterpreter, SaveAndRestore) {
    PageMaps maps = one_font();
    maps.add_font("F2", 0.25f);
    struct Case {
        const char* content;
        std::string font;
        float size, x;
        size_t chars;
    } cases[] = {
        // Font, size, CTM and text state come back with Q.
        {"BT /F1 10 Tf ET q 2 0 0 2 0 0 cm /F2 20 Tf 3 Tc Q BT 7 0 Td (AB) Tj ET", "F1", 10, 12, 2},
        {"q BT /F2 20 Tf ET Q BT (A) Tj ET", "Unknown", 12, 0, 1},
        // The text object flag is not part of the saved state.
        {"/F1 10 Tf BT q ET Q (A) Tj", "", 0, 0, 0},
        {"/F1 10 Tf q BT Q (A) Tj ET", "F1", 10, 0, 1},
        // Unbalanced Q is ignored; q left open at the end is harmless.
        {"Q Q /F1 10 Tf q q BT (A) Tj ET", "F1", 10, 0, 1},
    };
    for (const auto& c : cases) {
        const auto out = run_content(c.content, maps);
        ASSERT_EQ(out.chars.size(), c.chars) << c.content;
        if (c.chars == 0) continue;
        EXPECT_EQ(out.font_of(out.chars.back()), c.font) << c.content;
        EXPECT_FLOAT_EQ(out.chars.back().size, c.size) << c.content;
        EXPECT_NEAR(out.chars.back().origin[0], c.x, 1e-3) << c.content;
    }
}

TEST(ContentInterpreter, VerticalTextArrayMovesAlongTheVerticalAxis) {
    PageMaps maps = one_font();
    CorFontVerticalMetrics vm;
    vm.wmode = 1;
    maps.vertical["F1"] = vm;
    const auto plain = run_content("BT /F1 10 Tf 50 Tz 100 500 Td [(A) (B)] TJ ET", maps);
    const auto moved = run_content("BT /F1 10 Tf 50 Tz 100 500 Td [(A) -1000 (B)] TJ ET", maps);
    ASSERT_EQ(plain.chars.size(), 2u);
    ASSERT_EQ(moved.chars.size(), 2u);
    // -1000 at size 10 moves the pen 10 along (c, d), without horizontal scaling.
    EXPECT_NEAR(moved.chars[1].origin[1] - plain.chars[1].origin[1], 10, 1e-3);
    EXPECT_NEAR(moved.chars[1].origin[0], plain.chars[1].origin[0], 1e-3);
}

TEST(ContentInterpreter, ClipFromPathsNarrowsAndRestores) {
    const PageMaps maps = one_font();
    auto shown_at = [&](const std::string& before, float x, float y) {
        const std::string content = before + " BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(y) +
                                    " Td (A) Tj ET";
        return !run_content(content, maps).chars.empty();
    };
    EXPECT_TRUE(shown_at("0 0 100 50 re W n", 10, 10));
    EXPECT_FALSE(shown_at("0 0 100 50 re W n", 150, 10));
    EXPECT_FALSE(shown_at("0 0 100 50 re W n 10 10 20 20 re W n", 50, 15));
    EXPECT_TRUE(shown_at("0 0 100 50 re W n 10 10 20 20 re W n", 12, 12));
    EXPECT_TRUE(shown_at("q 0 0 100 50 re W n 10 10 20 20 re W n Q", 150, 15));
    EXPECT_TRUE(shown_at("W f 0 0 10 10 re f", 50, 50));  // pending clip cleared by the empty path
    EXPECT_FALSE(shown_at("0 0 m 100 0 l 100 50 l h W* S", 150, 10));
    EXPECT_FALSE(shown_at("2 0 0 2 0 0 cm 0 0 50 25 re W n 1 0 0 1 0 0 cm", 150, 10));
    EXPECT_FALSE(shown_at("0 0 m 10 10 100 20 90 50 c W n", 150, 10));  // control points count
    EXPECT_TRUE(shown_at("0 0 100 50 re W", 150, 10));                   // no path end: no clip
}

TEST(ContentInterpreter, FontSelection) {
    struct Case {
        const char* font;
        bool italic_matrix, vertical, width_italic, width_bold;
        std::string base;
        bool want_bold, want_italic;
        std::string want_font;
    } cases[] = {
        {"F1", false, false, false, false, "", false, false, "F1"},
        {"ABCDEF+Arial-BoldMT", false, false, false, false, "", true, false, "ABCDEF+Arial-BoldMT"},
        {"Heavy", false, false, false, false, "", true, false, "Heavy"},
        {"F1", true, false, false, false, "", false, true, "F1"},
        {"F1", true, true, false, false, "", false, false, "F1"},        // the record decides
        {"F1", true, true, true, false, "Times", false, true, "Times"},  // width key -2 in any case
        {"F1", false, true, false, true, "", true, false, "F1"},
    };
    for (const auto& c : cases) {
        PageMaps maps;
        FontWidthMap w{{kWidthKeyDefault, 0.5f}};
        if (c.width_italic) w[kWidthKeyItalic] = 1;
        if (c.width_bold) w[kWidthKeyBold] = 1;
        maps.widths[c.font] = std::make_shared<const FontWidths>(w);
        if (c.italic_matrix) maps.matrices[c.font] = {0.001f, 0, 0.0002f, 0.001f, 0, 0};
        if (c.vertical) {
            CorFontVerticalMetrics vm;
            vm.base_font = c.base;
            vm.serif = false;
            maps.vertical[c.font] = vm;
        }
        const auto out = run_content(std::string("BT /") + c.font + " 10 Tf (A) Tj ET", maps);
        ASSERT_EQ(out.chars.size(), 1u) << c.font;
        EXPECT_EQ(out.chars[0].bold, c.want_bold) << c.font;
        EXPECT_EQ(out.chars[0].italic, c.want_italic) << c.font;
        EXPECT_EQ(out.chars[0].serif, !c.vertical) << c.font;
        EXPECT_EQ(out.font_of(out.chars[0]), c.want_font) << c.font;
    }
}

TEST(ContentInterpreter, ColourOperators) {
    const PageMaps maps = one_font();
    struct Case {
        const char* ops;
        uint32_t want;
    } cases[] = {
        {"", 0x000000},
        {"0.5 g", 0x808080},
        {"2 -1 0.5 rg", 0xFF0080},
        {"0 0 0 0 k", 0xFFFFFF},
        {"1 0 0 RG 1 Tr", 0xFF0000},
        {"1 0 0 RG 5.4 Tr", 0xFF0000},
        {"1 0 0 RG 9 Tr", 0x000000},
        {"1 0 0 RG -1 Tr", 0x000000},
        {"/DeviceGray cs 0.2 /P1 scn", 0x333333},
        {"/DeviceRGB cs 0 0 1 sc", 0x0000FF},
        {"0 0 1 rg /NoSuchSpace cs 1 0 0 sc", 0xFF0000},
        {"1 0 0 rg q 0 1 0 rg Q", 0xFF0000},
        {"1 0 0 rg Q Q", 0xFF0000},
        {"0 0 1 1 K 1 Tr", 0x000000},
    };
    for (const auto& c : cases) {
        const auto out = run_content(std::string(c.ops) + " BT /F1 10 Tf (A) Tj ET", maps);
        ASSERT_EQ(out.chars.size(), 1u) << c.ops;
        EXPECT_EQ(out.chars[0].color, c.want) << c.ops;
    }
}

TEST(ContentInterpreter, InlineImagesAreSkipped) {
    const PageMaps maps = one_font();
    struct Case {
        const char* content;
        std::u32string want;
    } cases[] = {
        {"BI /W 2 /H 1 /F /AHx ID\n(x)Tj EI BT /F1 10 Tf (A) Tj ET", U"A"},
        {"BI /W 2 ID xEIx EI> BT /F1 10 Tf (A) Tj ET", U"A"},
        {"BI /IDx 1 /D [/ID] ID EIEI\nEI\nBT /F1 10 Tf (B) Tj ET", U"B"},
        {"BT /F1 10 Tf (A) Tj ET BI /W 1 ID (B) Tj", U"A"},
        {"BT /F1 10 Tf (A) Tj ET BI /W 1", U"A"},
        // Unfiltered data of a known size is data whatever it holds: a stop at "-8 EI<" read the
        // rest of the pixels as operators and lost the page's text.
        {"BI /W 9 /H 1 /BPC 8 /CS /G ID -8 EI< BI EI BT /F1 10 Tf (A) Tj ET", U"A"},
        {"BT /F1 10 Tf BI /W 3 /H 3 /BPC 8 /CS /DeviceGray ID \nEI (X)Tj EI (A) Tj ET", U"A"},
    };
    for (const auto& c : cases) EXPECT_EQ(run_content(c.content, maps).cps(), c.want) << c.content;
}

TEST(ContentInterpreter, StrayDelimitersAndUnknownKeywords) {
    const PageMaps maps = one_font();
    EXPECT_EQ(run_content("BT /F1 10 Tf (A) } ) > ] Tj ET", maps).cps(), U"A");
    EXPECT_EQ(run_content("BT /F1 10 Tf (A) foo Tj (B) Tj ET", maps).cps(), U"B");
    EXPECT_EQ(run_content("BT /F1 10 Tf << /A (B) Tj", maps).cps(), U"");
}

TEST(ContentInterpreter, XObjects) {
    PageMaps maps = one_font();
    FormXObjectMap forms;
    CorFormXObject form;
    const std::string form_text = "BT /G 10 Tf (F) Tj ET";
    form.content = std::make_shared<const std::vector<uint8_t>>(form_text.begin(), form_text.end());
    auto fonts = std::make_shared<FormFontMaps>();
    fonts->font_width_map["G"] = std::make_shared<const FontWidths>(FontWidthMap{{kWidthKeyDefault, 0.5f}});
    form.fonts = std::move(fonts);
    form.matrix = {1, 0, 0, 1, 100, 200};
    forms["Fm"] = form;
    forms["Both"] = form;
    forms["Empty"] = CorFormXObject{};
    maps.forms = std::make_shared<const FormXObjectMap>(forms);
    ImageXObjectMap images;
    CorImageXObject image;
    image.width = 4;
    image.height = 2;
    image.filter = "CCITTFaxDecode";
    image.data = std::make_shared<const std::vector<uint8_t>>(8, 0);
    images["Im"] = image;
    images["Both"] = image;
    maps.images = std::make_shared<const ImageXObjectMap>(images);

    const auto out = run_content("q 0 1 0 rg 2 0 0 3 10 20 cm /Fm Do /Im Do /Both Do /Empty Do /None Do Q", maps);
    ASSERT_EQ(out.cps(), U"F");
    EXPECT_EQ(out.font_of(out.chars[0]), "G");
    EXPECT_EQ(out.chars[0].color, 0x00FF00u);  // colours flow into the form
    EXPECT_NEAR(out.chars[0].origin[0], 2 * 100 + 10, 1e-3);
    EXPECT_NEAR(out.chars[0].origin[1], 3 * 200 + 20, 1e-3);
    ASSERT_EQ(out.images.size(), 2u);  // Im and Both: the image wins over the form of that name
    EXPECT_FLOAT_EQ(out.images[0].bbox.x0, 10);
    EXPECT_FLOAT_EQ(out.images[0].bbox.y0, 20);
    EXPECT_FLOAT_EQ(out.images[0].bbox.x1, 12);
    EXPECT_FLOAT_EQ(out.images[0].bbox.y1, 23);

    // The clip of the painting content is the form's outer clip.
    const auto clipped = run_content("0 0 50 50 re W n /Fm Do", maps);
    EXPECT_TRUE(clipped.chars.empty());
}

// A form that paints `name` `per_run` times, the map holding the form itself.
std::shared_ptr<const FormXObjectMap> self_painting_form(int per_run) {
    auto forms = std::make_shared<FormXObjectMap>();
    CorFormXObject form;
    // Two letters per run, so that the extractor's rule for a glyph repeated in place keeps them.
    const std::string text = "BT /F1 10 Tf (xy) Tj ET " + repeat("/Me Do ", per_run);
    form.content = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
    auto fonts = std::make_shared<FormFontMaps>();
    fonts->font_width_map["F1"] = std::make_shared<const FontWidths>(FontWidthMap{{kWidthKeyDefault, 0.5f}});
    form.fonts = std::move(fonts);
    (*forms)["Me"] = form;
    // The cycle is what a self-referencing file gives; break it so the test does not leak.
    std::shared_ptr<const FormXObjectMap> shared = forms;
    (*forms)["Me"].nested_forms = std::shared_ptr<const FormXObjectMap>(shared.get(), [](const FormXObjectMap*) {});
    return shared;
}

TEST(ContentInterpreter, FormRecursionIsBounded) {
    PageMaps maps = one_font();
    maps.forms = self_painting_form(1);
    EXPECT_EQ(run_content("/Me Do", maps).chars.size(), 2 * 32u);  // depths 1 to 32

    maps.forms = self_painting_form(2);
    const size_t first = run_content("/Me Do", maps).chars.size();
    EXPECT_EQ(first, 2 * 1999u);  // every page gets the same budget of nested runs
    EXPECT_EQ(run_content("/Me Do", maps).chars.size(), 2 * 1999u);
}

TEST(ContentInterpreter, ThreadsHaveTheirOwnRunBudget) {
    PageMaps maps = one_font();
    maps.forms = self_painting_form(2);
    std::vector<size_t> counts(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&, t] { counts[t] = run_content("/Me Do", maps).chars.size(); });
    for (auto& th : threads) th.join();
    for (size_t c : counts) EXPECT_EQ(c, 2 * 1999u);
}

TEST(ContentInterpreter, FormContentRunPerPageIsBounded) {
    PageMaps maps = one_font();
    std::string text = "BT /F1 10 Tf (xy) Tj ET\n%";
    text.resize(size_t{1} << 20, 'c');  // 1 MiB, mostly one comment
    FormXObjectMap forms;
    forms["Big"].content = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
    auto fonts = std::make_shared<FormFontMaps>();
    fonts->font_width_map = maps.widths;
    forms["Big"].fonts = std::move(fonts);
    maps.forms = std::make_shared<const FormXObjectMap>(forms);
    // 100 paintings of a 1 MiB form: the first 64 run, the rest are dropped.
    EXPECT_EQ(run_content(repeat("/Big Do ", 100), maps).chars.size(), 2 * 64u);
    EXPECT_EQ(run_content(repeat("/Big Do ", 3), maps).chars.size(), 2 * 3u);
}

// The operand stack holds up to 1024 operands; the next one drops the oldest 512. An operator
// that reads every operand (sc reads its components from the first) shows where the cut fell.
TEST(ContentInterpreter, OperandStackDropsItsOldestHalfWhenFull) {
    const PageMaps maps = one_font();
    struct Case {
        size_t filler;  // operands after "1 0 0"
        uint32_t want;
    } cases[] = {{1021, 0xFF0000}, {1022, 0x808080}, {3000, 0x808080}};
    for (const Case& c : cases) {
        const auto out =
            run_content("/DeviceRGB cs 1 0 0 " + repeat("0.5 ", c.filler) + "sc BT /F1 10 Tf (A) Tj ET", maps);
        ASSERT_EQ(out.chars.size(), 1u) << c.filler;
        EXPECT_EQ(out.chars[0].color, c.want) << c.filler;
    }
}

TEST(ContentInterpreter, HostileStreamsStayBounded) {
    const PageMaps maps = one_font();
    // A long run of operands: only the topmost matter.
    EXPECT_EQ(run_content(repeat("1 ", 200000) + "1 0 0 rg BT /F1 10 Tf " + repeat("(A) ", 5000) + "Tj ET", maps)
                  .cps(),
              U"A");
    // q far beyond the saved-state bound, then as many Q: the first state comes back.
    const auto deep = run_content("1 0 0 rg " + repeat("q 0 0 1 rg ", 3000) + repeat("Q ", 3000) +
                                      "BT /F1 10 Tf (A) Tj ET",
                                  maps);
    ASSERT_EQ(deep.chars.size(), 1u);
    EXPECT_EQ(deep.chars[0].color, 0xFF0000u);
    // Unbalanced text objects, a huge TJ array and numbers beyond the float range.
    const std::string big(500, '9');
    run_content(repeat("BT ", 10000) + "/F1 10 Tf [" + repeat("(A) -" + big + " ", 20000) + "] TJ " +
                    repeat("ET ", 3),
                maps);
    run_content(big + " " + big + " " + big + " " + big + " 0 0 cm 0 0 " + big + " 1 re W n " + big +
                    " Tr " + big + " g BT /F1 -" + big + " Tf (AB) Tj ET",
                maps);
}

}  // namespace
}  // namespace CorExtract
