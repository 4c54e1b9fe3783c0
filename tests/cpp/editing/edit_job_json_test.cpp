/*
 * Feeds JSON job descriptions to parse_text_job_json and parse_rect_job_json and checks the tasks
 * that come out, then checks which bytes finish_text_job hands back. A parsed job is looked up by
 * page number first and by position within the page second. Malformed input is expected to surface
 * as a std::runtime_error, so the error tests compare message texts obtained through error_of. The
 * last test needs no JSON: it passes byte vectors and a path straight to finish_text_job.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editing/edit_jobs/edit_job_json.h"
#include "editing/edit_jobs/text_job_result.h"

using Corvane::parse_rect_job_json;
using Corvane::parse_text_job_json;

namespace {

// The message of the runtime error `f` throws, or "" when it throws none.
template <class F>
std::string error_of(F f) {
    // Only std::runtime_error is turned into text. An exception of another type leaves this helper
    // and fails the calling test.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The length test must come first: the sizes are unsigned, so for a tail longer than s the
// subtraction would wrap to a huge position and compare would throw std::out_of_range.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(TextJobJson, DefaultsAndTopLevelForms) {
    // With arrays at the top level a page is named by its position, so the single inner list here
    // becomes page 0. The rect is read as x0, y0, x1, y1, which makes 200 the value of x1.
    auto tasks = parse_text_job_json(R"([[{"rect": [10, 10, 200, 40], "color": [0, 0, 0], "text": "Hi"}]])");
    ASSERT_EQ(tasks.size(), 1u);
    const auto& t = tasks.at(0).at(0);
    EXPECT_EQ(t.text, "Hi");
    EXPECT_FLOAT_EQ(t.x1, 200);
    EXPECT_FLOAT_EQ(t.size, 12);
    EXPECT_FALSE(t.bold || t.italic || t.multiline);
    EXPECT_EQ(t.font_family, "");

    // An empty object and a bare null both mean a job without pages, not an error.
    EXPECT_TRUE(parse_text_job_json("{}").empty());
    EXPECT_TRUE(parse_text_job_json("null").empty());
    // Page names: whole decimal integers (leading zeros and a minus sign allowed).
    auto named = parse_text_job_json(
        R"({"3": null, "1": [], "04": {"b": {"rect": [0,0,1,1], "color": [1,2,3]}}, "-2147483648": []})");
    // Pages given as null or [] still get an entry with an empty list, so four keys give four
    // entries. The key "04" is found as page 4.
    EXPECT_EQ(named.size(), 4u);
    EXPECT_TRUE(named.at(3).empty());
    EXPECT_TRUE(named.at(1).empty());
    EXPECT_EQ(named.at(4).size(), 1u);
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    EXPECT_TRUE(named.at(-2147483647 - 1).empty());
    // An object as task list gives its values in name order; a single task stands alone.
    auto lists = parse_text_job_json(
        R"({"0": {"b": {"rect": [0,0,1,1], "color": [0,0,0], "text": "B"}, "a": {"rect": [0,0,1,1], "color": [0,0,0], "text": "A"}},
            "2": [{"rect": [0,0,1,1], "color": [12.9, true, 300], "size": 7.5, "bold": true, "font_family": "Sans"}]})");
    ASSERT_EQ(lists.at(0).size(), 2u);
    // "b" stands before "a" in the input, so getting "A" first shows that the order comes from the
    // names and not from the text.
    EXPECT_EQ(lists.at(0)[0].text, "A");
    const auto& c = lists.at(2).at(0);
    // Colour parts are converted but not limited to 255: 12.9 loses its fraction and gives 12,
    // true counts as 1, and 300 stays 300.
    EXPECT_EQ(c.r, 12);
    EXPECT_EQ(c.g, 1);
    EXPECT_EQ(c.b, 300);
    EXPECT_FLOAT_EQ(c.size, 7.5f);
    EXPECT_TRUE(c.bold);
    EXPECT_EQ(c.font_family, "Sans");
}

TEST(TextJobJson, ErrorsCarryTheCause) {
    struct Case {
        const char* json;
        const char* tail;  // the message ends with this
    };
    // A missing member is reported as null: the first row lacks the color and the second lacks the
    // fourth rect number, and both end in the same message.
    const Case cases[] = {
        {R"([[{"rect": [1,2,3,4]}]])", "type must be number, but is null"},
        {R"([[{"rect": [1,2,3], "color": [0,0,0]}]])", "type must be number, but is null"},
        {R"([[{"rect": [1,2,3,true], "color": [0,0,0]}]])", "type must be number, but is boolean"},
        {R"([[{"rect": [1,2,3,4], "color": [0,0,0], "size": "12"}]])", "type must be number, but is string"},
        {R"([[{"rect": [1,2,3,4], "color": [0,0,0], "bold": 1}]])", "type must be boolean, but is number"},
        {R"([[{"rect": [1,2,3,4], "color": [0,0,0], "text": 5}]])", "type must be string, but is number"},
        {R"([[5]])", "cannot use value() with number"},
        {R"([[{"rect": "x", "color": [0,0,0]}]])", "cannot use operator[] with a numeric argument with string"},
        {R"(5)", "the job is a number, not an object of page numbers or an array of pages"},
        {R"("0")", "the job is a string, not an object of page numbers or an array of pages"},
        {R"({"abc": []})", "page key 'abc' is not a whole decimal number"},
        {R"({"1e2": []})", "page key '1e2' is not a whole decimal number"},
        {R"({"1junk": []})", "page key '1junk' is not a whole decimal number"},
        {R"({" 3": []})", "page key ' 3' is not a whole decimal number"},
        {R"({"+1": []})", "page key '+1' is not a whole decimal number"},
        {R"({"": []})", "page key '' is not a whole decimal number"},
        {R"({"-": []})", "page key '-' is not a whole decimal number"},
        {R"({"99999999999": []})", "page key '99999999999' is out of range"},
        {R"({"2147483648": []})", "page key '2147483648' is out of range"},
        {R"({"0": [], "00": []})", "page keys '0' and '00' both name page 0"},
        {R"({"1": [], "2": [], "1": []})", "page keys '1' and '1' both name page 1"},
        // Bytes that are not UTF-8 are quoted as escapes: the message itself stays UTF-8.
        {"[[{\"text\": \"a\xff\"}]]", "last read: '\"a\\xff'"},
        {R"([] // comment)", "syntax error"},
    };
    for (const Case& c : cases) {
        std::string msg = error_of([&] { parse_text_job_json(c.json); });
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(msg.rfind("JSON parse error: ", 0), 0u) << c.json << " -> " << msg;
        // The parser's text goes on after these words, so this row is searched for anywhere in the
        // message instead of at its end.
        if (std::string(c.tail) == "syntax error") {
            EXPECT_NE(msg.find("syntax error"), std::string::npos) << msg;
        } else {
            EXPECT_TRUE(ends_with(msg, c.tail)) << c.json << " -> " << msg;
        }
    }
}

TEST(RectJobJson, PadBooleansAndHostileNumbers) {
    auto t = parse_rect_job_json(R"({"0": [{"rect": [10,10,20,20], "color": [255,0,0]},
                                           {"rect": [10,10,20,20], "color": [255,0,0], "pad": 0},
                                           {"rect": [10,10,20,20], "color": [255,0,0], "pad": true},
                                           {"rect": [true,false,20,20], "color": [0,0,0], "pad": 0}]})");
    const auto& l = t.at(0);
    // Without a "pad" the rectangle grows by 2 on each side: 10 - 2 = 8 and 20 + 2 = 22. An
    // explicit 0 leaves it at 10, and true counts as 1, giving 9 and 21.
    EXPECT_FLOAT_EQ(l[0].x0, 8);
    EXPECT_FLOAT_EQ(l[0].y1, 22);
    EXPECT_FLOAT_EQ(l[1].x0, 10);
    EXPECT_FLOAT_EQ(l[2].x0, 9);
    EXPECT_FLOAT_EQ(l[2].x1, 21);
    // With pad 0 nothing is added, so x0 is just the true of the rect read as 1.
    EXPECT_FLOAT_EQ(l[3].x0, 1);
    EXPECT_EQ(l[0].r, 255);

    // The pad widens the rectangle between its ordered corners, whichever corners were given.
    for (const char* rect : {"[20,20,10,10]", "[20,10,10,20]", "[10,20,20,10]"}) {
        // Each variant names the same square by different corners, so each must give 10 - 2 = 8
        // and 20 + 2 = 22. Padding before ordering would shrink a swapped rectangle instead.
        const auto swapped = parse_rect_job_json(std::string(R"([[{"color": [0,0,0], "rect": )") + rect + "}]]");
        const auto& s = swapped.at(0).at(0);
        EXPECT_FLOAT_EQ(s.x0, 8) << rect;
        EXPECT_FLOAT_EQ(s.y0, 8) << rect;
        EXPECT_FLOAT_EQ(s.x1, 22) << rect;
        EXPECT_FLOAT_EQ(s.y1, 22) << rect;
    }

    // Numbers beyond float and int range are converted without undefined behaviour.
    auto huge = parse_rect_job_json(R"([[{"rect": [1e300, -1e300, 1, 1], "color": [1e300, -1e300, 4294967297]}]])");
    const auto& h = huge.at(0).at(0);
    EXPECT_TRUE(std::isinf(h.x1));  // corners put in order: x 1 to +inf, y -inf to 1
    EXPECT_TRUE(std::isinf(h.y0));
    // A floating-point colour beyond int range stops at the nearest int limit. The integer
    // 4294967297 is treated differently: it is 2^32 + 1, so its low 32 bits leave 1.
    EXPECT_EQ(h.r, 2147483647);
    EXPECT_EQ(h.g, -2147483647 - 1);
    EXPECT_EQ(h.b, 1);  // an integer is cut to 32 bits
    // A number that overflows a double is refused by the parser.
    EXPECT_NE(error_of([] { parse_rect_job_json(R"([[{"rect": [1e400, 0, 1, 1], "color": [0,0,0]}]])"); }), "");

    EXPECT_TRUE(ends_with(error_of([] { parse_rect_job_json(R"([[null]])"); }), "type must be number, but is null"));
    // The text parser words the same mistake differently, as "cannot use value()", because the two
    // parsers first reach into a task in different ways.
    EXPECT_TRUE(ends_with(error_of([] { parse_rect_job_json(R"([[7]])"); }),
                          "cannot use operator[] with a string argument with number"));
    EXPECT_TRUE(ends_with(error_of([] { parse_rect_job_json(R"([[{"rect": [1,2,3,4], "color": [0,0,0], "pad": "1"}]])"); }),
                          "type must be number, but is string"));
}

TEST(TextJobResult, EmptyEngineResultGivesTheInput) {
    std::vector<uint8_t> held = {'%', 'P', 'D', 'F'};
    // The third argument is the engine's result; when it is empty, the held input is returned in
    // its place.
    EXPECT_EQ(Corvane::finish_text_job(held, "<memory>", {}), held);
    // With no held bytes and a path that does not exist, the outcome is an empty vector and not an
    // exception.
    EXPECT_TRUE(Corvane::finish_text_job({}, "/nonexistent/file.pdf", {}).empty());
    // Bytes PDFium cannot open come back unchanged.
    std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'p', 'd', 'f'};
    // The junk is not empty, so the fallback to the held input does not apply, even though the
    // held bytes differ.
    EXPECT_EQ(Corvane::finish_text_job(held, "<memory>", junk), junk);
}
