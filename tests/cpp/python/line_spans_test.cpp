/*
 * Checks how the characters of a line are split into spans of one style. Each test builds a
 * CorLine by hand, passes it to group_line_spans with a vector for the character boxes, and
 * compares span sizes, styles, boxes or flags. The spans hold no copies: their characters lie in
 * the line and their boxes in the caller's vector, so both must stay alive and unchanged while a
 * span is read.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "page_model_fixture.h"
#include "layout/page_matrix.h"
#include "python/line_spans.h"

using namespace CorExtract;
using corvane_test::make_char;
using corvane_test::make_line;

namespace {

std::tuple<float, float, float, float> corners(const Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// The span sizes; checks on the way that each span's boxes are its own characters' quad boxes.
std::vector<size_t> span_sizes(const CorLine& line) {
    std::vector<size_t> out;
    std::vector<Rect> boxes;
    for (const CorSpan& s : group_line_spans(line, boxes)) {
        out.push_back(s.chars.size());
        EXPECT_EQ(s.boxes.size(), s.chars.size());
        // Both offsets are equal when boxes runs parallel to line.chars: a span starting at the
        // third character takes its boxes from index 2 on.
        EXPECT_EQ(s.boxes.data() - boxes.data(), s.chars.data() - line.chars.data());
        // Bounded by both sizes, because the size check above does not stop the function and a
        // shorter box list would be read past its end.
        for (size_t i = 0; i < s.chars.size() && i < s.boxes.size(); ++i) {
            EXPECT_EQ(corners(s.boxes[i]), corners(quad_bbox(s.chars[i].quad)));
        }
    }
    return out;
}

}  // namespace

TEST(LineSpans, InsertedSpaceJoinsTheSpanItStandsIn) {
    // Drawn or inserted, a word space between two runs of one style leaves one span.
    for (const bool synthetic : {true, false}) {
        CorChar space = make_char(' ', 15, 100);
        space.synthetic = synthetic;
        CorLine line = make_line({make_char('a', 10, 100), space, make_char('b', 20, 100)});
        EXPECT_EQ(span_sizes(line), (std::vector<size_t>{3})) << synthetic;
    }
    // An inserted space takes the style of the character it was copied from (the next one); it
    // stands in the span before it, and the span keeps its own style.
    CorChar bold_b = make_char('b', 20, 100);
    // Bold is set before the space is copied, so the space is bold too. Compared by style alone it
    // would open the second span; the expected split is a and the space, then b, then c, sizes 2,
    // 1, 1.
    bold_b.bold = true;
    CorChar space = bold_b;
    space.cp = ' ';
    space.synthetic = true;
    CorLine change = make_line({make_char('a', 10, 100), space, bold_b, make_char('c', 30, 100)});
    std::vector<Rect> boxes;
    const std::vector<CorSpan> spans = group_line_spans(change, boxes);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].chars.size(), 2u);
    EXPECT_FALSE(spans[0].bold);
    EXPECT_TRUE(spans[1].bold);
    EXPECT_EQ(spans[2].chars.size(), 1u);
}

TEST(LineSpans, SizeDriftIsMeasuredAgainstTheFirstCharacter) {
    // The third size is 0.007 from its neighbour but 0.012 from the first. Since 0.005 is
    // accepted, 0.012 must be refused, or slow drift could stretch a span without limit.
    CorLine line = make_line({make_char('a', 0, 0, 10.0f), make_char('b', 5, 0, 10.005f), make_char('c', 10, 0, 10.012f)});
    std::vector<Rect> boxes;
    std::vector<CorSpan> spans = group_line_spans(line, boxes);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].chars.size(), 2u);
    EXPECT_EQ(spans[0].size, 10.0f);
    EXPECT_EQ(spans[1].size, 10.012f);
}

TEST(LineSpans, AnySingleAttributeChangeStartsANewSpan) {
    struct Case {
        const char* name;
        void (*change)(CorChar&);
    } cases[] = {
        {"font", [](CorChar& c) { c.font = corvane_test::fixture_font("F2"); }},
        {"color", [](CorChar& c) { c.color = 0xFF0000; }},
        {"bold", [](CorChar& c) { c.bold = true; }},
        {"italic", [](CorChar& c) { c.italic = true; }},
        {"serif", [](CorChar& c) { c.serif = true; }},
        {"mono", [](CorChar& c) { c.mono = true; }},
        {"bidi", [](CorChar& c) { c.bidi = 1; }},
        {"size", [](CorChar& c) { c.size = 10.02f; }},
    };
    // The third character has the first one's style again, so sizes 1, 1, 1 also show that a
    // closed span is not resumed after the change.
    for (const Case& k : cases) {
        CorChar second = make_char('b', 5, 0);
        k.change(second);
        CorLine line = make_line({make_char('a', 0, 0), second, make_char('c', 10, 0)});
        EXPECT_EQ(span_sizes(line), (std::vector<size_t>{1, 1, 1})) << k.name;
    }
    // Ascender and descender are not compared: they come from the first character.
    CorChar taller = make_char('b', 5, 0);
    taller.ascender = 0.95f;
    EXPECT_EQ(span_sizes(make_line({make_char('a', 0, 0), taller})), (std::vector<size_t>{2}));
}

TEST(LineSpans, FieldsBoxAndFlags) {
    CorChar a = make_char('a', 10, 100);
    a.bold = a.italic = a.serif = true;
    a.color = 0x123456;
    CorChar b = a;
    b.cp = 'b';
    b.quad = {15, 120, 20, 120, 15, 90, 20, 90};  // taller glyph
    CorLine line = make_line({a, b});
    line.wmode = 1;
    std::vector<Rect> boxes;
    std::vector<CorSpan> spans = group_line_spans(line, boxes);
    ASSERT_EQ(spans.size(), 1u);
    const CorSpan& s = spans[0];
    EXPECT_EQ(&s.chars[0], &line.chars[0]);
    EXPECT_EQ(&s.chars[1], &line.chars[1]);
    EXPECT_EQ(s.wmode, 1);
    EXPECT_EQ(s.color, 0x123456u);
    // The left edge 10 comes from the first character, the y range 90 to 120 from the taller
    // second one.
    EXPECT_EQ(corners(s.bbox), std::make_tuple(10.0f, 90.0f, 20.0f, 120.0f));
    EXPECT_EQ(corners(s.boxes[1]), std::make_tuple(15.0f, 90.0f, 20.0f, 120.0f));
    // Bold, italic and serif together give 22, which is 16 + 4 + 2 and leaves out 8, the value
    // mono gives alone below.
    EXPECT_EQ(span_flags(s), 22);
    CorSpan mono;
    mono.mono = true;
    EXPECT_EQ(span_flags(mono), 8);
    // The vector still holds two boxes from the call above, so this shows that a call clears old
    // boxes even for an empty line. It comes last because the earlier span's boxes are gone
    // afterwards.
    EXPECT_TRUE(group_line_spans(CorLine{}, boxes).empty());
    EXPECT_TRUE(boxes.empty());
}
