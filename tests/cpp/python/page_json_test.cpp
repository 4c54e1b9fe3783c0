/*
 * Compares the JSON text from page_json_text and images_json_text with expected strings, for pages
 * built by hand instead of read from a PDF. The fixture places characters and blocks with y
 * running up, while the written boxes and origins have y running down from the top of the 612 x
 * 792 page. Since the expected pieces are literal text, they fix key order and number form as well
 * as values. The last test checks whole outputs by a round trip through nlohmann::json.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "page_model_fixture.h"
#include "python/page_json.h"

using namespace CorExtract;
using corvane_test::built_page;
using corvane_test::image_block;
using corvane_test::make_char;
using corvane_test::make_line;
using corvane_test::text_block;
using corvane_test::text_line;

TEST(PageJson, EmptyPageAndNumberForms) {
    EXPECT_EQ(page_json_text(built_page({}), 0, false, false),
              R"({"blocks":[],"height":792.0,"page_num":0,"width":612.0})");
    // Rotated by 90: width and height swap and carry the unsnapped matrix terms.
    const std::string rotated = page_json_text(built_page({}, 90), 3, false, false);
    EXPECT_NE(rotated.find(R"("page_num":3)"), std::string::npos) << rotated;
    EXPECT_NE(rotated.find(R"("width":792.0)"), std::string::npos) << rotated;
}

TEST(PageJson, TextBlockKeysSpansAndChars) {
    // The quad is 0.5 em wide and reaches 0.8 em above the baseline and 0.2 em below. At size 12
    // that is x 72 to 78 and y 717.6 to 729.6; flipped on the 792-high page, the box runs from
    // 62.4 to 74.4.
    CorChar red = make_char('H', 72, 720, 12.0f, "Helvetica");
    red.color = 0xFF0000;
    red.bold = true;
    CorLine line = make_line({red});
    const BuiltPage built = built_page({text_block({line})});

    const std::string plain = page_json_text(built, 0, false, false);
    EXPECT_EQ(plain.find("\"chars\""), std::string::npos);
    // Box edges are floats widened to double, hence 62.4000244140625; rounding them to 62.4 would
    // break the match.
    EXPECT_NE(plain.find(R"({"blocks":[{"bbox":[72.0,62.4000244140625,78.0,74.4000244140625],"lines":[)"),
              std::string::npos)
        << plain;
    EXPECT_NE(plain.find(R"("spans":[{"ascender":0.800000011920929,"bbox":)"), std::string::npos) << plain;
    EXPECT_NE(plain.find(R"("color":16711680,"descender":-0.20000000298023224,"flags":16,"font":"Helvetica",)"
                         R"("origin":[72.0,72.0],"size":12.0,"text":"H"}],"wmode":0}],"type":0}])"),
              std::string::npos)
        << plain;
    EXPECT_NE(plain.find(R"("dir":[1.0,0.0])"), std::string::npos) << plain;

    const std::string with_chars = page_json_text(built, 0, true, false);
    EXPECT_NE(with_chars.find(R"("chars":[{"bbox":[72.0,62.4000244140625,78.0,74.4000244140625],"bidi":0,"c":"H",)"
                              R"("flags":16,"origin":[72.0,72.0],"u":72,"wmode":0}],"color")"),
              std::string::npos)
        << with_chars;
}

TEST(PageJson, ImageBlocksAndImagesList) {
    CorBlock bare = image_block({100, 600, 200, 700});
    CorBlock full = image_block({100, 100, 200, 200});
    full.image = "data:image/png;base64,AAAA";
    full.color_space = "DeviceRGB";
    full.decode = {1.0f, 0.0f};
    const BuiltPage built = built_page({bare, text_block({text_line("x", 10, 400)}), full});

    const std::string page = page_json_text(built, 0, false, false);
    // Without image data the "image" key is still written, as an empty string, while color_space
    // and decode_array are left out. The top edge is 792 - 700 = 92.
    EXPECT_NE(page.find(R"({"bbox":[100.0,92.0,200.0,192.0],"ext":"png","height":3,"image":"","type":1,"width":2})"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find(R"({"bbox":[100.0,592.0,200.0,692.0],"color_space":"DeviceRGB","decode_array":[1.0,0.0],)"
                        R"("ext":"png","height":3,"image":"data:image/png;base64,AAAA","type":1,"width":2})"),
              std::string::npos)
        << page;

    const std::string images = images_json_text(built);
    EXPECT_EQ(images.front(), '[');
    EXPECT_LT(images.find("\"image\":\"\""), images.find("AAAA"));  // page order
    EXPECT_EQ(images.find("\"lines\""), std::string::npos);
    EXPECT_EQ(images_json_text(built_page({text_block({text_line("x", 10, 400)})})), "[]");
}

TEST(PageJson, SortAndTextRules) {
    // In the span text U+2029 becomes a line feed and the surrogate 0xDFFF adds nothing, so the
    // escaped line feed stands directly before the two UTF-8 bytes of U+00E9.
    CorLine line = make_line({make_char(0x2029, 10, 100), make_char(0xDFFF, 15, 100), make_char(0xE9, 20, 100)});
    const BuiltPage built = built_page({text_block({line}), text_block({text_line("top", 10, 700)})});
    const std::string unsorted = page_json_text(built, 0, true, false);
    const std::string sorted = page_json_text(built, 0, true, true);
    // The block at baseline 100 is near the page bottom but first in the model; sorting puts the
    // one at 700 ahead of it.
    EXPECT_LT(unsorted.find("\\n\xC3\xA9"), unsorted.find("top"));
    EXPECT_GT(sorted.find("\\n\xC3\xA9"), sorted.find("top"));
    // The rawdict-style "c" keeps U+2029 itself and gives "" for a surrogate.
    EXPECT_NE(unsorted.find("\"c\":\"\xE2\x80\xA9\""), std::string::npos);
    EXPECT_NE(unsorted.find(R"("c":"","flags":0,"origin":[15.0,692.0],"u":57343)"), std::string::npos) << unsorted;
}

TEST(PageJson, FontNameThatIsNotUtf8IsRefused) {
    // The byte 0xFF cannot occur in UTF-8, and nlohmann::json reports such a string as type_error
    // 316.
    const BuiltPage built = built_page({text_block({make_line({make_char('a', 10, 100, 10, "Bad\xFFName")})})});
    try {
        page_json_text(built, 0, false, false);
        FAIL() << "no error";
    } catch (const nlohmann::json::type_error& e) {
        EXPECT_EQ(e.id, 316);
    }
}

TEST(PageJson, TextIsTheLibrarysOwnFormOfTheSameValues) {
    // Values of every kind the page holds, at coordinates whose doubles have long decimals, on a
    // rotated page: the library reads the text back and writes it unchanged, so keys are in its
    // order and every number and string in its form.
    std::vector<CorChar> chars;
    float x = 10.1f;
    // The font changes from F1 to F2 after 0x1F, which ends the first span. U+00E9 shares font and
    // colour with U+2029 but has another bidi value, so it starts a new span and the second one
    // holds just the two separators.
    for (int32_t cp : std::initializer_list<int32_t>{'"', '\\', '/', 0x01, 0x1F, 0x2028, 0x2029, 0xE9, 0x1D11E, 0, 0xD800, 0x110000, 'z'}) {
        CorChar c = make_char(cp, x, 333.3f, 9.7f, cp < 0x80 ? "F1" : "F2");
        c.bidi = cp == 0xE9 ? 1 : 0;
        c.color = cp == 'z' ? 0xFFFFFF : 0;
        chars.push_back(c);
        x += 4.85f;
    }
    CorBlock image = image_block({100.25f, 100.1f, 200.3f, 200.7f});
    image.image = "data:image/png;base64,iVBO+/w==";
    image.color_space = "Indexed \"x\"";
    // JSON has no NaN, so that entry is written as null, which the loop below looks for.
    image.decode = {0.1f, -0.0f, NAN, 1.0f / 3.0f};
    BuiltPage built = built_page({text_block({make_line(chars)}), image, text_block({text_line("ab", 50.5f, 700.2f)})}, 90);
    // Characters store an index into the page's font list, so renaming entry 1 after the page is
    // built renames the font of the F2 spans.
    built.page.fonts[1] = "F\"2\\\x01/\xC3\xA9";
    for (bool include_chars : {false, true}) {
        for (bool sort : {false, true}) {
            const std::string text = page_json_text(built, 7, include_chars, sort);
            const nlohmann::json parsed = nlohmann::json::parse(text);
            // The library keeps object keys sorted and dumps without spaces, so a key out of
            // order, a stray blank or a number in another form makes the two texts differ.
            EXPECT_EQ(parsed.dump(), text);
            EXPECT_EQ(parsed["blocks"].size(), 3u);
            EXPECT_NE(text.find(R"(null)"), std::string::npos);
        }
    }
    const nlohmann::json page = nlohmann::json::parse(page_json_text(built, 7, true, false));
    EXPECT_EQ(page["blocks"][0]["lines"][0]["spans"][1]["font"], "F\"2\\\x01/\xC3\xA9");
    EXPECT_EQ(page["blocks"][0]["lines"][0]["spans"][0]["text"], "\"\\/\x01\x1F");
    EXPECT_EQ(page["blocks"][0]["lines"][0]["spans"][1]["text"], "\n\n");
    const std::string images = images_json_text(built);
    EXPECT_EQ(nlohmann::json::parse(images).dump(), images);
    EXPECT_EQ(nlohmann::json::parse(images)[0]["color_space"], "Indexed \"x\"");
}
