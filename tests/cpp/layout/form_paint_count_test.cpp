// Form paints through a page's form graph: exact counts on small graphs, saturation on explosive
// ones, and content that only looks like a paint.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "layout/form_paint_count.h"
#include "xobject_test_pdf.h"

namespace CorExtract {
namespace {

using testing::form_stream;
using testing::image_stream;
using testing::xobject_pdf;

// The object numbers here tie the tests together: a form stored under 6 is painted as /A, one
// under 7 as /B, and 8 is the image. The page and the forms share these names, which lets a form
// paint itself or the other one.
const std::string kNames = "<< /XObject << /A 6 0 R /B 7 0 R /Im 8 0 R >> >>";

uint64_t paints(const std::string& page_content, const std::map<int, std::string>& forms, uint64_t limit = 1000000) {
    std::map<int, std::string> extra = forms;
    // Object 99 carries the page's content and overwrites any entry of that number, whereas
    // emplace adds the image only if the case did not supply its own object 8.
    extra[99] = corvane_test::stream_body(page_content);
    extra.emplace(8, image_stream("x"));
    auto doc = xobject_pdf({kNames}, extra);
    return count_page_form_paints(*doc, 0, limit);
}

std::string form(const std::string& content) { return form_stream(content, "/Resources " + kNames); }

struct Case {
    const char* name;
    std::string page;
    std::map<int, std::string> forms;
    uint64_t expected;
};

TEST(FormPaintCount, CountsThroughTheGraph) {
    // Every Do with a name counts as one paint, whether it names a form, an image or nothing
    // known. In the nested case A is 1, its three B are 3, and two images in each B add 6, giving
    // 10. In the unfiltered image, 10 by 1 pixels at 8 bits make 10 data bytes, exactly "x EI /B
    // Do", so the first EI is data and only /A and /Im count.
    const Case cases[] = {
        {"no forms", "0 0 m 1 1 l S", {}, 0},
        {"image and unknown name count once", "/Im Do /Nope Do", {}, 2},
        {"one form, no nesting", "/A Do /A Do", {{6, form("0 0 m")}}, 2},
        {"nested three by two", "/A Do", {{6, form("/B Do /B Do /B Do")}, {7, form("/Im Do /Im Do")}}, 1 + 3 + 3 * 2},
        {"form without resources inherits the page's", "/A Do",
         {{6, form_stream("/B Do /B Do")}, {7, form("0 0 m")}}, 3},
        {"a form painting itself once goes 64 levels", "/A Do", {{6, form("/A Do")}}, 64},
        {"strings and inline images are not paints", "/A Do",
         {{6, form("(/B Do) Tj BI /W 1 /H 1 ID /B Do EI /Im Do")}}, 2},
        {"an unfiltered image's data holds what looks like a paint", "/A Do",
         {{6, form("BI /W 10 /H 1 /BPC 8 /CS /G ID x EI /B Do EI /Im Do")}}, 2},
        {"a paint without a name operand", "5 Do /A", {{6, form("/B Do")}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(paints(c.page, c.forms), c.expected) << c.name;
}

TEST(FormPaintCount, ExplosiveGraphsStopJustPastTheLimit) {
    // Itself twice: 2^64 paints if followed; a mutual pair twice each likewise.
    EXPECT_EQ(paints("/A Do", {{6, form("/A Do /A Do")}}, 1000), 1001u);
    // The result for anything larger is the limit plus one, so a caller can tell a count over the
    // limit from one exactly on it.
    EXPECT_EQ(paints("/A Do", {{6, form("/B Do /B Do")}, {7, form("/A Do /A Do")}}, 1000000), 1000001u);
    // Many paints of one plain form in one stream.
    std::string many;
    // Breadth is cut off like depth: 5000 paints side by side also stop at 1001.
    for (int i = 0; i < 5000; ++i) many += "/Im Do ";
    EXPECT_EQ(paints(many, {}, 1000), 1001u);
}

TEST(FormPaintCount, PageOutsideTheDocumentPaintsNothing) {
    // The document has a single page whose content exceeds the limit of 10, so the zeros for
    // indexes -1 and 1 come from the index and not from an empty page.
    auto doc = xobject_pdf({kNames}, {{99, corvane_test::stream_body("/A Do")}, {6, form("/A Do /A Do")}});
    EXPECT_EQ(count_page_form_paints(*doc, -1, 10), 0u);
    EXPECT_EQ(count_page_form_paints(*doc, 1, 10), 0u);
    EXPECT_EQ(count_page_form_paints(*doc, 0, 10), 11u);
}

}  // namespace
}  // namespace CorExtract

namespace CorExtract {
namespace {

uint64_t annotation_paints(const std::string& annotation, const std::map<int, std::string>& forms, uint64_t limit) {
    std::map<int, std::string> extra = forms;
    // No page content is supplied here, so the expected counts come from the annotation's
    // appearances alone.
    extra[20] = annotation;
    // The page dictionary gets its /Annots after its resources.
    auto doc = xobject_pdf({kNames + " /Annots [20 0 R]"}, extra);
    return count_page_form_paints(*doc, 0, limit);
}

TEST(FormPaintCount, AnnotationAppearancesArePaintsToo) {
    // The form finds itself through /S, which points to object 11, so it has to be stored under
    // that number.
    const std::string self_twice = form_stream("/S Do /S Do", "/Resources << /XObject << /S 11 0 R >> >>");
    // The appearance stream is itself one paint, and its /B Do is the second.
    EXPECT_EQ(annotation_paints("<< /Type /Annot /AP << /N 11 0 R >> >>", {{11, form("/B Do")}, {7, form("0 0 m")}},
                                1000),
              2u);
    // When /N holds a dictionary of states, each state's stream is counted, not just one of them.
    EXPECT_EQ(annotation_paints("<< /Type /Annot /AP << /N << /On 11 0 R /Off 12 0 R >> >> >>",
                                {{11, form("0 0 m")}, {12, form("0 0 m")}}, 1000),
              2u);
    EXPECT_EQ(annotation_paints("<< /Type /Annot /AP 13 0 R >>", {{13, "<< /N 11 0 R >>"}, {11, self_twice}}, 1000),
              1001u);
    // Here /N is a reference that leads to a dictionary of states instead of a stream, so it must
    // be resolved before its kind is known.
    EXPECT_EQ(annotation_paints("<< /Type /Annot /AP << /N 12 0 R >> >>", {{12, "<< /On 11 0 R >>"}, {11, self_twice}},
                                1000),
              1001u);
}

}  // namespace
}  // namespace CorExtract
