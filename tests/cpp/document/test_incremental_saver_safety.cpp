// What the incremental savers must never write: a dictionary cut short (the object would be lost
// for standard readers) or a new object under a number that something in the input already names.
#include "document/object_value_end.h"
#include "incremental_test_support.h"

using namespace CorExtract;
using namespace corvane_test;

namespace {

// Checks that the savers keep dictionaries whole or refuse to write, and that new objects get
// unused numbers. The first test covers the helpers that find where a value ends; the other two
// run the savers and inspect the output text. They use page_text_in, which takes the last copy of
// an object, the one the update wrote, and gives an empty string if there is none. The line break
// in its search keeps 3 from matching "13 0 obj", and it finds generation 0 only.
std::string page_text_in(const std::string& out, int num) {
    size_t at = out.rfind("\n" + std::to_string(num) + " 0 obj");
    return at == std::string::npos ? "" : out.substr(at + 1, out.find("endobj", at) - at - 1);
}

}  // namespace

TEST(ObjectValueEnd, StringsAndCommentsDoNotEndAValue) {
    // Each number is the offset just past the value, counting leading white space and comments;
    // npos means that the value never closes. In the first case the ">>" inside the string would
    // give 10, while the dictionary really ends at 20.
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"<< /A (x>>y) /B 1 >> tail", 20},
        {"<< /A <3E3E> /B [1 (])] >>", 26},
        {"  % <<\n<< /A 1 >>", 17},
        {"(a\\) >> b) rest", 10},
        {"[<< /A [1 2] >> (x)]", 20},
        {"/Name rest", 5},
        {"<< /A (x) ", std::string::npos},
        {"<< /A (x>> ", std::string::npos},
        {"<< /A [1 2 >> ]", std::string::npos},
        {"[ 1 2 >> ", std::string::npos},
        {"", std::string::npos},
    };
    for (const auto& [text, end] : cases) EXPECT_EQ(pdf_value_end(text), end) << text;
    // The dictionary must be the body's whole first value, with only white space or a stream after
    // it. A second value, as in the last line, makes the answer false.
    EXPECT_TRUE(is_dictionary_of_body("<< /T (a>>b) >>", "<< /T (a>>b) >>\n"));
    EXPECT_FALSE(is_dictionary_of_body("<< /T (a>>", "<< /T (a>>b) >>\n"));
    EXPECT_TRUE(is_dictionary_of_body("<< /Length 3 >>", "<< /Length 3 >>\nstream\nabc\nendstream"));
    EXPECT_FALSE(is_dictionary_of_body("<< /A 1 >>", "<< /A 1 >> << /B 2 >>"));
}

TEST(IncrementalSaverSafety, ADictionaryCutShortIsNeverWrittenBack) {
    // A string holding ">>" ends a dictionary for a cutter that does not step over strings.
    std::map<int, std::string> objs = simple_pages(1);
    objs[3] = "<< /Type /Page /Parent 2 0 R /T (a>>b) /MediaBox [0 0 612 792] /Contents 4 0 R >>";
    objs[6] = "<< /Type /XObject /Subtype /Form /T (c>>d) /BBox [0 0 1 1] /Length 2 >>\nstream\nxx\nendstream";
    auto doc = open_text(classic_pdf(objs));
    // Two requests, the page alone and the page with the form, because the form's dictionary is
    // rewritten as well when its data is replaced.
    for (const auto& [pages, forms] : std::vector<std::pair<std::map<int, std::vector<uint8_t>>, std::map<int, std::vector<uint8_t>>>>{
             {{{0, bytes_of("q Q")}}, {}}, {{{0, bytes_of("q Q")}}, {{6, bytes_of("q Q")}}}}) {
        std::string out = as_text(doc->save_multiple_pages_content_incremental_to_bytes(pages, forms));
        if (out.empty()) continue;  // refused: the input stays as it was
        std::string page = page_text_in(out, 3);
        EXPECT_NE(page.find("/T (a>>b)"), std::string::npos) << page;
        // This entry stands after the string, so a dictionary cut at the ">>" inside the string
        // would have lost it.
        EXPECT_NE(page.find("/MediaBox [0 0 612 792]"), std::string::npos) << page;
        if (!forms.empty()) EXPECT_NE(page_text_in(out, 6).find("/BBox [0 0 1 1]"), std::string::npos);
    }

    std::map<int, std::string> whole = {{3, "3 0 obj\n<< /Type /Page /T (a>>b) /Contents 9 0 R >>\nendobj"}};
    // The string opened at "(a" takes in the closing ">>" and "endobj", so the dictionary has no
    // end and the save must be refused.
    std::map<int, std::string> cut = {{3, "3 0 obj\n<< /Type /Page /T (a /Contents 9 0 R >>\nendobj"}};
    std::map<int, std::string> unclosed = {{3, "3 0 obj\n<< /Type /Page /Kids [4 0 R\nendobj\n"}};
    EXPECT_FALSE(doc->save_incremental_update(whole, {}).empty());
    EXPECT_TRUE(doc->save_incremental_update(cut, {}).empty());
    // The same rule holds for objects passed as new ones; here an array is left open.
    EXPECT_TRUE(doc->save_incremental_update({}, unclosed).empty());
    EXPECT_FALSE(doc->save_incremental_update({}, {{7, "7 0 obj\n<< /Length 2 >>\nstream\nxx\nendstream\nendobj\n"}}).empty());
}

TEST(IncrementalSaverSafety, NewNumbersStartAboveEveryNumberTheInputNames) {
    struct Case {
        const char* what;
        std::string trailer_extra;
        std::string page_extra;
        // The highest number the saver must count as taken. /Size is one more than the highest
        // number, so /Size 20 gives 19, while the huge values in the last case are ignored and
        // leave 5.
        int max_id;
    } cases[] = {
        {"nothing more", "", "", 5},
        {"a dangling /Info", "/Info 6 0 R ", "", 6},
        {"a dangling reference in a page", "", "/Foo 12 0 R ", 12},
        {"a larger /Size", "/Size 20 ", "", 19},
        {"numbers no reader takes", "/Size 99999999 ", "/Foo 2147483647 0 R ", 5},
    };
    for (const auto& c : cases) {
        std::map<int, std::string> objs = simple_pages(1);
        // Inserts just before the closing ">>", so the page's text must end with exactly those two
        // characters.
        objs[3].insert(objs[3].size() - 2, c.page_extra);
        // Stream data may hold anything that looks like a reference.
        objs[4] = stream_body("BT (77 0 R /Size 90) Tj ET");
        std::string input = classic_pdf(objs, c.trailer_extra);
        auto doc = open_text(input);
        EXPECT_EQ(doc->get_max_obj_id(), c.max_id) << c.what;

        std::string out = as_text(doc->save_multiple_pages_content_incremental_to_bytes({{0, bytes_of("q Q")}}, {}));
        const std::string fresh = std::to_string(c.max_id + 1);
        // With a highest number of 12 the new stream is object 13, the page refers to 13 0 R and
        // /Size becomes 14. The length 3 is that of "q Q".
        EXPECT_NE(out.find("\n" + fresh + " 0 obj\n<< /Length 3 >>"), std::string::npos) << c.what;
        EXPECT_NE(page_text_in(out, 3).find("/Contents " + fresh + " 0 R"), std::string::npos) << c.what;
        // The space after the number keeps 14 from matching 140.
        EXPECT_NE(last_trailer(out).find("/Size " + std::to_string(c.max_id + 2) + " "), std::string::npos) << c.what;

        std::string added = fresh + " 0 obj\nnull\nendobj\n";
        // The object text saver, given the same number by its caller, must arrive at the same
        // /Size.
        out = as_text(doc->save_incremental_update({}, {{c.max_id + 1, added}}));
        EXPECT_NE(last_trailer(out).find("/Size " + std::to_string(c.max_id + 2) + " "), std::string::npos) << c.what;
    }
}
