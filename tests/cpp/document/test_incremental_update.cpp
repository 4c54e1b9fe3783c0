#include <climits>

#include "incremental_test_support.h"

using namespace CorExtract;
using namespace corvane_test;

namespace {

std::map<int, std::string> four_objects() {
    return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
            {4, stream_body("BT ET")}};
}

std::vector<uint8_t> save(const std::string& input, const std::map<int, std::string>& replaced,
                          const std::map<int, std::string>& added) {
    return open_text(input)->save_incremental_update(replaced, added);
}

}  // namespace

TEST(IncrementalUpdate, WorkedExampleByteForByte) {
    // A 460-byte input whose table stands at 260 and which ends in neither LF nor CR.
    std::string input = fixed_layout_pdf(four_objects(), "<< /Size 5 /Root 1 0 R /ID [<01><02>] >>", 260, 460, 'z');
    ASSERT_EQ(input.size(), 460u);
    auto doc = open_text(input);
    ASSERT_EQ(doc->get_max_obj_id(), 4);
    ASSERT_EQ(doc->root_id, 1);

    std::string obj3 = "3 0 obj\n<< /Type /Page >>\nendobj";
    std::string obj5 = "5 0 obj\nnull\nendobj\n";
    ASSERT_EQ(obj3.size(), 32u);
    ASSERT_EQ(obj5.size(), 20u);
    std::string out = as_text(doc->save_incremental_update({{3, obj3}}, {{5, obj5}}));

    std::string expected = input + "\n" + obj3 + "\n" + obj5 +
                           "xref\n3 1\n0000000461 00000 n \n5 1\n0000000494 00000 n \n"
                           "trailer\n<< /Size 6 /Root 1 0 R /Prev 260 /ID [<01><02>] >>\nstartxref\n514\n%%EOF\n";
    EXPECT_EQ(out.size(), 646u);
    EXPECT_EQ(out, expected);

    // The update reads back: the replaced and the new object come from it.
    auto reopened = open_text(out);
    EXPECT_EQ(reopened->read_obj(3).dict, "<< /Type /Page >>");
    EXPECT_EQ(reopened->read_obj(5).body.substr(0, 4), "null");
    EXPECT_EQ(reopened->read_obj(2).dict, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
}

TEST(IncrementalUpdate, InputEndingsAndObjectTextEndings) {
    std::string base = classic_pdf(four_objects());  // ends in "%%EOF\n"
    struct Case {
        std::string input;
        size_t first_object_at;
    } cases[] = {
        {base, base.size()},
        {base.substr(0, base.size() - 1) + "\r", base.size()},  // CR: nothing appended
        {base.substr(0, base.size() - 1), base.size()},         // "%%EOF" alone: one LF
    };
    for (const auto& c : cases) {
        std::string out = as_text(save(c.input, {}, {{5, "5 0 obj\n(a)\nendobj"}}));
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.compare(0, c.input.size(), c.input), 0);
        EXPECT_EQ(out.substr(c.first_object_at, 8), "5 0 obj\n");
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", c.first_object_at);
        EXPECT_NE(last_xref_section(out).find(entry), std::string::npos);
    }

    std::string out = as_text(save(base, {{3, "3 0 obj\n<< /Type /Page >>\nendobj\r"}},
                                   {{5, "5 0 obj\n(a)\nendobj\n"}, {6, "6 0 obj\n(b)\nendobj"}}));
    EXPECT_NE(out.find("endobj\r\n5 0 obj\n(a)\nendobj\n6 0 obj\n(b)\nendobj\nxref\n"), std::string::npos);
}

TEST(IncrementalUpdate, SubsectionsFollowRunsOfNumbers) {
    std::string base = classic_pdf(four_objects());
    auto obj = [](int n) { return std::to_string(n) + " 0 obj\nnull\nendobj\n"; };
    std::string out = as_text(save(base, {{3, obj(3)}, {4, obj(4)}, {7, obj(7)}}, {{5, obj(5)}, {8, obj(8)}, {9, obj(9)}}));
    std::string section = last_xref_section(out);
    std::vector<std::string> heads;
    size_t p = 0;
    while ((p = section.find('\n', p)) != std::string::npos) {
        size_t e = section.find('\n', p + 1);
        if (e == std::string::npos) break;
        std::string line = section.substr(p + 1, e - p - 1);
        if (line.size() != 19) heads.push_back(line);
        p = e;
    }
    EXPECT_EQ(heads, (std::vector<std::string>{"3 3", "7 3"}));
    EXPECT_NE(last_trailer(out).find("/Size 10 "), std::string::npos);
    // Every entry is twenty bytes and points at its object's header.
    for (int n : {3, 4, 5, 7, 8, 9}) {
        auto reopened = open_text(out);
        EXPECT_EQ(reopened->xref_offsets.at(n), out.rfind(obj(n))) << n;
    }
}

TEST(IncrementalUpdate, StartxrefFallsBackToAnEarlierUsableOne) {
    std::string base = classic_pdf(four_objects());
    size_t sx = std::stoul(base.substr(base.rfind("startxref") + 10));
    for (std::string tail : {"startxref\nabc\n%%EOF\n", "startxref\n-5\n%%EOF\n", "startxref"}) {
        std::string out = as_text(save(base + tail, {}, {{5, "5 0 obj\nnull\nendobj\n"}}));
        EXPECT_NE(last_trailer(out).find("/Prev " + std::to_string(sx) + " "), std::string::npos) << tail;
    }
    // No usable value at all.
    std::string none = base;
    none.replace(none.rfind("startxref") + 10, std::to_string(sx).size(), "x");
    EXPECT_TRUE(save(none, {}, {{5, "5 0 obj\nnull\nendobj\n"}}).empty());
}

TEST(IncrementalUpdate, CarriedEntriesOfTheLastSection) {
    // A cross-reference stream: /ID, /Info (the canonical reference) and /XRefStm, in that order.
    std::map<int, std::string> objs = four_objects();
    objs[5] = "<< /Title (t) >>";
    std::string xs = xref_stream_pdf(objs, "/ID [<0A> <0B>] /Info 5 0 R");
    size_t p = std::stoul(xs.substr(xs.rfind("startxref") + 10));
    std::string out = as_text(save(xs, {}, {{7, "7 0 obj\nnull\nendobj\n"}}));
    EXPECT_EQ(last_trailer(out), "trailer\n<< /Size 8 /Root 1 0 R /Prev " + std::to_string(p) +
                                     " /ID [<0A> <0B>] /Info 5 0 R /XRefStm " + std::to_string(p) + " >>");

    struct Case {
        std::string trailer_extra;
        std::string carried;
        int size = 8;  // above the new object 7 and above any number the trailer names
    } cases[] = {
        {"/ID [<01><02>] /Info 5 0 R", " /ID [<01><02>] /Info 5 0 R"},
        {"/Info\n5\n0\nR /ID[<01> <02>]", " /ID [<01> <02>] /Info 5 0 R"},
        {"/Info 5 0 /ID [<01>", ""},                         // no " R", no "]"
        // An array that never closes is not carried up to some later "]" (the objects after a
        // damaged trailer went into the new one, which then could not be read).
        {"/ID [<01> <02 /Info 5 0 R /X [1]", " /Info 5 0 R"},
        {"/Info << /Title (x) >> /Foo 9 0 R", "", 10},      // a direct /Info is not carried
        {"/Encrypt 9 0 R /Bar 1", "ENCRYPTED"},
    };
    for (const auto& c : cases) {
        std::string in = classic_pdf(objs, c.trailer_extra);
        std::string res = as_text(save(in, {}, {{7, "7 0 obj\nnull\nendobj\n"}}));
        if (c.carried == "ENCRYPTED") {
            EXPECT_TRUE(res.empty());  // new objects would be written unencrypted
            continue;
        }
        size_t prev = std::stoul(in.substr(in.rfind("startxref") + 10));
        EXPECT_EQ(last_trailer(res),
                  "trailer\n<< /Size " + std::to_string(c.size) + " /Root 1 0 R /Prev " + std::to_string(prev) +
                      c.carried + " >>")
            << c.trailer_extra;
    }
}

TEST(IncrementalUpdate, PreviousSectionBeyondTheInput) {
    std::string base = classic_pdf(four_objects(), "/ID [<01><02>]");
    base += "startxref\n999999\n%%EOF\n";
    std::string out = as_text(save(base, {}, {{5, "5 0 obj\nnull\nendobj\n"}}));
    EXPECT_EQ(last_trailer(out), "trailer\n<< /Size 6 /Root 1 0 R /Prev 999999 >>");
}

TEST(IncrementalUpdate, FailuresAndSize) {
    std::string base = classic_pdf(four_objects());
    EXPECT_TRUE(save(base, {}, {}).empty());
    EXPECT_TRUE(open_text("")->save_incremental_update({{1, "1 0 obj\nnull\nendobj\n"}}, {}).empty());
    // An empty map of new objects: /Size is one more than the highest number in the input.
    EXPECT_NE(last_trailer(as_text(save(base, {{2, "2 0 obj\nnull\nendobj\n"}}, {}))).find("/Size 5 "),
              std::string::npos);
    // Numbers below 1 cannot be written into a cross-reference section.
    EXPECT_TRUE(save(base, {{0, "0 0 obj\nnull\nendobj\n"}}, {}).empty());
    EXPECT_TRUE(save(base, {}, {{-3, "-3 0 obj\nnull\nendobj\n"}}).empty());
    // The highest object number: /Size is written without wrapping.
    std::string top = std::to_string(INT_MAX);
    std::string out = as_text(save(base, {}, {{INT_MAX, top + " 0 obj\nnull\nendobj\n"}}));
    EXPECT_NE(last_trailer(out).find("/Size 2147483648 "), std::string::npos);
    EXPECT_NE(out.find("\n" + top + " 1\n"), std::string::npos);
}

TEST(IncrementalUpdate, UnknownRootIsLookedUpAgainOrFails) {
    std::string base = classic_pdf(four_objects());
    auto doc = open_text(base);
    doc->root_id = 0;  // as if opening had not found it
    EXPECT_FALSE(doc->save_incremental_update({}, {{5, "5 0 obj\nnull\nendobj\n"}}).empty());
    EXPECT_EQ(doc->root_id, 1);

    std::string rootless = "%PDF-1.4\n1 0 obj\n(x)\nendobj\nxref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n"
                           "trailer\n<< /Size 2 >>\nstartxref\n28\n%%EOF\n";
    auto doc2 = open_text(rootless);
    EXPECT_TRUE(doc2->save_incremental_update({}, {{2, "2 0 obj\nnull\nendobj\n"}}).empty());
    EXPECT_LT(doc2->root_id, 1);
}

TEST(IncrementalUpdate, GenerationsAreKept) {
    // Catalog and page both live under generation 2.
    std::string s = "%PDF-1.7\n";
    size_t o1 = s.size();
    s += "1 2 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n";
    size_t o3 = s.size();
    s += "3 0 obj\n<< /Type /Pages /Kids [4 2 R] /Count 1 >>\nendobj\n";
    size_t o4 = s.size();
    s += "4 2 obj\n<< /Type /Page /Parent 3 0 R >>\nendobj\n";
    size_t x = s.size();
    char t[160];
    std::snprintf(t, sizeof t,
                  "xref\n0 5\n0000000000 65535 f \n%010zu 00002 n \n0000000000 00000 f \n%010zu 00000 n \n%010zu 00002 n \n",
                  o1, o3, o4);
    s += t;
    s += "trailer\n<< /Size 5 /Root 1 2 R >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    std::string out = as_text(save(s, {{4, "4 2 obj\n<< /Type /Page /Parent 3 0 R /Rotate 90 >>\nendobj\n"}}, {}));
    ASSERT_FALSE(out.empty());
    EXPECT_NE(last_xref_section(out).find("4 1\n" + std::string(10 - std::to_string(s.size()).size(), '0') +
                                          std::to_string(s.size()) + " 00002 n \n"),
              std::string::npos);
    EXPECT_NE(last_trailer(out).find("/Root 1 2 R "), std::string::npos);
}

// An object the input's table places wrongly is read where its header stands, and the update
// places it there again, reading its header as the reader does: past a long run of white space,
// or with a generation of many digits. (A header taken from the first 64 bytes was not found, the
// object was left to the damaged table, and the page lost its font.)
TEST(IncrementalUpdate, ObjectsTheReaderFindsElsewhereArePlacedAgain) {
    for (const std::string& header : {std::string(73, '\v') + "5 0 obj", "5 " + std::string(100, '0') + " obj"}) {
        SCOPED_TRACE(header.size());
        std::string s = classic_pdf(simple_pages(1));  // the page's font is object 5, the last one
        const size_t at = s.find("5 0 obj\n");
        s.replace(at, 7, header);
        // No table: the reader places every object by its header.
        s = s.substr(0, s.rfind("\nxref\n") + 1) + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n9\n%%EOF\n";
        auto doc = open_text(s);
        ASSERT_NE(doc->read_obj_shared(5)->dict.find("/Helvetica"), std::string::npos);
        const std::string out = as_text(doc->save_incremental_update(
            {{4, "4 0 obj\n" + stream_body("BT /F1 12 Tf (Hi) Tj ET") + "\nendobj\n"}}, {}));
        ASSERT_GT(out.size(), s.size());
        EXPECT_NE(open_text(out)->read_obj_shared(5)->dict.find("/Helvetica"), std::string::npos)
            << last_xref_section(out);
    }
}

// In a file whose objects only the header scan places, a string that damage left open over the
// headers of later objects keeps the object's value whole. The update places those objects anew,
// and the object whose string holds their headers is written again as it stands, so that it reads
// as before; an object the update itself replaces is not written twice.
TEST(IncrementalUpdate, ObjectsWhoseStringsHoldHeadersPlacedAnewReadAsBefore) {
    std::string s = "%PDF-1.4\n";
    int num = 0;
    for (const char* object : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                               "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R (/Contents 5 0 R >>",
                               "<< /Length 13 >>\nstream\nBT (H) Tj ET\nendstream", "<< /W [1 2) >>"})
        s += std::to_string(++num) + " 0 obj\n" + object + "\nendobj\n";
    s += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n9\n%%EOF\n";  // no table
    auto doc = open_text(s);
    const std::string page = doc->read_obj(4).dict;
    ASSERT_NE(page.find("/W [1 2) >>"), std::string::npos) << page;
    for (const int replaced : {3, 4}) {
        SCOPED_TRACE(replaced);
        const std::string out = as_text(doc->save_incremental_update(
            {{replaced, std::to_string(replaced) + " 0 obj\n" + (replaced == 4 ? page : "<< /Type /Page /Parent 2 0 R /Rotate 90 >>") +
                            "\nendobj\n"}},
            {}));
        ASSERT_GT(out.size(), s.size());
        auto updated = open_text(out);
        EXPECT_EQ(updated->read_obj(4).dict, page) << last_xref_section(out);
        EXPECT_TRUE(updated->read_obj(5).has_stream);
        EXPECT_EQ(updated->count_pages(), 2);
        // One entry for object 4 in the update's section.
        const std::string section = last_xref_section(out);
        EXPECT_EQ(out.find("4 0 obj", s.size()), out.rfind("4 0 obj")) << section;
    }
}

// An object that the cross-references place where no header stands (near the input's end, inside
// the table itself) reads as no object before the update and after it: the update's first object
// does not start within the reach where the reader looks for a header.
TEST(IncrementalUpdate, ObjectsPlacedWhereNoHeaderStandsStayAbsent) {
    std::string s = classic_pdf(simple_pages(1));  // the page's font is object 5, the last one
    const size_t table = s.rfind("\nxref\n") + 1;
    const size_t entry = s.find("\n", table + 5) + 1 + 20 * 5;  // object 5's line
    char offset[11];
    std::snprintf(offset, sizeof offset, "%010zu", s.size() - 40);
    s.replace(entry, 10, offset);
    s.replace(s.find("5 0 obj"), 7, "9 0 obj");  // no header of object 5 anywhere
    auto doc = open_text(s);
    ASSERT_TRUE(doc->read_obj(5).empty()) << doc->read_obj(5).dict;
    const std::string out =
        as_text(doc->save_incremental_update({{4, "4 0 obj\n" + stream_body("BT /F1 12 Tf (Hi) Tj ET") + "\nendobj\n"}}, {}));
    ASSERT_GT(out.size(), s.size());
    EXPECT_TRUE(open_text(out)->read_obj(5).empty()) << open_text(out)->read_obj(5).dict;
}

// Job data before "%PDF-" in a file whose offsets count from its header: the reader counts them
// so, as the update it writes counts its own. Read by the header scan instead, an update's output
// read whatever object header stood last, such as one in the data of an object the update writes
// again.
TEST(IncrementalUpdate, OffsetsCountedFromTheHeaderAreReadSo) {
    const std::string prefix = "%!PS job data\n";
    const std::string s = prefix + classic_pdf(simple_pages(1));
    auto doc = open_text(s);
    EXPECT_TRUE(doc->placed_by_scan.empty());
    ASSERT_EQ(doc->xref_offsets.at(3), s.find("3 0 obj"));
    const std::string content = stream_body("BT /F1 12 Tf (Hi) Tj ET");
    const std::string out = as_text(doc->save_incremental_update({{4, "4 0 obj\n" + content + "\nendobj\n"}}, {}));
    ASSERT_GT(out.size(), s.size());
    auto updated = open_text(out);
    EXPECT_TRUE(updated->placed_by_scan.empty());
    EXPECT_EQ(updated->xref_offsets.at(3), s.find("3 0 obj"));
    EXPECT_EQ(updated->xref_offsets.at(4), out.rfind("4 0 obj"));
    EXPECT_EQ(updated->page_ids, std::vector<int>{3});
}

// Job data that hold an object's header (the page's font), in a file whose table places nothing,
// so that the header scan places every object: offsets from the header cannot place the font, so
// the update counts from the file's start and places every object where the reader read it.
// Counted from the header, its section left the font out, and the output had none.
TEST(IncrementalUpdate, ObjectsBeforeTheHeaderArePlacedFromTheFilesStart) {
    const std::string prefix = "%!PS job data\n9 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";
    std::map<int, std::string> objs = simple_pages(1);  // page 3, content 4, font 5
    objs[3].replace(objs[3].find("/F1 5 0 R"), 9, "/F1 9 0 R");
    std::string pdf = classic_pdf(objs);
    const size_t table = pdf.rfind("\nxref\n") + 1;
    pdf.replace(table, pdf.find("trailer", table) - table, "xref\n0 1\n0000000000 65535 f \n");
    const std::string s = prefix + pdf;
    auto doc = open_text(s);
    ASSERT_EQ(doc->placed_by_scan.size(), 6u);
    ASSERT_EQ(doc->placed_offset(9), s.find("9 0 obj"));
    const std::string content = stream_body("BT /F1 12 Tf (Hi) Tj ET");
    const std::string out = as_text(doc->save_incremental_update({{4, "4 0 obj\n" + content + "\nendobj\n"}}, {}));
    ASSERT_GT(out.size(), s.size());
    auto updated = open_text(out);
    for (int num : {1, 2, 3, 5, 9}) EXPECT_EQ(updated->placed_offset(num), doc->placed_offset(num)) << num;
    EXPECT_NE(updated->read_obj(9).dict.find("/Courier"), std::string::npos);
    EXPECT_EQ(updated->placed_offset(4), out.rfind("4 0 obj"));
}
