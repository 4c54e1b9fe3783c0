#include <gtest/gtest.h>

#include <zlib.h>

#include "pdf_fixture.h"

using namespace CorExtract;
using namespace corvane_test;

namespace {

std::string deflate(const std::string& in) {
    uLongf n = compressBound(in.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size());
    out.resize(n);
    return out;
}

std::string be(uint64_t v, int width) {
    std::string s;
    for (int i = width - 1; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

}  // namespace

TEST(XrefReader, ClassicTableVariants) {
    // Entry lines of 18 and 19 bytes, blank lines between entries, a free head entry.
    std::string body = "%PDF-1.4\n";
    size_t o1 = body.size();
    body += "1 0 obj << /Type /Catalog >> endobj\n";
    size_t o2 = body.size();
    body += "2 0 obj (two) endobj\n";
    size_t x = body.size();
    char e1[32], e2[32];
    std::snprintf(e1, sizeof e1, "%010zu 00000 n\n", o1);
    std::snprintf(e2, sizeof e2, "%010zu 00000 n\r\n\n\n", o2);
    body += std::string("xref\n0 3\n0000000000 65535 f\r") + e1 + e2 + "trailer << /Size 3 /Root 1 0 R >>\n";
    body += "startxref\n" + std::to_string(x) + "\n%%EOF\nstartxref\nabc\n";
    auto doc = open_text(body);
    EXPECT_EQ(doc->xref_offsets.size(), 2u);
    EXPECT_EQ(doc->xref_offsets[1], o1);
    EXPECT_EQ(doc->xref_offsets[2], o2);
    EXPECT_EQ(doc->root_id, 1);
    EXPECT_EQ(doc->read_obj(2).body, "(two) ");
}

TEST(XrefReader, NewerSectionsWinAndFreeEntriesHideNothing) {
    std::string s = "%PDF-1.4\n";
    size_t old5 = s.size();
    s += "5 0 obj (old) endobj\n";
    size_t old6 = s.size();
    s += "6 0 obj (six) endobj\n";
    size_t x1 = s.size();
    char l[64];
    s += "xref\n5 2\n";
    std::snprintf(l, sizeof l, "%010zu 00000 n \n%010zu 00000 n \n", old5, old6);
    s += l;
    s += "trailer << /Size 7 /Root 5 0 R >>\nstartxref\n" + std::to_string(x1) + "\n%%EOF\n";
    size_t new5 = s.size();
    s += "5 0 obj (new) endobj\n";
    size_t x2 = s.size();
    s += "xref\n5 2\n";
    std::snprintf(l, sizeof l, "%010zu 00000 n \n0000000000 00001 f \n", new5);
    s += l;
    s += "trailer << /Size 7 /Root 5 0 R /Prev " + std::to_string(x1) + " >>\nstartxref\n" + std::to_string(x2) +
         "\n%%EOF\n";
    auto doc = open_text(s);
    EXPECT_EQ(doc->xref_offsets[5], new5);
    EXPECT_EQ(doc->xref_offsets[6], old6);
    EXPECT_EQ(doc->read_obj(5).body, "(new) ");
}

TEST(XrefReader, PrevLoopsEndAndEncryptIsFlagged) {
    std::string s = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n";
    size_t a = s.size();
    std::string sec_a = "xref\n1 1\n0000000009 00000 n \ntrailer << /Size 2 /Root 1 0 R /Prev BBBBBBBBBB >>\n";
    size_t b = a + sec_a.size();
    std::string sec_b = "xref\n0 0\ntrailer << /Size 2 /Encrypt 7 0 R /Prev AAAAAAAAAA >>\n";
    char num[16];
    std::snprintf(num, sizeof num, "%010zu", b);
    sec_a.replace(sec_a.find("BBBBBBBBBB"), 10, num);
    std::snprintf(num, sizeof num, "%010zu", a);
    sec_b.replace(sec_b.find("AAAAAAAAAA"), 10, num);
    s += sec_a + sec_b + "startxref\n" + std::to_string(b) + "\n%%EOF\n";
    auto doc = open_text(s);
    EXPECT_TRUE(doc->encrypted);
    EXPECT_EQ(doc->root_id, 1);
    EXPECT_EQ(doc->xref_offsets[1], 9u);
}

TEST(XrefReader, EncryptCountsOnlyAsAKeyOfTheTrailerItself) {
    // A string of /ID or a direct /Info dictionary may spell the key: such a file is plain and
    // reads, in a classic trailer as in a cross-reference stream's dictionary.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/ID [(/Encrypt 9 0 R) (abc)] ", false},
        {"/Info << /Title (/Encrypt 7 0 R) >> ", false},
        {"/Info << /Encrypt 7 0 R >> ", false},
        {"/Encrypt 7 0 R ", true},
    };
    for (const auto& [extra, encrypted] : cases) {
        for (bool stream : {false, true}) {
            SCOPED_TRACE(extra + (stream ? " (cross-reference stream)" : ""));
            auto doc = open_text(stream ? xref_stream_pdf(simple_pages(1), extra) : classic_pdf(simple_pages(1), extra));
            EXPECT_EQ(doc->encrypted, encrypted);
            if (!encrypted) {
                EXPECT_EQ(doc->count_pages(), 1);
            }
        }
    }
    // A string that spells a whole cross-reference stream object with /Encrypt, in a file whose
    // page tree has no page (so the header scan runs): the cross-references place no object
    // there, and the file is plain.
    auto doc = open_text(classic_pdf(simple_pages(0), "/ID [(\n10 0 obj\n<< /Type /XRef /Encrypt 9 0 R >>\n) (abc)] "));
    EXPECT_FALSE(doc->encrypted);
    // Nor is a "trailer" inside the value of an object they place a trailer, an "endobj" quoted
    // before it too (a rewrite writes back such a string of a damaged object).
    for (const std::string quoted : {"trailer", "endobj\ntrailer", "endobj\n7 0 obj\n(x)\nendobj\ntrailer"}) {
        SCOPED_TRACE(quoted);
        std::map<int, std::string> objects = simple_pages(0);
        objects[9] = "(a note that quotes\n" + quoted + "\n<< /Size 3 /Encrypt 5 0 R >>\n)";
        EXPECT_FALSE(open_text(classic_pdf(objects))->encrypted);
    }
    // An object typed /XRef counts only as a cross-reference stream, as the object reader reads it
    // and the writers write it: a dictionary naming /Encrypt with no stream (here one that a
    // string left open) is no trailer (a rewrite of such a file was refused as encrypted).
    const std::vector<std::pair<std::string, bool>> objects_typed_xref = {
        {"<< /Type /XRef /Size 10 /Encrypt 5 0 R /Note (left open >>", false},
        {"<< /Type /XRef /Size 10 /Encrypt 5 0 R /Length 1 >>\nstream\nx\nendstream", true},
    };
    for (const auto& [body, encrypted] : objects_typed_xref) {
        SCOPED_TRACE(body);
        std::map<int, std::string> objects = simple_pages(0);
        objects[9] = body;
        EXPECT_EQ(open_text(classic_pdf(objects))->encrypted, encrypted);
    }
}

TEST(XrefReader, StreamEntriesWidthsAndIndex) {
    // /W [1 2 1], no /Index, /Size 3; object 0 of type 1 is ignored.
    std::string entries = be(1, 1) + be(9, 2) + be(0, 1) + be(1, 1) + be(100, 2) + be(0, 1) + be(2, 1) + be(7, 2) + be(3, 1);
    std::string s = "%PDF-1.5\n";
    size_t xoff = s.size();
    s += "9 0 obj << /Type /XRef /W [1 2 1] /Size 3 /Root 1 0 R /Length " + std::to_string(entries.size()) +
         " >>\nstream\n" + entries + "\nendstream endobj\n";
    s += "startxref\n" + std::to_string(xoff) + "\n%%EOF\n";
    auto doc = open_text(s);
    EXPECT_EQ(doc->xref_offsets.count(0), 0u);
    EXPECT_EQ(doc->xref_offsets[1], 100u);
    ASSERT_EQ(doc->objstm_index.count(2), 1u);
    EXPECT_EQ(doc->objstm_index[2].stream_num, 7);
    EXPECT_EQ(doc->objstm_index[2].index, 3);

    // /W [0 3 0] makes every entry type 1; /Index [10 2 20 1] spreads entries over two runs.
    std::string e2 = be(11, 3) + be(22, 3) + be(33, 3);
    std::string s2 = "%PDF-1.5\n";
    size_t xoff2 = s2.size();
    s2 += "9 0 obj << /Type/XRef /W [0 3 0] /Index [10 2 20 1] /Filter /FlateDecode /Length " +
          std::to_string(deflate(e2).size()) + " >>\nstream\n" + deflate(e2) + "\nendstream endobj\n";
    s2 += "startxref\n" + std::to_string(xoff2) + "\n%%EOF\n";
    auto doc2 = open_text(s2);
    EXPECT_EQ(doc2->xref_offsets[10], 11u);
    EXPECT_EQ(doc2->xref_offsets[11], 22u);
    EXPECT_EQ(doc2->xref_offsets[20], 33u);

    // Zero widths read no entries whatever /Size says; huge numbers are skipped.
    std::string s3 = "%PDF-1.5\n9 0 obj << /Type /XRef /W [0 0 0] /Size 2000000000 /Length 1 >>\nstream\nx\nendstream endobj\n"
                     "startxref\n9\n%%EOF\n";
    auto doc3 = open_text(s3);
    EXPECT_LE(doc3->xref_offsets.size(), 1u);
}

TEST(XrefReader, UndecodableStreamIsNotReadAsEntries) {
    // A FlateDecode stream whose data do not inflate: no entries come from the raw bytes; the scan
    // rebuilds the offsets instead.
    std::string junk = be(1, 1) + be(50, 2) + be(0, 1);
    std::string s = "%PDF-1.5\n1 0 obj << /Type /Catalog >> endobj\n";
    size_t xoff = s.size();
    s += "9 0 obj << /Type /XRef /W [1 2 1] /Size 2 /Filter /FlateDecode /Length 4 >>\nstream\n" + junk +
         "\nendstream endobj\nstartxref\n" + std::to_string(xoff) + "\n%%EOF\n";
    auto doc = open_text(s);
    EXPECT_EQ(doc->xref_offsets[1], 9u);

    // Bytes that do not inflate but read raw as entries that place objects 1 and 2 at offset 0:
    // Flate passed them on unchanged, and they are still not entries.
    std::string t = "%PDF-1.5\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    const size_t pages_at = t.size();
    t += "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    const std::string raw_entries = be(0, 1) + be(0, 2) + be(0, 1) + be(1, 1) + be(0, 2) + be(0, 1) +
                                    be(1, 1) + be(0, 2) + be(0, 1);
    const size_t xoff2 = t.size();
    t += "9 0 obj << /Type /XRef /W [1 2 1] /Size 3 /Root 1 0 R /Filter /FlateDecode /Length " +
         std::to_string(raw_entries.size()) + " >>\nstream\n" + raw_entries + "\nendstream endobj\nstartxref\n" +
         std::to_string(xoff2) + "\n%%EOF\n";
    auto passed_on = open_text(t);
    EXPECT_EQ(passed_on->xref_offsets[1], 9u);
    EXPECT_EQ(passed_on->xref_offsets[2], pages_at);
}

TEST(XrefReader, ReconstructionScan) {
    std::string s = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj 3 0 obj (same line) endobj\n"
                    "  2 0 obj << /Type /Pages /Kids [4 0 R] >> endobj\r4 0 obj << /Type /Page >> endobj\n"
                    "x1 0 obj (not at line start) endobj\ntrailer << /Root 1 0 R >>\n";
    auto doc = open_text(s);
    EXPECT_EQ(doc->xref_offsets.size(), 3u);
    EXPECT_EQ(doc->xref_offsets.count(3), 0u);
    EXPECT_EQ(doc->xref_offsets[1], 9u);
    EXPECT_EQ(doc->count_pages(), 1);
    EXPECT_EQ(doc->root_id, 1);
}

TEST(XrefReader, ScanPrefersLaterRevisions) {
    // Without a usable chain, an object defined again further on (an incremental update) is read
    // from its later definition.
    std::string s = "%PDF\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] >> endobj\n"
                    "3 0 obj << /Type /Page >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] >> endobj\n"
                    "4 0 obj << /Type /Page >> endobj\ntrailer << /Root 1 0 R >>\nstartxref\n1\n%%EOF\n";
    auto doc = open_text(s);
    EXPECT_EQ(doc->count_pages(), 2);
}

TEST(XrefReader, ScanSkipsHeadersQuotedInsideAValue) {
    // A note quoting PDF syntax holds a line that reads as a later definition of the page tree:
    // it is inside the note's string, so the tree is the one defined before it.
    std::string s = "%PDF\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] >> endobj\n"
                    "3 0 obj << /Type /Page /Annots [4 0 R] >> endobj\n"
                    "4 0 obj << /Type /Annot /Contents (quoted:\n2 0 obj\n<< /Type /Pages /Kids [] >>\nendobj\n) >>\nendobj\n"
                    "5 0 obj (after) endobj\ntrailer << /Root 1 0 R >>\nstartxref\n1\n%%EOF\n";
    auto doc = open_text(s);
    EXPECT_EQ(doc->count_pages(), 1);
    EXPECT_EQ(doc->read_obj(2).dict, "<< /Type /Pages /Kids [3 0 R] >>");
    EXPECT_EQ(doc->read_obj(5).body, "(after) ");
}

TEST(XrefReader, BrokenPrevIsCompletedByScan) {
    // The newest section is fine but its /Prev points into garbage, so the catalog's page tree is
    // unknown to the chain: the header scan fills the gaps and keeps the chain's own entries.
    std::string s = "%PDF-1.4\n";
    size_t o2 = s.size();
    s += "2 0 obj << /Type /Pages /Kids [3 0 R] >> endobj\n3 0 obj << /Type /Page >> endobj\n";
    s += "1 0 obj << /Type /Catalog /Pages 9 0 R >> endobj\n";  // a stale catalog the chain overrides
    size_t o1 = s.size();
    s += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    size_t x = s.size();
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o1);
    s += std::string("xref\n1 1\n") + line + "trailer << /Size 4 /Root 1 0 R /Prev 999999 >>\nstartxref\n" +
         std::to_string(x) + "\n%%EOF\n";
    auto doc = open_text(s);
    EXPECT_EQ(doc->xref_offsets[1], o1);
    EXPECT_EQ(doc->xref_offsets[2], o2);
    EXPECT_EQ(doc->count_pages(), 1);
}

TEST(XrefReader, TinyInputsAndMaxObjectId) {
    for (std::string t : {"", "x", "%PDF", "obj"}) {
        auto doc = open_text(t);
        EXPECT_TRUE(doc->xref_offsets.empty());
        EXPECT_EQ(doc->count_pages(), 0);
        EXPECT_EQ(doc->get_max_obj_id(), 0);
    }
    auto doc = open_text(classic_pdf({{1, "<< /Type /Catalog >>"}, {12, "(x)"}}));
    doc->objstm_index[40] = {3, 0};
    EXPECT_EQ(doc->get_max_obj_id(), 40);
    // A reference behind a stray "stream" keyword (the object after it is still read by its
    // header) is named too: a new object numbered 7 would take the place of the missing font.
    auto stray = open_text(classic_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                        {2, "<< /Length 3 >>\nstream\nBT"},
                                        {3, "<< /Type /Page /Resources << /Font << /F1 7 0 R >> >> >>"},
                                        {4, "<< /Length 2 >>\nstream\nxx\nendstream"}}));
    EXPECT_EQ(stray->get_max_obj_id(), 7);
    // A "stream" keyword inside a dictionary that goes on after it, "endstream" and all (the
    // reader reads the page's /Contents behind it): a new object numbered 9 would become the
    // page's content.
    auto inside = open_text(classic_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                         {3, "<< /Type /Page /Parent 2 0 R << /Length 5 >>\nstream\nBT ET"
                                             " /Contents 9 0 R >>\nendstream"}}));
    EXPECT_EQ(inside->read_obj(3).has_stream, false);
    EXPECT_EQ(CorExtract::CorPdfDocument::parse_ref_id_after_key(inside->read_obj(3).dict, "/Contents"), 9);
    EXPECT_EQ(inside->get_max_obj_id(), 9);
    // A generation written with its sign and no blank before it: the reader takes "7-0 R" for
    // object 7, a font missing from the file; a new object numbered 7 would become that font.
    auto glued = open_text(classic_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                        {2, "<< /Type /Page /Resources << /Font << /F1 7-0 R >> >> >>"}}));
    EXPECT_EQ(glued->get_max_obj_id(), 7);
    // References inside the data of a real stream name nothing.
    auto in_data = open_text(classic_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Length 8 >>\nstream\n(40 0 R)\nendstream"}}));
    EXPECT_EQ(in_data->get_max_obj_id(), 2);
    // Every spelling the reader takes for a reference names its number.
    for (const std::string ref : {"9 0R", "9 0 Rd", "+9 -0 R", "9 +0 RG"}) {
        auto spelled = open_text(classic_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                              {2, "<< /Type /Page /Resources << /Font << /F1 " + ref + " >> >> >>"}}));
        EXPECT_EQ(spelled->get_max_obj_id(), 9) << ref;
    }
}

namespace {

// Four pages showing "Page 1" ... "Page 4", each page's content stream right after it.
std::map<int, std::string> four_pages() {
    std::map<int, std::string> objs = simple_pages(4);
    for (int i = 0; i < 4; ++i) objs[4 + 2 * i] = stream_body("BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET");
    return objs;
}

std::string page_text(CorPdfDocument& doc, int index) {
    std::vector<uint8_t> c = doc.get_page_content(index);
    std::string s(c.begin(), c.end());
    size_t open = s.find('(');
    return open == std::string::npos ? std::string() : s.substr(open + 1, s.find(')', open) - open - 1);
}

void set_offset(std::string& pdf, int num, size_t offset) {
    const size_t table = pdf.rfind("\nxref\n") + 1;
    const size_t line = pdf.find("65535 f \n", table) + 9 + 20 * static_cast<size_t>(num - 1);
    char field[16];
    std::snprintf(field, sizeof field, "%010zu", offset);
    pdf.replace(line, 10, field);
}

}  // namespace

TEST(XrefReader, OffsetsThatMissTheirObjectAreFoundByTheHeaderScan) {
    std::map<int, size_t> at;
    const std::string clean = classic_pdf(four_pages(), "", &at);
    struct Case {
        const char* name;
        std::string pdf;
    };
    std::vector<Case> cases;
    {
        // Three bytes inserted after the header line: every offset three bytes short.
        std::string s = clean;
        s.insert(9, "%x\n");
        const size_t sx = s.rfind("startxref\n") + 10;
        s.replace(sx, s.find('\n', sx) - sx, std::to_string(std::stoul(s.substr(sx)) + 3));
        cases.push_back({"inserted", s});
    }
    {
        // Two pages' entries exchanged: each offset lands on the other page's header.
        std::string s = clean;
        set_offset(s, 3, at[5]);
        set_offset(s, 5, at[3]);
        cases.push_back({"exchanged", s});
    }
    {
        // Offsets into the middle of the previous object, within reach of its "endobj".
        std::string s = clean;
        for (int n : {3, 5, 7, 9}) set_offset(s, n, at[n] - 12);
        cases.push_back({"early", s});
    }
    for (const Case& c : cases) {
        auto doc = open_text(c.pdf);
        ASSERT_EQ(doc->count_pages(), 4) << c.name;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(page_text(*doc, i), "Page " + std::to_string(i + 1)) << c.name << " " << i;
    }
    // The scan is consulted only for what the offsets miss; an offset on its header is kept.
    auto exchanged = open_text(cases[1].pdf);
    EXPECT_EQ(exchanged->placed_offset(3), at[3]);
    EXPECT_EQ(exchanged->placed_offset(4), at[4]);
    EXPECT_EQ(exchanged->misplaced_objects(), (std::map<int, size_t>{{3, at[3]}, {5, at[5]}}));
    EXPECT_TRUE(open_text(clean)->misplaced_objects().empty());
}

// An offset on white space of any kind before its header (vertical tabs, past 64 bytes of them)
// is the object's place, as the object reader reads it there: it was taken for a damaged header,
// and a later header of the number (after the end of the file) was read in its place.
TEST(XrefReader, AnOffsetBeforeWhiteSpaceAndItsHeaderIsThePlace) {
    std::map<int, std::string> objs = simple_pages(1);  // the font, object 5, is the last object
    std::string s = classic_pdf(objs);
    const size_t font = s.find("5 0 obj");
    s.insert(font, std::string(80, '\v'));
    const size_t sx = s.rfind("startxref\n") + 10;
    s.replace(sx, s.find('\n', sx) - sx, std::to_string(std::stoul(s.substr(sx)) + 80));
    s += "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";
    auto doc = open_text(s);
    EXPECT_EQ(doc->placed_offset(5), font);
    EXPECT_NE(doc->read_obj(5).dict.find("/Helvetica"), std::string::npos) << doc->read_obj(5).dict;
    EXPECT_TRUE(doc->misplaced_objects().empty());
}

TEST(XrefReader, DamagedPageTreeEntriesDoNotEndThePageList) {
    struct Case {
        const char* name;
        std::string from, to;
        int pages;
    };
    const std::vector<Case> cases = {
        {"null kid", "/Kids [3 0 R 5 0 R ", "/Kids [3 0 R null ", 3},
        {"missing kid", "/Kids [3 0 R 5 0 R ", "/Kids [3 0 R 99 0 R ", 3},
        {"number kid", "/Kids [3 0 R 5 0 R ", "/Kids [3 0 R 17 ", 3},
        // A tree node whose /Type is damaged is still a node: read as a page it hides its kids.
        {"damaged node type", "/Type /Pages /Kids", "/Type /Pageabcs /Kids", 4},
    };
    for (const Case& c : cases) {
        std::map<int, std::string> objs = four_pages();
        const size_t p = objs[2].find(c.from);
        ASSERT_NE(p, std::string::npos) << c.name;
        objs[2].replace(p, c.from.size(), c.to);
        auto doc = open_text(classic_pdf(objs));
        EXPECT_EQ(doc->count_pages(), c.pages) << c.name;
        EXPECT_EQ(page_text(*doc, c.pages - 1), "Page 4") << c.name;
    }
}

TEST(XrefReader, FirstPlaceOfANumberWinsWhateverTheOrderOfEntries) {
    // Sections newest first, each a list of runs (/Index) of entries: type 1 (offset) or 2 (object
    // stream). Runs out of number order, a number given twice in one section, numbers spread far
    // apart between runs of others: the newest section's first entry of a number places it.
    struct Entry {
        int num;
        int type;
        int f2;
        int f3;
    };
    std::vector<std::vector<Entry>> sections(3);
    for (int k = 0; k < 40; ++k) sections[0].push_back({300 + k, 1 + k % 2, 1000 + k, k});
    for (int k = 0; k < 40; ++k) sections[0].push_back({5 + 7 * k, 1 + (k / 3) % 2, 2000 + k, k});
    sections[0].push_back({12, 2, 77, 1});  // 12 once more in the same section: the first stays
    for (int k = 0; k < 400; ++k) sections[1].push_back({1 + k, 1 + k % 3 / 2, 3000 + k, k % 200});
    for (int k = 0; k < 30; ++k) sections[2].push_back({1000 - 3 * k, 2, 4000 + k, k});

    std::string s = "%PDF-1.5\n";
    size_t prev = 0;
    for (int i = static_cast<int>(sections.size()) - 1; i >= 0; --i) {
        std::string data, index;
        for (const Entry& e : sections[i]) {
            data += be(e.type, 1) + be(e.f2, 2) + be(e.f3, 1);
            index += std::to_string(e.num) + " 1 ";
        }
        const size_t at = s.size();
        s += std::to_string(9000 + i) + " 0 obj << /Type /XRef /W [1 2 1] /Size 9100 /Index [" + index + "] /Length " +
             std::to_string(data.size()) + (i + 1 < static_cast<int>(sections.size()) ? " /Prev " + std::to_string(prev) : "") +
             " >>\nstream\n" + data + "\nendstream endobj\n";
        prev = at;
    }
    s += "startxref\n" + std::to_string(prev) + "\n%%EOF\n";
    auto doc = open_text(s);

    std::map<int, size_t> offsets;
    std::map<int, CorPdfDocument::ObjStreamEntry> packed;
    for (const auto& section : sections) {
        for (const Entry& e : section) {
            if (offsets.count(e.num) || packed.count(e.num)) continue;
            if (e.type == 1) offsets[e.num] = static_cast<size_t>(e.f2);
            else packed[e.num] = {e.f2, e.f3};
        }
    }
    std::map<int, size_t> read = doc->xref_offsets;
    read.erase(read.lower_bound(9000), read.end());  // the cross-reference streams themselves
    EXPECT_EQ(read, offsets);
    ASSERT_EQ(doc->objstm_index.size(), packed.size());
    for (const auto& [num, entry] : packed) {
        ASSERT_EQ(doc->objstm_index.count(num), 1u) << num;
        EXPECT_EQ(doc->objstm_index[num].stream_num, entry.stream_num) << num;
        EXPECT_EQ(doc->objstm_index[num].index, entry.index) << num;
    }
}
