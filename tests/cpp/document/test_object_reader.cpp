#include <gtest/gtest.h>

#include <thread>

#include "pdf_fixture.h"

using namespace CorExtract;
using namespace corvane_test;

namespace {

std::string raw_string(const CorPdfObject& o) { return std::string(o.raw.begin(), o.raw.end()); }

// A document with no cross-reference data whose single object sits at `offset` in `text`.
CorPdfObject read_at(const std::string& text, size_t offset, int num = 1) {
    auto doc = open_text(text);
    return doc->read_obj_from_offset(num, offset);
}

}  // namespace

TEST(ObjectReader, UnknownNumbersAndEmptyObjects) {
    auto doc = open_text(classic_pdf({{1, "<< /Type /Catalog >>"}, {2, ""}}));
    CorPdfObject missing = doc->read_obj(42);
    EXPECT_EQ(missing.num, 42);
    EXPECT_EQ(missing.gen, 0);
    EXPECT_TRUE(missing.dict.empty() && missing.body.empty() && !missing.has_stream);
    EXPECT_EQ(doc->object_cache.count(42), 0u);
    CorPdfObject empty = doc->read_obj(2);
    EXPECT_TRUE(empty.body.empty());
    EXPECT_EQ(doc->object_cache.count(2), 0u);
    CorPdfObject cat = doc->read_obj(1);
    EXPECT_EQ(cat.dict, "<< /Type /Catalog >>");
    EXPECT_EQ(doc->object_cache.count(1), 1u);
}

TEST(ObjectReader, HeaderPlacement) {
    std::string far = "1 0" + std::string(130, ' ') + "obj << /A 1 >> endobj";
    EXPECT_TRUE(read_at(far, 0).dict.empty());
    // Landing just before the previous object's "endobj": the number stays the requested one.
    std::string prev = "x endobj\n2 0 obj << /B 2 >> endobj";
    CorPdfObject o = read_at(prev, 1, 7);
    EXPECT_EQ(o.num, 7);
    EXPECT_EQ(o.gen, 0);
    CorPdfObject g = read_at("12 3 obj\n(hello)\nendobj", 0, 12);
    EXPECT_EQ(g.num, 12);
    EXPECT_EQ(g.gen, 3);
    EXPECT_EQ(g.body, "(hello)\n");
    // A header that names another object: the object is still the one asked for (an edit writes
    // it back under that number), its generation unknown.
    CorPdfObject other = read_at("12 3 obj\n(hello)\nendobj", 0, 5);
    EXPECT_EQ(other.num, 5);
    EXPECT_EQ(other.gen, 0);
    EXPECT_EQ(other.body, "(hello)\n");
    // Digits that overflow are no generation: an edit writes the object back as 0. One past 65535
    // stays, for writers to refuse.
    EXPECT_EQ(read_at("12 0" + std::string(97, '1') + " obj\n(hello)\nendobj", 0, 12).gen, 0);
    EXPECT_EQ(read_at("12 70000 obj\n(hello)\nendobj", 0, 12).gen, 70000);
}

TEST(ObjectReader, StreamDataBoundaries) {
    struct Case {
        std::string text;
        bool has_stream;
        std::string raw;
    } cases[] = {
        {"1 0 obj << /Length 3 >>stream\r\nabc\r\nendstream endobj", true, "abc"},
        {"1 0 obj << /Length 3 >>stream\nabc\nendstream endobj", true, "abc"},
        {"1 0 obj << /Length 3 >>stream\rabc\rendstream endobj", true, "abc"},
        {"1 0 obj << /Length 3 >>stream \nabc endstream endobj", true, "abc"},
        {"1 0 obj << /Length 0 >>stream\nendstream endobj", false, ""},
        // A /Length that "endstream" does not follow: the data end at the "endstream" that closes
        // them (too short, too long, zero, negative), or with the object when there is none.
        {"1 0 obj << /Length 0 >>stream\nabc\nendstream endobj", true, "abc"},
        {"1 0 obj << /Length1 500 /Length 3 >>stream\nabcdef\nendstream endobj", true, "abcdef"},
        {"1 0 obj << /Length 9 >>stream\nabc\r\nendstream endobj\n2 0 obj (x) endobj", true, "abc"},
        {"1 0 obj << /Length (7) >>stream\nabc\nendstream endobj", true, "abc"},
        {"1 0 obj << /Length -4 >>stream\nab endobj", true, "ab "},
        {"1 0 obj << /Length 1000 >>stream\nab", true, "ab"},
        // An /Length inside an inner dictionary is not the stream's.
        {"1 0 obj << /DecodeParms << /Length 1 >> /Length 3 >>stream\nabc\nendstream endobj", true, "abc"},
    };
    for (const auto& c : cases) {
        CorPdfObject o = read_at(c.text, 0);
        EXPECT_EQ(o.has_stream, c.has_stream) << c.text;
        EXPECT_EQ(raw_string(o), c.raw) << c.text;
    }
    // Without /Length the data end at their "endstream", not at the end of the input, and the body
    // at the first endobj after the header.
    CorPdfObject nolen = read_at("1 0 obj << /Filter /X >>stream\nabc\nendstream\nendobj\ntrailing", 0);
    EXPECT_EQ(raw_string(nolen), "abc");
    EXPECT_NE(nolen.body.find("endstream"), std::string::npos);
    // "endobj" inside binary data does not cut the body short.
    CorPdfObject bin = read_at("1 0 obj << /Length 8 >>stream\nxxendobj\nendstream\nendobj", 0);
    EXPECT_EQ(raw_string(bin), "xxendobj");
    EXPECT_NE(bin.body.find("endstream"), std::string::npos);
}

TEST(ObjectReader, MissingEndobjEndsAtNextHeader) {
    // Without its "endobj" an object stops where the next object's header line begins, instead
    // of running on through the rest of the file.
    std::string text = "1 0 obj << /A 1 >>\n2 0 obj << /B 2 >>\nendobj\n";
    CorPdfObject o = read_at(text, 0);
    EXPECT_EQ(o.body, "<< /A 1 >>\n");
    EXPECT_EQ(o.dict, "<< /A 1 >>");
    // A header that does not begin its line does not end the object.
    CorPdfObject same_line = read_at("1 0 obj (a) 2 0 obj (b)\nendobj", 0);
    EXPECT_EQ(same_line.body, "(a) 2 0 obj (b)\n");
    // The last object of a file without end markers runs to the end of the input.
    EXPECT_EQ(read_at("1 0 obj (tail)", 0).body, "(tail)");
    // So does a stream whose data no "endstream" closes: a later object's "endobj" (an update's)
    // is not its end, and the array in that object ("[0 0 612 792]") not its own.
    CorPdfObject stream = read_at("1 0 obj\n<< >>\nstream\nBT ET\nendstrea\n2 0 obj\n<< /Box [0 0 612 792] >>\nendobj\n", 0);
    EXPECT_TRUE(stream.has_stream);
    EXPECT_EQ(stream.body, "<< >>\nstream\nBT ET\nendstrea\n");
}

TEST(ObjectReader, ValuesThatQuoteTheKeywordsAreReadWhole) {
    // A string of the object's value may hold "endobj", "stream" or a line that reads as an object
    // header (a note quoting PDF syntax); the object ends after its value, as other readers read it.
    CorPdfObject stream = read_at(
        "1 0 obj\n<< /Note (x\nendstream\nendobj\n9 0 obj\n<< >>\nstream\nzz) /Length 3 >>\nstream\nabc\nendstream\nendobj\n", 0);
    EXPECT_TRUE(stream.has_stream);
    EXPECT_EQ(raw_string(stream), "abc");
    EXPECT_NE(stream.dict.find("/Length 3"), std::string::npos) << stream.dict;
    CorPdfObject note = read_at("1 0 obj\n<< /Contents (a note ends with endobj) /Rect [1 2 3 4] >>\nendobj\n2 0 obj (b) endobj", 0);
    EXPECT_EQ(note.dict, "<< /Contents (a note ends with endobj) /Rect [1 2 3 4] >>");
    EXPECT_EQ(read_at("1 0 obj\n[(endobj) 5]\nendobj\n", 0).body, "[(endobj) 5]\n");
    // A value that never closes still ends at the first "endobj", and one that something other
    // than "endobj" or "stream" follows at the next header line.
    EXPECT_EQ(read_at("1 0 obj << /A (open >>\nendobj\n2 0 obj (b) endobj", 0).body, "<< /A (open >>\n");
    EXPECT_EQ(read_at("1 0 obj << /A 1 >>\n2 0 obj << /B 2 >>\nendobj\n", 0).body, "<< /A 1 >>\n");
    // A string that damage left open and a stray ")" in a later object closes: the objects the
    // cross-references place in between are not part of it.
    std::map<int, std::string> objs = simple_pages(1);
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /T (a>>";
    objs[6] = "<< /W [1 2) >>";
    auto doc = open_text(classic_pdf(objs));
    EXPECT_EQ(doc->count_pages(), 1);
    EXPECT_EQ(doc->read_obj(1).body, "<< /Type /Catalog /Pages 2 0 R /T (a>>\n");
    // Nor is an object that an update appended after an object left open, without "endobj", whose
    // dictionary the appended object's data close (the font read otherwise after the update).
    objs = simple_pages(1);
    objs[6] = "<< << /A 1 >> /B 2";
    objs[7] = "<< /Length 8 >>\nstream\n>>stream\nendstream";
    std::string file = classic_pdf(objs);
    const size_t open_end = file.find("/B 2\nendobj") + 5;
    file.replace(open_end, 6, "      ");
    doc = open_text(file);
    EXPECT_EQ(doc->read_obj(6).body.find("7 0 obj"), std::string::npos) << doc->read_obj(6).body;
    EXPECT_TRUE(doc->read_obj(7).has_stream);
    // Nor one that only the header scan places there, on a line of its own outside any string.
    const std::string scanned = "1 0 obj\n<< /A 1\n2 0 obj\n>>\nstream\nabc\nendstream\nendobj\n";
    EXPECT_EQ(read_at(scanned, 0).body.find("2 0 obj"), std::string::npos) << read_at(scanned, 0).body;
    // A header line inside a string of the value, which closes before any "endobj", is quoted
    // whoever places an object there: the cross-references of an update do, the header scan of the
    // file it updates does, and both read the value whole.
    objs = simple_pages(1);
    objs[6] = "<< /Type /Page (o /Contents 7 0 R >>";
    objs[7] = "stream\nBT (H) Tj ) >>";
    file = classic_pdf(objs);
    file.replace(file.find("7 0 R >>\nendobj") + 9, 6, "      ");
    doc = open_text(file);
    EXPECT_NE(doc->read_obj(6).dict.find("Tj ) >>"), std::string::npos) << doc->read_obj(6).dict;
    // In a file with cross-references, a header line that only the repair scan places (looking
    // for the pages a root without /Pages lacks) does not cut the value it stands in: our own
    // rewrite of a damaged file, which keeps such a dictionary, could not be rewritten again.
    doc = open_text(classic_pdf({{1, "<< /Type /Catalog /X <<\n2 0 obj\n<< /Length 3 >>\nstream\nabc >> >>"}}));
    doc->count_pages();
    EXPECT_NE(doc->read_obj(1).dict.find("abc >> >>"), std::string::npos) << doc->read_obj(1).dict;
}

TEST(ObjectReader, LengthReferences) {
    auto doc = open_text(classic_pdf({{1, "<< /Type /Catalog >>"},
                                      {2, "<< /Length 10 0 R >>\nstream\n" + std::string(42, 'z') + "\nendstream"},
                                      {3, "<< /Length 3 0 R >>\nstream\nabc\nendstream"},
                                      {10, "42"}}));
    EXPECT_EQ(doc->read_obj(2).raw.size(), 42u);
    // Self reference: no usable length, the data end at their "endstream".
    CorPdfObject self = doc->read_obj(3);
    EXPECT_TRUE(self.has_stream);
    EXPECT_EQ(raw_string(self), "abc");
}

// A stream's dictionary read without its data is the one a whole read gives, and is kept for the
// next peek; objects whose dictionary a whole read could take differently, or that are not
// streams, are left to it.
TEST(ObjectReader, PeekedStreamDictionaries) {
    auto doc = open_text(classic_pdf({
        {1, "<< /Type /Catalog /Pages 9 0 R >>"},
        {9, "<< /Type /Pages /Kids [11 0 R] /Count 1 >>"},
        {11, "<< /Type /Page >>"},  // a page tree: no search of every stream for pages
        {2, stream_body(std::string(3000, 'z'), "/Subtype /Image /Width 2")},
        {3, "<< /Length 10 0 R /Subtype /Form >>\nstream\nq Q\nendstream"},
        {4, "<< /Length 0 /Subtype /Image >>\nstream\n\nendstream"},
        {5, stream_body("q Q", "/Subtype /Form /Name (a >> b)")},
        {6, stream_body("q Q", "/Subtype /Form /ID <0A>")},
        {7, "<< /Subtype /Form >>"},
        {8, stream_body("q Q", "/Subtype /Form")},
        {10, "3"},
    }));
    struct Row {
        int num;
        bool peeked;
        bool has_data;
    };
    for (const Row& row : {Row{2, true, true}, Row{3, true, true}, Row{4, true, false}, Row{5, false, false},
                           Row{6, false, false}, Row{7, false, false}, Row{42, false, false}}) {
        std::string dict;
        bool has_data = false;
        ASSERT_EQ(doc->peek_stream_dict(row.num, dict, has_data), row.peeked) << row.num;
        if (!row.peeked) continue;
        EXPECT_EQ(doc->object_cache.count(row.num), 0u) << row.num;  // data not copied
        EXPECT_EQ(doc->object_cache.peeked_count(row.num), 1u) << row.num;  // the next peek reads nothing
        const CorPdfObject whole = doc->read_obj(row.num);
        EXPECT_EQ(dict, whole.dict) << row.num;
        EXPECT_EQ(has_data, whole.has_stream) << row.num;
    }
    // Once read whole, the cached object answers.
    std::string dict;
    bool has_data = false;
    doc->read_obj_shared(8);
    EXPECT_FALSE(doc->peek_stream_dict(8, dict, has_data));
}

TEST(ObjectReader, ObjectStreams) {
    // Object stream 5 with /N 3 and header "11 0 0 4 12 8": the pair numbered 0 is dropped but counted.
    std::string payload = "11 0 0 4 12 8 ";
    std::string objs = "(elevn) (twelve)";
    std::string data = payload + objs;
    std::string stm = "<< /Type /ObjStm /N 3 /First " + std::to_string(payload.size()) + " /Length " +
                      std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    auto doc = open_text(classic_pdf({{1, "<< /Type /Catalog >>"}, {5, stm}}));
    doc->objstm_index[11] = {5, 7};  // a stale index hint: found by searching for the number
    doc->objstm_index[12] = {5, 1};
    EXPECT_EQ(doc->read_obj(11).body, "(elevn)");
    EXPECT_EQ(doc->read_obj(12).body, "(twelve)");  // last object ends at the data end, trimmed
    ASSERT_EQ(doc->objstm_cache.count(5), 1u);
    EXPECT_EQ(doc->objstm_cache[5]->pairs, (std::vector<std::pair<int, int>>{{11, 0}, {12, 8}}));
    EXPECT_EQ(doc->objstm_index[11].index, 0);
    EXPECT_EQ(doc->objstm_index[12].index, 1);
}

TEST(ObjectReader, ObjectStreamDoesNotClaimObjectsPlacedElsewhere) {
    std::string head = "1 0 2 10 ";
    std::string data = head + "(stale-1) (stale-2)";
    std::string stm = "<< /Type /ObjStm /N 2 /First " + std::to_string(head.size()) + " /Length " +
                      std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    auto doc = open_text(classic_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "(direct)"}, {7, stm}}));
    doc->objstm_index[30] = {7, 0};
    doc->read_obj(30);  // loads stream 7
    EXPECT_EQ(doc->objstm_index.count(1), 0u);
    EXPECT_EQ(doc->objstm_index.count(2), 0u);
    doc->object_cache.clear();
    EXPECT_EQ(doc->read_obj(2).body, "(direct)\n");
}

TEST(ObjectReader, RefArrays) {
    auto doc = open_text(classic_pdf({{1, "<< /Type /Catalog >>"},
                                      {7, "[8 0 R 9 0 R]"},
                                      {8, stream_body("q Q")},
                                      {9, stream_body("q Q")}}));
    EXPECT_EQ(doc->parse_ref_array_after_key("/Kids [4 0 R 6 0 R]", "/Kids"), (std::vector<int>{4, 6}));
    EXPECT_EQ(doc->parse_ref_array_after_key("/Contents 7 0 R", "/Contents"), (std::vector<int>{8, 9}));
    EXPECT_EQ(doc->parse_ref_array_after_key("/Contents 8 0 R", "/Contents"), (std::vector<int>{8}));
    EXPECT_TRUE(doc->parse_ref_array_after_key("/Contents /X", "/Contents").empty());
    EXPECT_EQ(CorPdfDocument::parse_ref_id_after_key("/Pages 3 0 R", "/Pages"), 3);
    EXPECT_EQ(CorPdfDocument::parse_ref_id_after_key("/Pages 0 0 R", "/Pages"), -1);
}

TEST(ObjectReader, ConcurrentReadsAgree) {
    std::map<int, std::string> objs{{1, "<< /Type /Catalog >>"}};
    for (int i = 2; i < 200; ++i) objs[i] = "<< /N " + std::to_string(i) + " >>";
    auto doc = open_text(classic_pdf(objs));
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 2; i < 200; ++i)
                if (doc->read_obj(i).dict != "<< /N " + std::to_string(i) + " >>") ++bad;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(ObjectReader, ConcurrentReadsOfPackedObjectsAgree) {
    std::map<int, std::string> objs{{1, "<< /Type /Catalog >>"}};
    std::vector<int> packed;
    for (int i = 2; i < 200; ++i) {
        objs[i] = "<< /N " + std::to_string(i) + " >>";
        packed.push_back(i);
    }
    const std::string pdf = xref_stream_pdf(objs, "", packed);
    for (int round = 0; round < 4; ++round) {
        auto doc = open_text(pdf);  // every thread starts on a stream nobody has decoded yet
        std::vector<std::thread> threads;
        std::atomic<int> bad{0};
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int k = 0; k < 198; ++k) {
                    const int i = 2 + (k * 7 + t * 25) % 198;
                    if (doc->read_obj(i).dict != "<< /N " + std::to_string(i) + " >>") ++bad;
                }
            });
        for (auto& th : threads) th.join();
        EXPECT_EQ(bad.load(), 0);
    }
}

TEST(ObjectReader, ConcurrentLoadsOfStreamsWhoseLengthsNameEachOtherEnd) {
    // Stream 5 holds object 11 and takes its /Length from object 21, which stream 6 holds and
    // whose /Length is object 11: two threads starting on 11 and 21 at once each need the stream
    // the other is decoding. Both finish, with the objects a single thread reads.
    const std::string stm5 = "<< /Type /ObjStm /N 1 /First 5 /Length 21 0 R >>\nstream\n11 0 6\nendstream";
    const std::string stm6 = "<< /Type /ObjStm /N 1 /First 5 /Length 11 0 R >>\nstream\n21 0 6\nendstream";
    const std::string pdf = classic_pdf({{1, "<< /Type /Catalog >>"}, {5, stm5}, {6, stm6}});
    auto open = [&] {
        auto doc = open_text(pdf);
        doc->objstm_index[11] = {5, 0};
        doc->objstm_index[21] = {6, 0};
        return doc;
    };
    auto alone = open();
    ASSERT_EQ(alone->read_obj(11).body, "6");
    ASSERT_EQ(alone->read_obj(21).body, "6");
    for (int round = 0; round < 50; ++round) {
        auto doc = open();
        std::string a, b;
        std::thread ta([&] { a = doc->read_obj(11).body; });
        std::thread tb([&] { b = doc->read_obj(21).body; });
        ta.join();
        tb.join();
        EXPECT_EQ(a, "6");
        EXPECT_EQ(b, "6");
    }
}
