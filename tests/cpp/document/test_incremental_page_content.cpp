#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "document/dict_text.h"
#include "document/page_content_saver.h"
#include "incremental_test_support.h"

using namespace CorExtract;
using namespace corvane_test;

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return bytes_of(s); }

std::string entry(size_t offset, int gen = 0) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu %05d n \n", offset, gen);
    return line;
}

size_t startxref_value(const std::string& pdf) { return std::stoul(pdf.substr(pdf.rfind("startxref") + 10)); }

// The page's content as the document reads it, without the LF it puts after each stream.
std::string page_text(CorPdfDocument& doc, int index) {
    std::string s = as_text(doc.get_page_content(index));
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace

TEST(PageContentSaver, WorkedExampleByteForByte) {
    std::map<int, std::string> objs = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Contents 4 0 R >>"},
        {4, stream_body("old")},
        {5, "<< /Type /XObject /Subtype /Form /Length 7 0 R /Filter /FlateDecode /BBox [0 0 10 10] >>\nstream\nxx\nendstream"},
    };
    std::string input = classic_pdf(objs);
    auto doc = open_text(input);
    // The form's /Length names object 7, which the file lacks: the new stream is numbered above it,
    // so that the reference keeps naming nothing rather than the new content.
    ASSERT_EQ(doc->get_max_obj_id(), 7);
    std::string out = as_text(doc->save_multiple_pages_content_incremental_to_bytes({{0, bytes("BT ET")}}, {{5, bytes("q Q")}}));

    std::string stream8 = "8 0 obj\n<< /Length 5 >>\nstream\nBT ET\nendstream\nendobj\n";
    std::string page3 = "3 0 obj\n<< /Type /Page /Contents 8 0 R >>\nendobj\n";
    std::string form5 = "5 0 obj\n<< /Type /XObject /Subtype /Form   /BBox [0 0 10 10]  /Length 3 >>\nstream\nq Q\n"
                        "endstream\nendobj\n";
    size_t at8 = input.size(), at3 = at8 + stream8.size(), at5 = at3 + page3.size(), x = at5 + form5.size();
    std::string expected = input + stream8 + page3 + form5 + "xref\n3 1\n" + entry(at3) + "5 1\n" + entry(at5) +
                           "8 1\n" + entry(at8) + "trailer\n<< /Size 9 /Root 1 0 R /Prev " +
                           std::to_string(startxref_value(input)) + " >>\nstartxref\n" + std::to_string(x) +
                           "\n%%EOF\n";
    EXPECT_EQ(out, expected);

    auto reopened = open_text(out);
    EXPECT_EQ(reopened->count_pages(), 1);
    EXPECT_EQ(page_text(*reopened, 0), "BT ET");
    EXPECT_EQ(as_text(reopened->read_obj(5).raw), "q Q");

    // Saving twice gives the same update of the same input.
    EXPECT_EQ(as_text(doc->save_multiple_pages_content_incremental_to_bytes({{0, bytes("BT ET")}}, {{5, bytes("q Q")}})),
              out);
}

TEST(PageContentSaver, ContentsRule) {
    struct Case {
        const char* dict;
        const char* expected;
    } cases[] = {
        {"<< /Type /Page /Contents [4 0 R 9 0 R] >>", "<< /Type /Page /Contents 5 0 R >>"},
        {"<< /Type /Page /Contents [[4 0 R] 9 0 R] /Rotate 90 >>", "<< /Type /Page /Contents 5 0 R /Rotate 90 >>"},
        {"<< /Type /Page /Contents 4 0 R >>", "<< /Type /Page /Contents 5 0 R >>"},
        {"<< /Type /Page /Contents\n 12\n0 R/Rotate 90 >>", "<< /Type /Page /Contents\n 5 0 R/Rotate 90 >>"},
        {"<< /Type /Page /Contents null >>", "<< /Type /Page /Contents 5 0 R >>"},
        {"<</Type/Page/Contents[4 0 R]/Rotate 0>>", "<</Type/Page/Contents 5 0 R/Rotate 0>>"},
        {"<< /Type /Page /Contents null/Rotate 0>>", "<< /Type /Page /Contents 5 0 R/Rotate 0>>"},
        {"<< /Type /Page >>", "<< /Type /Page  /Contents 5 0 R >>"},
        {"<< /Type /Page /ContentsX 4 0 R >>", "<< /Type /Page /ContentsX 4 0 R  /Contents 5 0 R >>"},
        // Only the page's own entry counts: not one in an inline dictionary or in a string.
        {"<< /Annots [<< /Subtype /Text /Contents (a b) >>] /T (/Contents 1 0 R) /Contents 4 0 R >>",
         "<< /Annots [<< /Subtype /Text /Contents (a b) >>] /T (/Contents 1 0 R) /Contents 5 0 R >>"},
        {"<< /Annots [<< /Contents (note) >>] >>", "<< /Annots [<< /Contents (note) >>]  /Contents 5 0 R >>"},
        // Written twice, the last entry is the one read: it is replaced and those before it go.
        {"<< /Contents 4 0 R /Type /Page /Contents [6 0 R] /Contents 9 0 R >>", "<<  /Type /Page  /Contents 5 0 R >>"},
        // The value of an earlier entry goes with it, whatever it is: a name left behind would be
        // read as a key.
        {"<< /Contents/MediaBox [0 0 9 9] /Contents 4 0 R >>", "<<  [0 0 9 9] /Contents 5 0 R >>"},
    };
    for (const auto& c : cases) EXPECT_EQ(replace_contents_ref(c.dict, "5 0 R"), c.expected) << c.dict;

    EXPECT_EQ(insert_contents_ref("<< /A << /B 1 >> >>", "7 0 R"), "<< /A << /B 1 >>  /Contents 7 0 R >>");
    EXPECT_EQ(insert_contents_ref("<< /A 1", "7 0 R"), "<< /A 1");
}

// A damaged node whose first /Type fused with the next key ("/PagesMediaBox") and which holds a
// page's own entries after it: written as read, it must not become a page by its later
// "/Type /Page", and the content it names goes (it would keep a redacted page's old text).
TEST(PageContentSaver, PageTreeNodeKeepsNoSecondTypeNorContents) {
    const std::string node =
        "<< /Kids [6 0 R] /Count 1 /Type /PagesMediaBox [0 0 200 50] /Contents 8 0 R /Type /Page >>";
    const std::string d = page_tree_node_as_read(node, 1);
    EXPECT_EQ(d.find("/Type"), d.find("/Type /Pages /Count 1")) << d;
    EXPECT_EQ(d.find("/Type"), d.rfind("/Type")) << d;
    EXPECT_EQ(d.find("/Contents"), std::string::npos) << d;
    EXPECT_EQ(page_tree_node_as_read("<< /Type /Pages /Kids [6 0 R] /Count 1 /Contents 8 0 R >>", 1),
              "<< /Type /Pages /Kids [6 0 R] /Count 1  >>");
}

// Entries taken out of a node must not change how the reader pairs the keys after them with
// values: without "/Type ]", /Kids would be the value of /Pages and the node would list no page.
TEST(PageContentSaver, PageTreeNodeKeepsItsKidsAndKeptEntriesAsRead) {
    struct Case {
        const char* node;
        std::vector<int> kids;
        const char* kept = nullptr;  // an entry the node written keeps as it stands
    } cases[] = {
        {"<< /Type ]/Pages /Kids [3 0 R] /Count 1 >>", {3}},
        {"<< /Type /Pages /Contents ]/Resources /Kids [3 0 R 4 0 R] /Count 2 >>", {3, 4}},
        // Written anew (a string hides the rest from a walk), with kids named by a reference the
        // reader takes ("+3 0 R"): they were written as the number "+3".
        {"<< /Type (/Pages /Kids +3 0 R /Count 1 >>", {3}},
        // A kept value that is a reference stays one: a font descriptor named among the kids lost
        // its program, written as the number 33.
        {"<< /Type (/FontDescriptor /Kids [3 0 R] /FontFile2 33 0 R >>", {3}, "/FontFile2 33 0 R"},
    };
    for (const Case& c : cases) {
        bool array = false;
        ASSERT_EQ(CorPdfDocument::refs_written_after_key(c.node, "/Kids", array), c.kids) << c.node;
        const std::string d = page_tree_node_as_read(c.node, static_cast<int>(c.kids.size()));
        EXPECT_EQ(CorPdfDocument::refs_written_after_key(d, "/Kids", array), c.kids) << d;
        EXPECT_EQ(parse_name_after_key(d, "/Type"), "Pages") << d;
        EXPECT_EQ(d.find("/Contents"), std::string::npos) << d;
        if (c.kept) EXPECT_NE(d.find(c.kept), std::string::npos) << d;
    }
}

TEST(PageContentSaver, StreamDictionaryRestated) {
    struct Case {
        const char* dict;
        size_t length;
        const char* expected;
    } cases[] = {
        {"<< /Filter [/FlateDecode] /DecodeParms << /Predictor 12 >> /Length 9 >>", 3,
         "<<  /DecodeParms << /Predictor 12 >>   /Length 3 >>"},
        {"<< /Length 120 /Subtype /Form >>", 4, "<<  /Subtype /Form  /Length 4 >>"},
        {"<</Length1 10/Filter/FlateDecode/Length 5>>", 2, "<</Length1 10 /Length 2 >>"},
        {"<< /Length 6 0 R /Filter [/AHx /Fl] >>", 0, "<<    /Length 0 >>"},
        {"<< /Length  ", 1, "<< "},
    };
    for (const auto& c : cases) EXPECT_EQ(restate_stream_dict(c.dict, c.length), c.expected) << c.dict;
    // A length named by a reference with bytes glued to its "R" goes whole: a "6" left behind
    // made the filter "/FlateDecode6", and the data were not decoded.
    EXPECT_EQ(restate_stream_length("<</Filter/FlateDecode/Length 190 0 R6>>", 2), "<</Filter/FlateDecode /Length 2 >>");
}

TEST(PageContentSaver, ContentEndingsAndLength) {
    std::string input = classic_pdf(simple_pages(1));
    auto doc = open_text(input);
    struct Case {
        std::string content;
        std::string written;
    } cases[] = {
        {"", "<< /Length 0 >>\nstream\n\nendstream\nendobj\n"},
        {"q Q\n", "<< /Length 4 >>\nstream\nq Q\nendstream\nendobj\n"},
        {"q Q\r", "<< /Length 4 >>\nstream\nq Q\rendstream\nendobj\n"},
        {"q Q", "<< /Length 3 >>\nstream\nq Q\nendstream\nendobj\n"},
    };
    for (const auto& c : cases) {
        std::string out = as_text(doc->save_multiple_pages_content_incremental_to_bytes({{0, bytes(c.content)}}, {}));
        EXPECT_EQ(out.substr(input.size(), 8 + c.written.size()), "6 0 obj\n" + c.written);
        if (!c.content.empty()) {
            EXPECT_EQ(page_text(*open_text(out), 0), c.content);
        }
    }
}

TEST(PageContentSaver, PagesAndStreamsThatAreSkippedOrWritten) {
    std::map<int, std::string> objs = simple_pages(3);  // pages 3, 5, 7; font 9
    objs[10] = stream_body("0 0 m 1 1 l S", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]");
    std::string input = classic_pdf(objs);
    auto doc = open_text(input);
    ASSERT_EQ(doc->get_max_obj_id(), 10);

    // An index outside the page list alone writes nothing.
    EXPECT_TRUE(doc->save_multiple_pages_content_incremental_to_bytes({{3, bytes("q Q")}}, {}).empty());
    EXPECT_TRUE(doc->save_multiple_pages_content_incremental_to_bytes({{-1, bytes("q Q")}}, {}).empty());
    // With a readable stream replacement, the update holds that stream only.
    std::string only = as_text(doc->save_multiple_pages_content_incremental_to_bytes({{3, bytes("q Q")}}, {{10, bytes("n")}}));
    EXPECT_EQ(last_xref_section(only), "xref\n10 1\n" + entry(input.size()));
    EXPECT_NE(last_trailer(only).find("/Size 11 "), std::string::npos);
    // A stream map alone is not saved; a replacement naming no object is skipped.
    EXPECT_TRUE(doc->save_multiple_pages_content_incremental_to_bytes({}, {{10, bytes("n")}}).empty());
    EXPECT_TRUE(doc->save_multiple_pages_content_incremental_to_bytes({{5, bytes("q")}}, {{42, bytes("n")}}).empty());

    // Two pages: consecutive new numbers in page order, /Size three past the highest number.
    std::string two = as_text(doc->save_multiple_pages_content_incremental_to_bytes({{2, bytes("(c)")}, {0, bytes("(a)")}}, {}));
    auto reopened = open_text(two);
    EXPECT_NE(reopened->read_obj(3).dict.find("/Contents 11 0 R"), std::string::npos);
    EXPECT_NE(reopened->read_obj(7).dict.find("/Contents 12 0 R"), std::string::npos);
    EXPECT_EQ(page_text(*reopened, 0), "(a)");
    EXPECT_EQ(page_text(*reopened, 1), "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
    EXPECT_EQ(page_text(*reopened, 2), "(c)");
    EXPECT_NE(last_trailer(two).find("/Size 13 "), std::string::npos);
}

TEST(PageContentSaver, TrailerCarriesInfoAndIdAndKeepsGenerations) {
    std::map<int, std::string> objs = simple_pages(1);
    objs[6] = "<< /Title (Kept) >>";
    std::string input = classic_pdf(objs, "/Info 6 0 R /ID [<AA> <BB>] ");
    std::string out = as_text(open_text(input)->save_multiple_pages_content_incremental_to_bytes({{0, bytes("q Q")}}, {}));
    EXPECT_EQ(last_trailer(out), "trailer\n<< /Size 8 /Root 1 0 R /Prev " + std::to_string(startxref_value(input)) +
                                     " /ID [<AA> <BB>] /Info 6 0 R >>");

    // Only the trailer's own /ID and /Info are carried, not what a direct /Info spells.
    std::string spelled = classic_pdf(simple_pages(1), "/Info << /Title (a /ID [(x)] /Info 9 0 R) >> /ID [<AA> <BB>] ");
    out = as_text(open_text(spelled)->save_multiple_pages_content_incremental_to_bytes({{0, bytes("q Q")}}, {}));
    const std::string trailer = last_trailer(out);
    EXPECT_TRUE(trailer.ends_with(" /Prev " + std::to_string(startxref_value(spelled)) + " /ID [<AA> <BB>] >>")) << trailer;

    // A page and a form stream under generation 1 keep it, in their headers and their entries.
    std::string gen1 = input;
    for (const char* header : {"3 0 obj", "4 0 obj"}) {
        size_t at = gen1.find(header);
        gen1[at + 2] = '1';
    }
    size_t table = gen1.rfind("\nxref\n") + 1;
    for (int n : {3, 4}) {
        size_t line = table + 9 + 20 * static_cast<size_t>(n);
        gen1.replace(line + 11, 5, "00001");
    }
    auto doc = open_text(gen1);
    std::string g = as_text(doc->save_multiple_pages_content_incremental_to_bytes({{0, bytes("q Q")}}, {{4, bytes("Q")}}));
    ASSERT_FALSE(g.empty());
    size_t page_at = g.find("3 1 obj\n", gen1.size());
    size_t form_at = g.find("4 1 obj\n", gen1.size());
    ASSERT_NE(page_at, std::string::npos);
    ASSERT_NE(form_at, std::string::npos);
    EXPECT_EQ(last_xref_section(g), "xref\n3 2\n" + entry(page_at, 1) + entry(form_at, 1) + "7 1\n" + entry(gen1.size()));
}

TEST(PageContentSaver, RefusedDocuments) {
    std::string input = classic_pdf(simple_pages(1), "/Encrypt 9 0 R ");
    auto enc = open_text(input);
    ASSERT_TRUE(enc->encrypted);
    EXPECT_TRUE(enc->save_multiple_pages_content_incremental_to_bytes({{0, bytes("q Q")}}, {}).empty());
    EXPECT_TRUE(enc->save_incremental_update({}, {{7, "7 0 obj\nnull\nendobj\n"}}).empty());

    // A document whose highest object number is the largest int has no number left for a new
    // content stream.
    std::string s = "%PDF-1.7\n";
    std::map<int, size_t> off;
    auto add = [&](int n, const std::string& body) {
        off[n] = s.size();
        s += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    add(3, "<< /Type /Page /MediaBox [0 0 10 10] >>");
    add(INT_MAX, "null");
    size_t x = s.size();
    s += "xref\n0 4\n0000000000 65535 f \n" + entry(off[1]) + entry(off[2]) + entry(off[3]) + std::to_string(INT_MAX) +
         " 1\n" + entry(off[INT_MAX]) + "trailer\n<< /Size 2147483647 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(x) + "\n%%EOF\n";
    auto top = open_text(s);
    ASSERT_EQ(top->get_max_obj_id(), INT_MAX);
    ASSERT_EQ(top->count_pages(), 1);
    EXPECT_TRUE(top->save_multiple_pages_content_incremental_to_bytes({{0, bytes("q Q")}}, {}).empty());
    // A generation beyond 65535 cannot stand in a cross-reference entry.
    std::string big_gen = classic_pdf(simple_pages(1));
    big_gen.replace(big_gen.find("3 0 obj"), 7, "3 70000 obj");
    EXPECT_TRUE(open_text(big_gen)->save_multiple_pages_content_incremental_to_bytes({{0, bytes("q")}}, {}).empty());
    // A stream replacement needs no new number.
    EXPECT_FALSE(top->save_multiple_pages_content_incremental_to_bytes({{1, bytes("q")}}, {{3, bytes("q")}}).empty());
}

TEST(PageContentSaver, FileSaversWriteTheSameBytesAndFailWithoutTouchingTheTarget) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string input = classic_pdf(simple_pages(2));
    auto doc = open_text(input);
    std::map<int, std::vector<uint8_t>> pages = {{1, bytes("q Q")}};
    std::string out = dir.file("out.pdf");
    ASSERT_TRUE(doc->save_multiple_pages_content_incremental(pages, out, {}));
    EXPECT_EQ(read_file(out), as_text(doc->save_multiple_pages_content_incremental_to_bytes(pages, {})));
    std::string one = dir.file("one.pdf");
    ASSERT_TRUE(doc->save_page_content_incremental(1, bytes("q Q"), one));
    EXPECT_EQ(read_file(one), read_file(out));

    // Failures leave an existing target as it was and create no file.
    write_file(out, "keep");
    chmod(out.c_str(), 0640);
    auto no_startxref = open_text(input.substr(0, input.rfind("startxref")));
    EXPECT_FALSE(no_startxref->save_multiple_pages_content_incremental(pages, out, {}));
    EXPECT_FALSE(no_startxref->save_page_content_incremental(0, bytes("q"), dir.file("new.pdf")));
    EXPECT_FALSE(doc->save_multiple_pages_content_incremental(pages, "", {}));
    EXPECT_FALSE(doc->save_page_content_incremental(2, bytes("q"), out));
    EXPECT_FALSE(doc->save_page_content_incremental(-1, bytes("q"), out));
    EXPECT_FALSE(doc->save_page_content_incremental(0, bytes("q"), dir.file("missing/dir/x.pdf")));
    EXPECT_FALSE(doc->save_page_content_incremental(0, bytes("q"), dir.path.string()));
    EXPECT_EQ(read_file(out), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.pdf")));
    size_t entries = 0;
    for (auto it = std::filesystem::directory_iterator(dir.path); it != std::filesystem::directory_iterator(); ++it)
        ++entries;
    EXPECT_EQ(entries, 2u);  // out.pdf and one.pdf: no temporary file is left behind

    // Only regular files are replaced; a symbolic link is followed and stays a link.
    EXPECT_FALSE(doc->save_page_content_incremental(0, bytes("q"), "/dev/null"));
    std::string link = dir.file("link.pdf");
    ASSERT_EQ(symlink("one.pdf", link.c_str()), 0);
    ASSERT_TRUE(doc->save_page_content_incremental(0, bytes("q"), link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(one), as_text(doc->save_multiple_pages_content_incremental_to_bytes({{0, bytes("q")}}, {})));

    // Replacing a file keeps its permission bits.
    ASSERT_TRUE(doc->save_multiple_pages_content_incremental(pages, out, {}));
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(PageContentSaver, SavingOverTheOpenInputFile) {
    TempDir dir;
    std::string path = dir.file("doc.pdf");
    std::string input = classic_pdf(simple_pages(2));
    write_file(path, input);
    auto doc = CorPdfDocument::open(path);
    ASSERT_TRUE(doc);
    ASSERT_EQ(std::string(doc->data, doc->data_size), input);  // the document holds the bytes it read

    ASSERT_TRUE(doc->save_page_content_incremental(0, bytes("BT /F1 9 Tf (new) Tj ET"), path));
    // The open document still reads the input it was opened on.
    EXPECT_EQ(std::string(doc->data, doc->data_size), input);
    EXPECT_EQ(page_text(*doc, 1), "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
    EXPECT_EQ(doc->read_obj(3).dict.substr(0, 15), "<< /Type /Page ");
    // A second save over the same path is again an update of that input.
    ASSERT_TRUE(doc->save_multiple_pages_content_incremental({{1, bytes("BT /F1 9 Tf (two) Tj ET")}}, path, {}));

    std::string saved = read_file(path);
    EXPECT_EQ(saved.compare(0, input.size(), input), 0);
    auto reopened = CorPdfDocument::open(path);
    EXPECT_EQ(reopened->count_pages(), 2);
    EXPECT_EQ(page_text(*reopened, 0), "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
    EXPECT_EQ(page_text(*reopened, 1), "BT /F1 9 Tf (two) Tj ET");
}
