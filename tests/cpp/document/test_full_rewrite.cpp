#include <climits>
#include <limits>
#include <regex>

#include <zlib.h>

#include "document/edited_output_pages.h"
#include "document/full_rewrite_writer.h"
#include "document/reference_renumbering.h"
#include "incremental_test_support.h"

using namespace CorExtract;
using namespace corvane_test;

namespace {

std::string rewrite(const std::string& input, const std::map<int, CorPdfObject>& objects = {}) {
    return as_text(open_text(input)->save_full_rewrite(objects));
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Object numbers defined ("N 0 obj") and referenced ("N G R") in a rewritten file, which holds
// no object stream, so every reference stands in the file's own text.
std::set<int> numbers(const std::string& pdf, const std::regex& re) {
    std::set<int> out;
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), re), end; it != end; ++it) out.insert(std::stoi((*it)[1]));
    return out;
}

const std::regex kDefined(R"((?:^|\n)(\d+) 0 obj)");
const std::regex kReferenced(R"((\d+) \d+ R\b)");

// Every object but the root and /Info is named by some other object, the numbers run from 1
// without a gap, the table has one entry per object and entry 0 heads the free list.
void expect_one_clean_revision(const std::string& out) {
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(count_of(out, "%%EOF"), 1u);
    EXPECT_EQ(count_of(out, "startxref"), 1u);
    EXPECT_EQ(count_of(out, "\nxref\n"), 1u);
    for (const char* gone : {"/Prev", "/XRefStm", "/Encrypt", "/ObjStm", "/Linearized", "/Type /XRef"})
        EXPECT_EQ(out.find(gone), std::string::npos) << gone;
    std::set<int> defined = numbers(out, kDefined);
    ASSERT_FALSE(defined.empty());
    EXPECT_EQ(*defined.begin(), 1);
    EXPECT_EQ(static_cast<size_t>(*defined.rbegin()), defined.size());
    std::set<int> referenced = numbers(out, kReferenced);
    std::string trailer = last_trailer(out);
    for (int n : defined)
        if (n != 1 && trailer.find("/Info " + std::to_string(n) + " 0 R") == std::string::npos)
            EXPECT_TRUE(referenced.count(n)) << "object " << n << " is named by nothing";
    EXPECT_NE(trailer.find("/Size " + std::to_string(defined.size() + 1) + " "), std::string::npos) << trailer;
    EXPECT_NE(out.find("xref\n0 " + std::to_string(defined.size() + 1) + "\n0000000000 65535 f \n"), std::string::npos);
    // Each entry points at its own object's header.
    size_t table = out.find("\nxref\n") + 1;
    size_t line = out.find("65535 f \n", table) + 9;
    for (size_t n = 1; n <= defined.size(); ++n, line += 20) {
        size_t offset = std::stoull(out.substr(line, 10));
        EXPECT_EQ(out.compare(offset, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0) << n;
    }
}

std::vector<uint8_t> zlib_deflate(const std::vector<uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK) return data;
    out.resize(size);
    return out;
}

void expect_qpdf_clean(const std::string& out) {
    if (!tool_available("qpdf")) return;
    TempDir dir;
    write_file(dir.file("out.pdf"), out);
    CommandResult r = run_command("qpdf --check " + shell_quoted(dir.file("out.pdf")));
    EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace

TEST(ReferenceRenumbering, OnlyReferencesThatStandAsTokensAreRewritten) {
    auto renumber = [](int n) { return n == 5 ? 1 : n == 7 ? 2 : 0; };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<< /A 5 0 R /B [7 0 R 9 0 R] >>", "<< /A 1 0 R /B [2 0 R null] >>"},
        {"[0 5 0 R 1]", "[0 1 0 R 1]"},
        {"<</A 5 0 R/B 7 3 R>>", "<</A 1 0 R/B 2 0 R>>"},
        {"5\n0\nR", "1 0 R"},
        {"(5 0 R) <35203020> /5 0 R", "(5 0 R) <35203020> /5 0 R"},
        {"(a\\) 5 0 R (x) ) 7 0 R", "(a\\) 5 0 R (x) ) 2 0 R"},
        {"% 5 0 R\n7 0 R", "% 5 0 R\n2 0 R"},
        {"1.5 0 R -5 0 R 0 5 R 5 %c\n0 R", "1.5 0 R -5 0 R 0 5 R 5 %c\n0 R"},
        // Every spelling the reader takes for a reference: signs, an "R" with bytes glued to it
        // (the reference ends with that token), a generation glued to the "R".
        {"[+5 -0 R 7 +0 R]", "[1 0 R 2 0 R]"},
        {"<< /Pages 5 0 Rd /B 7 0 RR /C [5 0R24 7 0 R7 0 R] >>", "<< /Pages 1 0 R /B 2 0 R /C [1 0 R 2 0 R 0 R] >>"},
        {"/A 9 0 Rd 9 0R", "/A null null"},
        // No reference to the reader: blanks it does not take between the parts, a number past
        // INT_MAX (it must not wrap onto a small one).
        {std::string("5\0" "0 R 5 0\0R", 11), std::string("5\0" "0 R 5 0\0R", 11)},
        {"99999999999 0 R 4294967301 0 R 5 0 R", "99999999999 0 R 4294967301 0 R 1 0 R"},
        {"(unclosed 5 0 R", "(unclosed 5 0 R"},
        // A dictionary with a string or comment that never closes is read by a plain search for
        // its keys: the references are wherever that search finds them, in strings too.
        {"<< /Type /Ca(talog /Pages 5 0 R >>", "<< /Type /Ca(talog /Pages 1 0 R >>"},
        {"<< /A (x 5 0 R) /B (open 7 0 Rd >>", "<< /A (x 1 0 R) /B (open 2 0 Rd >>"},
        {"<< /A 1 % 5 0 R >>", "<< /A 1 % 1 0 R >>"},
        // A comment that hides no end is stepped over: a string's text stays as written.
        {"<< /T (Chapter 5 0 Rules) % note\n/A 7 0 R >>", "<< /T (Chapter 5 0 Rules) % note\n/A 2 0 R >>"},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(renumber_references(in, renumber), expected) << in;
}

TEST(FullRewrite, IncrementalInputBecomesOneRevisionWithoutTheOldObjects) {
    // Revision 1 shows "Secret"; revision 2 replaces the content stream and leaves object 6, an
    // old annotation, named by nothing.
    std::map<int, std::string> objs = simple_pages(1, "BT /F1 12 Tf 72 720 Td (Secret) Tj ET");
    objs[6] = "<< /Type /Annot /Contents (Secret note) >>";
    objs[7] = "<< /Title (Doc title) >>";
    std::string rev1 = classic_pdf(objs, "/Info 7 0 R /ID [<0102> <0304>] ");
    std::string update = "4 0 obj\n" + stream_body("BT /F1 12 Tf 72 720 Td (Public) Tj ET") + "\nendobj\n";
    size_t at = rev1.size();
    size_t prev = rev1.rfind("xref\n");
    std::string rev2 = rev1 + update;
    size_t xref = rev2.size();
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    rev2 += std::string("xref\n4 1\n") + line + "trailer\n<< /Size 8 /Root 1 0 R /Info 7 0 R /ID [<0102> <0506>] /Prev " +
            std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

    std::string out = rewrite(rev2);
    expect_one_clean_revision(out);
    expect_qpdf_clean(out);
    EXPECT_EQ(out.find("Secret"), std::string::npos);
    EXPECT_NE(out.find("(Public)"), std::string::npos);
    std::string trailer = last_trailer(out);
    EXPECT_NE(trailer.find("/ID [<0102> <"), std::string::npos) << trailer;
    EXPECT_EQ(trailer.find("<0506>"), std::string::npos) << trailer;
    EXPECT_NE(trailer.find("/Info 2 0 R"), std::string::npos) << trailer;
    EXPECT_NE(out.find("2 0 obj\n<< /Title (Doc title) >>"), std::string::npos);

    auto again = open_text(out);
    ASSERT_EQ(again->count_pages(), 1);
    std::vector<uint8_t> content = again->get_page_content(0);
    EXPECT_EQ(as_text(content), "BT /F1 12 Tf 72 720 Td (Public) Tj ET\n");
    // Same input, same bytes: the new /ID string comes from the content, not from the clock.
    EXPECT_EQ(rewrite(rev2), out);
}

TEST(FullRewrite, ObjectStreamsAndCrossReferenceStreamsAreWrittenAsPlainObjects) {
    std::map<int, std::string> objs = simple_pages(2);
    for (bool hybrid : {false, true}) {
        std::string input = xref_stream_pdf(objs, "/ID [(first) (second)]", {2, 3, 5, 7}, hybrid);
        std::string out = rewrite(input);
        expect_one_clean_revision(out);
        expect_qpdf_clean(out);
        EXPECT_NE(last_trailer(out).find("/ID [(first) <"), std::string::npos) << last_trailer(out);
        auto before = open_text(input);
        auto after = open_text(out);
        ASSERT_EQ(after->count_pages(), 2);
        for (int p = 0; p < 2; ++p) EXPECT_EQ(after->get_page_content(p), before->get_page_content(p));
    }
}

TEST(FullRewrite, StreamDataIsCopiedUnderADirectLength) {
    const std::string packed("x\x9c\x01\x03\x00\xfc\xff" "abc\x02\x4d\x01\x27", 14);  // zlib of "abc"
    std::map<int, std::string> objs = simple_pages(1);
    // Indirect /Length, a filter that stays, and data that holds "endstream" before its end.
    objs[4] = "<< /Length 6 0 R /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream";
    objs[6] = std::to_string(packed.size());
    // A /Length past the stream's end would pull the next object, unreachable, into the output.
    objs[7] = "<< /Length 900 >>\nstream\nshort\nendstream";
    objs[8] = "<< /Unreached (Secret) >>";
    objs[9] = "<< /Length 16 >>\nstream\nendstream inside\nendstream";
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /Extra 7 0 R /Other 9 0 R >>";
    std::string out = rewrite(classic_pdf(objs));
    expect_one_clean_revision(out);
    EXPECT_NE(out.find("<<  /Filter /FlateDecode  /Length " + std::to_string(packed.size()) + " >>\nstream\n" + packed +
                       "\nendstream"),
              std::string::npos);
    EXPECT_EQ(count_of(out, " obj\n"), 7u);  // the length object is no longer named
    EXPECT_EQ(out.find("Secret"), std::string::npos);
    EXPECT_NE(out.find("stream\nshort\nendstream"), std::string::npos);
    EXPECT_NE(out.find("stream\nendstream inside\nendstream"), std::string::npos);
    EXPECT_EQ(as_text(open_text(out)->get_page_content(0)), "abc\n");
}

TEST(FullRewrite, WhatCannotBeCopiedBecomesNull) {
    // The catalog names an object stream, a cross-reference stream, a linearization dictionary,
    // a missing object and the page under another generation.
    std::map<int, std::string> objs = simple_pages(1);
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /A 6 0 R /B 7 0 R /C 40 0 R /D 3 5 R /E 8 0 R >>";
    objs[6] = stream_body("3 0 ", "/Type /ObjStm /N 1 /First 4");
    objs[7] = stream_body("", "/Type /XRef /W [1 2 1] /Size 1");
    objs[8] = "<< /Linearized 1 /L 100 >>";
    std::string out = rewrite(classic_pdf(objs));
    expect_one_clean_revision(out);
    expect_qpdf_clean(out);
    EXPECT_NE(out.find("1 0 obj\n<< /Type /Catalog /Pages 2 0 R /A 3 0 R /B 4 0 R /C null /D 5 0 R /E 6 0 R >>"),
              std::string::npos)
        << out;
    for (int n : {3, 4, 6}) EXPECT_NE(out.find(std::to_string(n) + " 0 obj\nnull\nendobj"), std::string::npos) << n;
    EXPECT_EQ(open_text(out)->count_pages(), 1);
}

TEST(FullRewrite, ANameValueSpellingLinearizedIsNoLinearizationDictionary) {
    std::map<int, std::string> objs = simple_pages(1);
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /F 9 0 R >>";
    objs[9] = "<< /Type /Font /Subtype /Type3 /ToUnicode /Linearized /FontMatrix [0.001 0 0 0.001 0 0] >>";
    // After a comment that runs to the end of the dictionary, keys are found by a plain search.
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /F 9 0 R /G 10 0 R >>";
    objs[10] = "<< /Type /Font /Subtype /Type3 %x /ToUnicode /Linearized /FontMatrix [0.001 0 0 0.001 0 0] >>";
    std::string out = rewrite(classic_pdf(objs));
    EXPECT_NE(out.find("<< /Type /Font /Subtype /Type3 /ToUnicode /Linearized /FontMatrix [0.001 0 0 0.001 0 0] >>"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<< /Type /Font /Subtype /Type3 %x /ToUnicode /Linearized"), std::string::npos) << out;
}

TEST(FullRewrite, ReplacedAndNewObjectsTakeThePlaceOfTheInputs) {
    std::map<int, std::string> objs = simple_pages(1, "BT /F1 12 Tf 72 720 Td (Secret) Tj ET");
    auto doc = open_text(classic_pdf(objs));
    CorPdfObject page = doc->read_obj(3);
    page.dict = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>";
    page.body = page.dict;
    CorPdfObject content;
    content.num = 6;
    content.has_stream = true;
    content.dict = "<< /Length 99 >>";
    content.raw = bytes_of("q Q");
    std::string out = as_text(doc->save_full_rewrite({{3, page}, {6, content}}));
    expect_one_clean_revision(out);
    expect_qpdf_clean(out);
    EXPECT_EQ(out.find("Secret"), std::string::npos);
    EXPECT_EQ(as_text(open_text(out)->get_page_content(0)), "q Q\n");
    EXPECT_NE(out.find(" /Length 3 >>\nstream\nq Q\nendstream"), std::string::npos);
    // The document itself still describes its input.
    EXPECT_NE(as_text(doc->get_page_content(0)).find("Secret"), std::string::npos);
}

TEST(FullRewrite, RefusesWhatItCannotWrite) {
    std::map<int, std::string> objs = simple_pages(1);
    auto encrypted = open_text(classic_pdf(objs));
    encrypted->encrypted = true;
    EXPECT_TRUE(encrypted->save_full_rewrite({}).empty());
    objs[1] = "[/Type /Catalog /Pages 2 0 R]";
    EXPECT_TRUE(rewrite(classic_pdf(objs)).empty());  // a root that is no dictionary
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /Length 3 >>\nstream\nabc\nendstream";
    EXPECT_TRUE(rewrite(classic_pdf(objs)).empty());
    objs.erase(1);
    EXPECT_TRUE(rewrite(classic_pdf(objs)).empty());  // no root object
    EXPECT_TRUE(open_text("")->save_full_rewrite({}).empty());
}

TEST(FullRewrite, LongReferenceChainsAreWalkedWithoutRecursion) {
    std::map<int, std::string> objs = simple_pages(1);
    const int chain = 200000;
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /Chain 10 0 R >>";
    for (int n = 10; n < 10 + chain; ++n) objs[n] = "[" + std::to_string(n + 1) + " 0 R]";
    objs[10 + chain] = "(end)";
    std::string out = rewrite(classic_pdf(objs));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(count_of(out, " obj\n"), static_cast<size_t>(chain + 6));
    EXPECT_NE(out.find("(end)"), std::string::npos);
}

TEST(TrailerFacts, InfoAndFirstIdFromTheLastSection) {
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"xref\n0 1\ntrailer\n<< /Info 4 0 R /ID [<AB> <CD>] >>\nstartxref\n0\n%%EOF", 4, "<AB>"},
        {"xref\n0 1\ntrailer\n<< /ID [(a\\)b) (c)] >>\nstartxref\n0\n%%EOF", 0, "(a\\)b)"},
        // Only the trailer's own keys: a direct /Info dictionary or a string may spell them.
        {"xref\n0 1\ntrailer\n<< /Info << /Title (a /ID [(x)] /Info 9 0 R) >> /ID [<AB> <CD>] >>\nstartxref\n0\n%%EOF", 0,
         "<AB>"},
        {"xref\n0 1\ntrailer\n<< /ID [(see /Info 9 0 R) <CD>] /Info 4 0 R >>\nstartxref\n0\n%%EOF", 4,
         "(see /Info 9 0 R)"},
        // A first element that is no string gives none: the writer makes a new identifier.
        {"xref\n0 1\ntrailer\n<< /ID [<< /A 1 >> <CD>] >>\nstartxref\n0\n%%EOF", 0, ""},
        {"xref\n0 1\ntrailer\n<< /ID [<0A zz> <CD>] >>\nstartxref\n0\n%%EOF", 0, ""},
        {"xref\n0 1\ntrailer\n<< /ID [<0a 1B> <CD>] >>\nstartxref\n0\n%%EOF", 0, "<0a 1B>"},
        {"junk\ntrailer\n<< /Info 9 0 R >>\n%%EOF", 9, ""},
        {"nothing here", 0, ""},
    };
    for (const auto& [input, info, id] : cases) {
        TrailerFacts facts = read_trailer_facts(input);
        EXPECT_EQ(facts.info, info) << input;
        EXPECT_EQ(facts.first_id, id) << input;
    }
}

TEST(FullRewrite, InputWithObjectStreamsIsPackedAgain) {
    // 150 pages: more objects than one object stream takes.
    std::map<int, std::string> objs = simple_pages(150);
    std::vector<int> packed;
    for (const auto& [num, body] : objs)
        if (body.find("stream") == std::string::npos) packed.push_back(num);
    std::string input = xref_stream_pdf(objs, "/ID [<AA> <BB>]", packed);
    auto before = open_text(input);
    std::string out = as_text(before->save_full_rewrite({}, zlib_deflate));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(count_of(out, "%%EOF"), 1u);
    EXPECT_EQ(count_of(out, "/Type /ObjStm /N 100 "), 1u);  // catalog, page tree, 150 pages, font
    EXPECT_EQ(count_of(out, "/Type /ObjStm /N 53 "), 1u);
    EXPECT_EQ(count_of(out, "/Type /XRef"), 1u);
    EXPECT_EQ(out.find("\nxref\n"), std::string::npos);
    EXPECT_NE(out.find("/ID [<AA> <"), std::string::npos);
    expect_qpdf_clean(out);
    auto after = open_text(out);
    ASSERT_EQ(after->count_pages(), 150);
    for (int p : {0, 77, 149}) EXPECT_EQ(after->get_page_content(p), before->get_page_content(p));
    // Without a deflate, or for an input without object streams, the table stays classic.
    EXPECT_NE(rewrite(input).find("\nxref\n"), std::string::npos);
    EXPECT_NE(as_text(open_text(classic_pdf(objs))->save_full_rewrite({}, zlib_deflate)).find("\nxref\n"),
              std::string::npos);
}

TEST(FullRewrite, AStreamOfNoDataStaysAStream) {
    // The second page's content is empty; a stray "stream" keyword without /Length after a
    // dictionary is no stream.
    std::map<int, std::string> objs = simple_pages(2);
    objs[6] = "<< /Length 0 >>\nstream\n\nendstream";
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /Extra 8 0 R >>";
    objs[8] = "<< /Note (kept) >>\nstream\nendstream";
    std::vector<int> packed;
    for (const auto& [num, body] : objs)
        if (body.find("stream") == std::string::npos) packed.push_back(num);
    const std::string classic = rewrite(classic_pdf(objs));
    EXPECT_NE(classic.find("<< /Note (kept) >>\nendobj"), std::string::npos) << classic;
    // Packed, the empty stream stays out of the object streams, which hold no stream.
    for (const std::string& out :
         {classic, as_text(open_text(xref_stream_pdf(objs, "", packed))->save_full_rewrite({}, zlib_deflate))}) {
        ASSERT_FALSE(out.empty());
        expect_qpdf_clean(out);
        EXPECT_NE(out.find("/Length 0 >>\nstream\n\nendstream"), std::string::npos) << out;
        auto again = open_text(out);
        ASSERT_EQ(again->count_pages(), 2);
        EXPECT_EQ(as_text(again->get_page_content(0)), "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n");
        EXPECT_TRUE(again->get_page_content(1).empty());
    }
}

TEST(FullRewrite, TheStreamKeywordCountsOnlyAfterTheDictionary) {
    // "stream" inside a comment or a string of a plain dictionary: a reader that takes it for the
    // keyword reads on to the next "endstream", the page's old content included.
    std::map<int, std::string> objs = simple_pages(1, "BT /F1 12 Tf 72 720 Td (Public) Tj ET");
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /Meta 6 0 R /Other 7 0 R >>";
    objs[6] = "<<\n% metadata streams\n/Title (main stream\n) >>";
    objs[7] = "<< /Note (upstream\n) >>";
    objs[8] = stream_body("BT (Secret) Tj ET");  // named by nothing
    std::string out = rewrite(classic_pdf(objs));
    expect_one_clean_revision(out);
    expect_qpdf_clean(out);
    EXPECT_EQ(out.find("Secret"), std::string::npos);
    EXPECT_NE(out.find("<<\n% metadata streams\n/Title (main stream\n) >>\nendobj"), std::string::npos);
    EXPECT_NE(out.find("<< /Note (upstream\n) >>\nendobj"), std::string::npos);
    EXPECT_EQ(count_of(out, "endstream"), 1u);
}

TEST(EditedOutputPages, AnOutputThatReadsOtherPagesIsRefused) {
    auto input = open_text(classic_pdf(simple_pages(3)));
    EXPECT_NO_THROW(require_same_pages(*input, bytes_of(classic_pdf(simple_pages(3))), "edit"));
    try {
        require_same_pages(*input, bytes_of(classic_pdf(simple_pages(2))), "redaction");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("redaction: the output would read 2 pages where the input reads 3"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_THROW(require_same_pages(*input, {}, "edit"), std::runtime_error);
}

TEST(FullRewrite, DamagedPageTreeNodesAreWrittenAsRead) {
    // A null among the kids, a kid that names nothing and a damaged type: the node is written
    // with the kids that are read, its type and its count of them.
    std::map<int, std::string> objs = simple_pages(3);
    objs[2] = "<< /Type /Pageabcs /Kids [3 0 R null 40 0 R 5 0 R 7 0 R] /Count 9 >>";
    std::string out = rewrite(classic_pdf(objs));
    expect_qpdf_clean(out);
    EXPECT_NE(out.find("<<  /Kids [3 0 R 4 0 R 5 0 R]   /Type /Pages /Count 3 >>"), std::string::npos) << out;
    EXPECT_EQ(open_text(out)->count_pages(), 3);

    // NUL between the type and its value is white space: the node is one of type /Pages, written
    // as it stands; restated, the type was not to leave "/Pages" to take "/Kids" for its value (the
    // output read no page tree).
    objs[2] = std::string("<< /Type\0\0/Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>", 54);
    out = rewrite(classic_pdf(objs));
    EXPECT_NE(out.find(std::string("<< /Type\0\0/Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", 54)), std::string::npos) << out;
    EXPECT_EQ(open_text(out)->count_pages(), 3);

    // A comment that hides the rest of the node from a walk: its kids are found by a plain
    // search, and the node is written anew with them.
    // A string that never closes in /Kids ends the list there, for the reader as in the output.
    for (const char* kids : {"[3 0 R 5 0 R 7 0 R]", "[3 0 R 5 0 R (7 0 R]"}) {
        const bool cut = std::string(kids).find('(') != std::string::npos;
        objs[2] = std::string("<< /Type %/Pages /Kids ") + kids + " /MediaBox [0 0 300 300] /Count 3 >>";
        const int pages = open_text(classic_pdf(objs))->count_pages();
        EXPECT_EQ(pages, cut ? 2 : 3);
        out = rewrite(classic_pdf(objs));
        expect_qpdf_clean(out);
        EXPECT_NE(out.find(std::string("<< /Type /Pages /MediaBox [ 0 0 300 300 ] /Kids [ 3 0 R 4 0 R ") +
                           (cut ? "" : "5 0 R ") + "] /Count " + std::to_string(pages) + " >>"),
                  std::string::npos)
            << out;
        EXPECT_EQ(open_text(out)->count_pages(), pages);
    }
}

// A node written anew keeps the boxes its pages inherit as the reader reads them: a damaged
// value (an array cut by junk that opens a dictionary it never closes) was left out, and so was
// a box under a lower-case key, which the reader also takes; the pages took other boxes, and
// kept glyphs fell outside them.
TEST(FullRewrite, ANodeWrittenAnewKeepsTheBoxesItsPagesInherit) {
    struct Case {
        const char* boxes;
        Rect media, crop;
    } cases[] = {
        {"/MediaBox [0 0 300 61\xa6\xe5 << /Size 11\x1e/Root 1 0\x86 (\xf8y6\xb0SP\n]\xb8\x90\xee\n/Outlines 1 R >>",
         {0, 0, 300, 61},
         {0, 0, 300, 61}},
        {"/mediabox [10 20 310 220] /CropBox [20 30 200 100]", {10, 20, 310, 220}, {20, 30, 200, 100}},
        {"/MediaBox [0 0 300.25 200.5] /cropbox [0 0 -100 50]", {0, 0, 300.25f, 200.5f}, {-100, 0, 0, 50}},
        // Numbers too long for a float read as infinite, and write so again.
        {"/mediabox [0 0 99999999999999999999999999999999999999999 200]",
         {0, 0, std::numeric_limits<float>::infinity(), 200},
         {0, 0, std::numeric_limits<float>::infinity(), 200}},
    };
    for (const Case& c : cases) {
        std::map<int, std::string> objs = simple_pages(2);
        for (int page : {3, 5}) {  // the pages inherit their boxes
            const size_t at = objs[page].find("/MediaBox");
            if (at != std::string::npos) objs[page].erase(at, objs[page].find(']', at) + 1 - at);
        }
        // The junk, or else a comment that hides the rest of the node from a walk: it is written anew.
        const bool junk = std::string(c.boxes).find("/Size") != std::string::npos;
        objs[2] = std::string(junk ? "<< /Type /Pages" : "<< /Type %/Pages") + " /Kids [3 0 R 5 0 R] /Count 2 " +
                  c.boxes + " >>";
        const auto input = open_text(classic_pdf(objs));
        ASSERT_EQ(input->count_pages(), 2) << c.boxes;
        const auto output = open_text(rewrite(classic_pdf(objs)));
        // An update that restates the node (a page's content saved again) keeps them too.
        const auto update = open_text(
            as_text(input->save_multiple_pages_content_incremental_to_bytes({{1, bytes_of("q Q")}}, {})));
        ASSERT_EQ(output->count_pages(), 2) << c.boxes;
        ASSERT_EQ(update->count_pages(), 2) << c.boxes;
        for (int page = 0; page < 2; ++page) {
            for (const char* which : {"input", "output", "update"}) {
                const PageGeometry g =
                    (which[0] == 'i' ? input : which[0] == 'o' ? output : update)->get_page_geometry(page);
                EXPECT_EQ(std::vector<float>({g.media.x0, g.media.y0, g.media.x1, g.media.y1}),
                          std::vector<float>({c.media.x0, c.media.y0, c.media.x1, c.media.y1})) << which << " " << c.boxes;
                EXPECT_EQ(std::vector<float>({g.crop.x0, g.crop.y0, g.crop.x1, g.crop.y1}),
                          std::vector<float>({c.crop.x0, c.crop.y0, c.crop.x1, c.crop.y1})) << which << " " << c.boxes;
            }
        }
    }
}

TEST(FullRewrite, ABodyThatOpensWithAnObjectHeaderStaysOnTheHeadersLine) {
    // "2 0obj4 0 obj<< ... >>": the header glued to object 2's own is no line's start in the input,
    // and object 2 reads as the page. Written on a line of its own after "2 0 obj", that header
    // ended object 2 before its body (the output had no pages).
    const std::string input = "%PDF-1.4\n1 0 obj<</Pages 2 0R>>\n2 0obj4 0 obj<</Type/Page/Root 1 0R>>\n";
    ASSERT_EQ(open_text(input)->count_pages(), 1);
    const std::string out = rewrite(input);
    EXPECT_NE(out.find("2 0 obj 4 0 obj<</Type/Page/Root 1 0 R>>"), std::string::npos) << out;
    auto reread = open_text(out);
    EXPECT_EQ(reread->count_pages(), 1);
    EXPECT_EQ(reread->read_obj(2).dict, "<</Type/Page/Root 1 0 R>>");
    // A body that only holds a header later, or none, keeps its own line.
    EXPECT_NE(rewrite(classic_pdf(simple_pages(1))).find("2 0 obj\n<<"), std::string::npos);
}

TEST(FullRewrite, AListOfReferencesToNoObjectReadsAsTheListOfNullsWrittenForIt) {
    // The rewrite writes a reference to no object as null; a list that held only such references
    // reads as the list of nulls it becomes (a composite font's descendant was read otherwise).
    std::map<int, std::string> objs = simple_pages(1);
    for (const char* list : {"[ 80 0 R ]", "[ null ]"}) {
        objs[7] = list;
        auto doc = open_text(classic_pdf(objs));
        EXPECT_EQ(doc->parse_ref_array_after_key("<< /DescendantFonts 7 0 R >>", "/DescendantFonts"),
                  std::vector<int>{7})
            << list;
    }
    // The reference itself naming no object is null too: no descendant, not an empty one.
    EXPECT_TRUE(open_text(classic_pdf(objs))->parse_ref_array_after_key("<< /D 80 0 R >>", "/D").empty());
    // References to nothing in the referenced dictionary list nothing either: the dictionary is
    // the value itself.
    objs[7] = "<< /X [ 80 0 R ] >>";
    EXPECT_EQ(open_text(classic_pdf(objs))->parse_ref_array_after_key("<< /D 7 0 R >>", "/D"), std::vector<int>{7});
    objs[8] = "<< /Type /Font >>";
    objs[7] = "[ 80 0 R 8 0 R ]";
    EXPECT_EQ(open_text(classic_pdf(objs))->parse_ref_array_after_key("<< /D 7 0 R >>", "/D"), std::vector<int>{8});
    // A dictionary is the value whatever list of references it holds or damage leaves after it;
    // the rewrite keeps the dictionary alone (a composite font lost its descendant only in the input).
    for (const char* dict : {"<< /X [ 8 0 R ] >>", "<< /Type /Font >> [ 8 0 R ]"}) {
        objs[7] = dict;
        EXPECT_EQ(open_text(classic_pdf(objs))->parse_ref_array_after_key("<< /D 7 0 R >>", "/D"), std::vector<int>{7})
            << dict;
    }
}

TEST(FullRewrite, NumbersThatNameNoObjectStayAsWrittenWhereTheyAreReadAsNumbers) {
    // A reference to nothing in a box is two numbers for the reader, and "500 300R0" is two
    // numbers for other readers too: written as null, the page lost its box (and its text).
    for (const char* box : {"[0 0 500 300R0]", "[0 0 500 300 R]", "[0 0 500 300 R/e2 9]"}) {
        std::map<int, std::string> objs = simple_pages(1);
        objs[3].replace(objs[3].find("[0 0 612 792]"), 13, box);
        const std::string input = classic_pdf(objs);
        const std::string out = rewrite(input);
        expect_one_clean_revision(out);
        const PageGeometry before = open_text(input)->get_page_geometry(0);
        const PageGeometry after = open_text(out)->get_page_geometry(0);
        EXPECT_EQ(before.media.y1, 300.0f) << box;
        EXPECT_EQ(std::vector<float>({after.media.x0, after.media.y0, after.media.x1, after.media.y1}),
                  std::vector<float>({before.media.x0, before.media.y0, before.media.x1, before.media.y1}))
            << box << "\n" << out;
    }
}

TEST(FullRewrite, ADictionaryAfterBytesHoldingABracketKeepsItsReferences) {
    // A "[" before the dictionary: the body is written whole (an array is read from its first
    // "["), and the dictionary's references are the ones the reader reads, whatever a "<" before
    // it would start (written unnumbered, the kids named no object and no page was left).
    std::map<int, std::string> objs = simple_pages(1);
    objs[2] = "x<[ " + objs[2];
    objs[9] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths 2 0 R >>";
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /F 9 0 R >>";
    const std::string input = classic_pdf(objs);
    ASSERT_EQ(open_text(input)->count_pages(), 1);
    const std::string out = rewrite(input);
    expect_one_clean_revision(out);
    EXPECT_EQ(open_text(out)->count_pages(), 1) << out;
}

// The catalog named among the page tree's kids (the reader passes over it, as it is no page) stays
// the catalog in a rewrite and in an update: written as a node of the tree, it lost its type, or
// (its dictionary hidden by a string that never closes) its /Pages, and the document its pages.
TEST(FullRewrite, TheCatalogAmongTheKidsStaysTheCatalog) {
    for (const char* catalog : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Ca(talog /Pages 2 0 R >>"}) {
        SCOPED_TRACE(catalog);
        std::map<int, std::string> objs = simple_pages(1);
        objs[1] = catalog;
        objs[2] = "<< /Type /Pages /Kids [1 0 R 3 0 R] /Count 1 >>";
        const std::string input = classic_pdf(objs);
        auto doc = open_text(input);
        ASSERT_EQ(doc->page_ids, std::vector<int>{3});
        const std::string out = rewrite(input);
        auto rewritten = open_text(out);
        EXPECT_EQ(rewritten->page_ids.size(), 1u) << out;
        EXPECT_NE(rewritten->read_obj_shared(rewritten->root_id)->dict.find("/Ca"), std::string::npos) << out;
        // An update of the page restates the tree's nodes as read, and leaves the catalog alone.
        const std::string updated = as_text(doc->save_incremental_update(
            {{5, "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n"}}, {}));
        ASSERT_GT(updated.size(), input.size());
        EXPECT_EQ(updated.find("1 0 obj", input.size()), std::string::npos) << updated.substr(input.size());
        EXPECT_EQ(open_text(updated)->page_ids, std::vector<int>{3});
    }
}

// A font, a content stream and a node over them named among the kids hold no page. Both writers
// leave them out of the kids and write them as they are: restated as nodes, they became page tree
// nodes, and a font whose damaged dictionary a node cannot restate whole lost entries (widths).
TEST(FullRewrite, ObjectsAmongTheKidsThatAreNoNodesAreLeftOutOfThem) {
    const std::string font =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 72 /LastChar 72 /Widths [900 >> 900] /N (open >>";
    std::map<int, std::string> objs = simple_pages(1);  // page 3, content 4, font 5
    objs[5] = font;
    objs[6] = "<< /Type /Pages /Kids [5 0 R 4 0 R] /Count 2 /Note (open >>";
    objs[2] = "<< /Type /Pages /Kids [3 0 R 5 0 R 4 0 R 6 0 R] /Count 1 >>";
    const std::string input = classic_pdf(objs);
    auto doc = open_text(input);
    ASSERT_EQ(doc->page_ids, std::vector<int>{3});
    EXPECT_EQ(doc->stray_kids, (std::set<int>{4, 5, 6}));
    const std::string font_read = doc->read_obj_shared(5)->dict;
    // The kids of the root as the output's reader finds them, and the dictionary of the font the
    // page names.
    auto written = [](const std::string& pdf) {
        auto out = open_text(pdf);
        const int root = CorPdfDocument::parse_ref_id_after_key(out->read_obj_shared(out->root_id)->dict, "/Pages");
        bool array = false;
        const std::vector<int> kids = CorPdfDocument::refs_written_after_key(out->read_obj_shared(root)->dict, "/Kids", array);
        const std::string resources = out->read_obj_shared(out->page_ids.at(0))->dict;
        const int f = CorPdfDocument::parse_ref_id_after_key(resources.substr(resources.find("/F1")), "/F1");
        return std::make_tuple(out->page_ids, kids, out->read_obj_shared(f)->dict);
    };
    const std::string out = rewrite(input);
    const auto [pages, kids, font_dict] = written(out);
    EXPECT_EQ(pages.size(), 1u) << out;
    EXPECT_EQ(kids, pages) << out;
    EXPECT_EQ(font_dict, font_read) << out;
    const std::string updated = as_text(doc->save_incremental_update({{3, "3 0 obj\n" + objs[3] + "\nendobj\n"}}, {}));
    ASSERT_GT(updated.size(), input.size());
    EXPECT_EQ(updated.find("5 0 obj", input.size()), std::string::npos) << updated.substr(input.size());
    EXPECT_EQ(written(updated), std::make_tuple(std::vector<int>{3}, std::vector<int>{3}, font_read)) << updated.substr(input.size());
}
