// Updates written by the savers, checked by reading them back with this library, with qpdf's
// structural check and with poppler's text extraction, on built fixtures of every
// cross-reference layout and on real files of the shared corpus.
#include <fstream>
#include <functional>
#include <sstream>

#include "document/page_content_saver.h"
#include "incremental_test_support.h"

using namespace CorExtract;
using namespace corvane_test;

namespace {

// Saves changes over generated and real PDFs and reads the results back with several readers.
// built_fixtures supplies one two-page document in many layouts; each test saves over its input,
// passes the output to check_update for the properties common to every update, then looks for the
// content it wrote itself. Outputs go to disk because the command-line tools take paths. In the
// fixture tests a missing tool only drops its own checks, while the corpus test needs qpdf to
// choose its files.
const char* const kNewText = "Corvane replaced page";
// Draws with /F1, the font name the fixture pages define. Corpus pages may have no such font, so
// there only the content bytes are compared, not the extracted text.
const std::string kNewContent = std::string("BT /F1 24 Tf 72 700 Td (") + kNewText + ") Tj ET";

std::vector<uint8_t> bytes(const std::string& s) { return bytes_of(s); }

// Gives -1 when qpdf fails, which equals no real page count, so comparisons with the library's
// count then fail. atoi stops at the line break after the number.
int qpdf_page_count(const std::string& path) {
    CommandResult r = run_command("qpdf --show-npages " + shell_quoted(path));
    return r.status == 0 ? std::atoi(r.output.c_str()) : -1;
}

// qpdf's exit status: 0 clean, 2 errors, 3 warnings only.
CommandResult qpdf_check(const std::string& path) { return run_command("qpdf --check " + shell_quoted(path)); }

// Pages count from 1 here but from 0 in the library, so page 1 is get_page_content(0). The final
// "-" sends the text to standard output, where run_command collects it.
std::string pdftotext_page(const std::string& path, int page) {
    std::string p = std::to_string(page);
    return run_command("pdftotext -q -f " + p + " -l " + p + " " + shell_quoted(path) + " -").output;
}

// Checks an update written to `out` over `input`: the input is its prefix, and this library,
// qpdf (when installed) and poppler (when installed) read it with the same page count.
void check_update(const std::string& input, const std::string& out_path, int pages, const std::string& label) {
    SCOPED_TRACE(label);
    std::string out = read_file(out_path);
    ASSERT_GT(out.size(), input.size());
    EXPECT_EQ(out.compare(0, input.size(), input), 0) << "the input is not a prefix of the output";
    // Needs a non-empty input.
    char last = input.back();
    // An input that ends in no line break gets one LF before the first new object, so an input of
    // 460 bytes ending in "%%EOF" has that object at 461.
    size_t first_new = input.size() + ((last == '\n' || last == '\r') ? 0 : 1);
    // Has force only where a separator was needed: the byte after it must not be a second LF. For
    // an input that already ends in a line break the second operand is true.
    EXPECT_TRUE(out.compare(first_new, 1, "\n") != 0 || first_new == input.size());
    auto reopened = CorPdfDocument::open(out_path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->count_pages(), pages);
    if (tool_available("qpdf")) {
        CommandResult check = qpdf_check(out_path);
        // Warnings fail the check too, since qpdf reports them with status 3.
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(qpdf_page_count(out_path), pages);
    }
}

// The name labels failures and forms the file names in the shared directory, so it must be unique
// and usable in a path. The page content test also compares it to pick out certain layouts.
struct Fixture {
    std::string name;
    std::string bytes;
};

// Returns seven generated layouts and up to two more made by qpdf. The directory holds only the
// input and outputs of those qpdf runs.
std::vector<Fixture> built_fixtures(const TempDir& dir) {
    std::map<int, std::string> objs = simple_pages(2);  // 1 catalog, 2 tree, 3/5 pages, 4/6 contents, 7 font
    // Only the trailer's /Info refers to this object, so it shows whether an update keeps that
    // entry.
    objs[8] = "<< /Title (Fixture) /Producer (test) >>";
    std::string classic = classic_pdf(objs, "/Info 8 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] ");
    std::vector<Fixture> out = {
        {"classic", classic},
        {"xref-stream", xref_stream_pdf(objs, "/Info 8 0 R")},
        {"object-stream", xref_stream_pdf(objs, "/Info 8 0 R", {1, 2, 3, 5, 7, 8})},
        {"hybrid", xref_stream_pdf(objs, "/Info 8 0 R", {7, 8}, true)},
        {"incremental", append_classic_update(classic,
                                              {{5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 "
                                                   "/Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>"}},
                                              9, "/Info 8 0 R ")},
        // Job data in front of the header, which the file's offsets do not count.
        {"offset-start", "%!PS-Adobe-3.0\n%%Title: print job\n" + classic},
        {"incremental-xref-stream", append_classic_update(xref_stream_pdf(objs, "/Info 8 0 R"),
                                                          {{8, "<< /Title (Updated) >>"}}, 10, "/Info 8 0 R ")},
    };
    if (tool_available("qpdf")) {
        // Layouts another writer produces: a linearized file, and one with object streams.
        std::string src = dir.file("src.pdf");
        write_file(src, classic);
        std::string lin = dir.file("lin.pdf"), ostm = dir.file("ostm.pdf");
        // If qpdf cannot convert the file, the layout is left out and the test does not fail.
        if (run_command("qpdf --linearize " + shell_quoted(src) + " " + shell_quoted(lin)).status == 0)
            out.push_back({"linearized", read_file(lin)});
        if (run_command("qpdf --object-streams=generate " + shell_quoted(src) + " " + shell_quoted(ostm)).status == 0)
            out.push_back({"qpdf-object-streams", read_file(ostm)});
    }
    return out;
}

}  // namespace

// Replaces the content of the first page only and then reads both, so damage to the untouched page
// shows as well.
TEST(IncrementalRoundTrip, PageContentSaverOnEveryLayout) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    for (const Fixture& f : built_fixtures(dir)) {
        SCOPED_TRACE(f.name);
        std::string in = dir.file(f.name + ".pdf");
        std::string out = dir.file(f.name + "-out.pdf");
        write_file(in, f.bytes);
        if (tool_available("qpdf")) {
            CommandResult before = qpdf_check(in);
            // Checked before saving, so that a complaint about the output can be put down to the
            // update and not to the fixture.
            ASSERT_EQ(before.status, 0) << "fixture not clean: " << before.output;
        }
        auto doc = CorPdfDocument::open(in);
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->count_pages(), 2);
        ASSERT_TRUE(doc->save_page_content_incremental(0, bytes(kNewContent), out));
        check_update(f.bytes, out, 2, f.name);

        auto reopened = CorPdfDocument::open(out);
        std::string content = as_text(reopened->get_page_content(0));
        // The line break comes from get_page_content, not from the saver: the form test below
        // reads raw stream data back without one.
        EXPECT_EQ(content, kNewContent + "\n");
        EXPECT_EQ(as_text(reopened->get_page_content(1)), "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n");
        // The trailer still names the metadata dictionary (which qpdf's writers renumber).
        EXPECT_NE(last_trailer(read_file(out)).find(f.name == "linearized" || f.name == "qpdf-object-streams"
                                                         ? "/Info "
                                                         : "/Info 8 0 R"),
                  std::string::npos);
        if (tool_available("pdftotext")) {
            EXPECT_NE(pdftotext_page(out, 1).find(kNewText), std::string::npos);
            EXPECT_NE(pdftotext_page(out, 2).find("Hello"), std::string::npos);
        }
        if (tool_available("qpdf") && f.name == "classic") {
            // Here qpdf parses the trailer itself, so the result does not rest on a text search.
            // Only the classic fixture is asked.
            CommandResult info = run_command("qpdf --show-object=trailer " + shell_quoted(out));
            EXPECT_NE(info.output.find("/Info 8 0 R"), std::string::npos) << info.output;
        }
    }
}

// Goes through the saver that takes complete object texts, so the test builds the headers, the new
// stream and the reference to it, which the page content saver does on its own.
TEST(IncrementalRoundTrip, ObjectTextSaverOnEveryLayout) {
    TempDir dir;
    for (const Fixture& f : built_fixtures(dir)) {
        SCOPED_TRACE(f.name);
        auto doc = open_text(f.bytes);
        ASSERT_EQ(doc->count_pages(), 2);
        // Rewrite the second page to draw a new content stream, as the editing engine does.
        int page_num = doc->page_ids[1];
        // The object is read for its generation as well as its dictionary: the rewritten header
        // must repeat the generation under which the page tree refers to the page.
        CorPdfObject page = doc->read_obj(page_num);
        // A cross-reference stream is itself a numbered object, so the highest number can differ
        // between layouts and is asked of the document.
        int n = doc->get_max_obj_id() + 1;
        std::string content = "BT /F1 18 Tf 72 600 Td (Second page rewritten) Tj ET";
        // This text ends without a line break and the added one ends with one. The saver accepts
        // both and supplies the missing break.
        std::map<int, std::string> replaced = {
            {page_num, std::to_string(page_num) + " " + std::to_string(page.gen) + " obj\n" +
                           replace_contents_ref(page.dict, std::to_string(n) + " 0 R") + "\nendobj"}};
        std::map<int, std::string> added = {{n, std::to_string(n) + " 0 obj\n" + stream_body(content) + "\nendobj\n"}};
        std::vector<uint8_t> out = doc->save_incremental_update(replaced, added);
        ASSERT_FALSE(out.empty());
        std::string path = dir.file(f.name + "-objects.pdf");
        write_file(path, as_text(out));
        check_update(f.bytes, path, 2, f.name);
        // Opened from memory, while check_update above read the same bytes from disk.
        EXPECT_EQ(as_text(open_text(as_text(out))->get_page_content(1)), content + "\n");
        if (tool_available("pdftotext")) {
            EXPECT_NE(pdftotext_page(path, 2).find("Second page rewritten"), std::string::npos);
        }
    }
}

TEST(IncrementalRoundTrip, FormStreamReplacementDecodesForOtherReaders) {
    // A compressed form stream with a predictor in its parameters is written again unfiltered.
    std::map<int, std::string> objs = simple_pages(1);
    // Objects 1 to 5 are the one-page document, with the font at 5, so the form can take number 6.
    objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
              "/Resources << /Font << /F1 5 0 R >> /XObject << /X1 6 0 R >> >> >>";
    // The page shows text only by drawing the form, so extracted text proves that a reader decoded
    // object 6.
    objs[4] = stream_body("q /X1 Do Q");
    // The data is not valid deflate, so nothing of the old stream can be mistaken for the new
    // text.
    objs[6] = stream_body("garbage that is not deflate",
                          "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Filter /FlateDecode "
                          "/Resources << /Font << /F1 5 0 R >> >>");
    std::string input = classic_pdf(objs);
    TempDir dir;
    std::string out = dir.file("form.pdf");
    auto doc = open_text(input);
    // The first map is keyed by page index from 0, the second by object number. The page's content
    // is given again unchanged.
    ASSERT_TRUE(doc->save_multiple_pages_content_incremental({{0, bytes("q /X1 Do Q")}}, out,
                                                             {{6, bytes("BT /F1 20 Tf 72 500 Td (Form text) Tj ET")}}));
    check_update(input, out, 1, "form");
    auto reopened = CorPdfDocument::open(out);
    CorPdfObject form = reopened->read_obj(6);
    // The new data is plain text; with /Filter left in place a reader would try to inflate it and
    // the form would come out empty or broken.
    EXPECT_EQ(form.dict.find("/Filter"), std::string::npos);
    EXPECT_EQ(as_text(form.raw), "BT /F1 20 Tf 72 500 Td (Form text) Tj ET");
    if (tool_available("pdftotext")) {
        EXPECT_NE(pdftotext_page(out, 1).find("Form text"), std::string::npos);
    }
}

// Real files by cross-reference layout. Files qpdf does not find clean to begin with, encrypted
// ones and ones needing a password are passed over; a few per layout keep the run short.
TEST(IncrementalRoundTrip, CorpusFilesByLayout) {
    std::filesystem::path corpus = std::filesystem::path(CORVANE_SOURCE_DIR) / ".." / "shared" / "corpus";
    std::ifstream manifest(corpus / "MANIFEST.tsv");
    if (!manifest) GTEST_SKIP() << "corpus not present";
    if (!tool_available("qpdf")) GTEST_SKIP() << "qpdf not installed";

    const std::vector<std::string> layouts = {"xref-table", "xref-stream", "hybrid-xrefstm", "linearized",
                                              "incremental-updates"};
    std::map<std::string, int> tested;
    TempDir dir;
    std::string line;
    // Drops the manifest's first line, the column headings.
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        // Column 0 is the file name, 5 the size in bytes and 6 the comma-separated features, so a
        // shorter row cannot be used.
        if (cols.size() < 7) continue;
        const std::string& features = cols[6];
        // The size is parsed last, only for rows that pass the feature tests, and must be a number
        // because std::stoll throws otherwise. Files over three million bytes are passed over.
        if (features.find("encrypted") != std::string::npos || features.find("needs-password") != std::string::npos ||
            features.find("broken-xref") != std::string::npos || std::stoll(cols[5]) > 3'000'000)
            continue;
        std::string wanted;
        // Commas on both sides make only whole names match: "a,xref-table" becomes
        // ",a,xref-table,", which contains ",xref-table,". A layout already tested three times no
        // longer makes a file wanted; if several match, the last one serves as the label.
        for (const auto& l : layouts)
            if (("," + features + ",").find("," + l + ",") != std::string::npos && tested[l] < 3) wanted = l;
        if (wanted.empty()) continue;

        std::string in = (corpus / "pdfs" / cols[0]).string();
        if (qpdf_check(in).status != 0) continue;
        auto doc = CorPdfDocument::open(in);
        // Relies on the library's own finding as well as on the manifest's features.
        if (!doc || doc->page_ids.empty() || doc->encrypted) continue;
        int pages = qpdf_page_count(in);
        // Also passes over a file for which qpdf gave no count, since that is -1.
        if (pages != doc->count_pages()) continue;  // page-tree disagreements are another matter

        std::string out = dir.file("out.pdf");
        int last = doc->count_pages() - 1;
        // In a one-page file both entries have key 0, and the checks below count on the first, the
        // new content, being the one kept.
        ASSERT_TRUE(doc->save_multiple_pages_content_incremental({{0, bytes(kNewContent)}, {last, bytes("q Q")}}, out, {}))
            << cols[0];
        check_update(read_file(in), out, pages, cols[0] + " (" + wanted + ")");
        auto reopened = CorPdfDocument::open(out);
        EXPECT_EQ(as_text(reopened->get_page_content(0)), kNewContent + "\n") << cols[0];

        // The same page rewritten through object texts.
        int page_num = doc->page_ids[0];
        CorPdfObject page = doc->read_obj(page_num);
        int n = doc->get_max_obj_id() + 1;
        // The document was opened from the input, so this update is built over the input and not
        // over the first output, whose file is then overwritten.
        std::vector<uint8_t> texts = doc->save_incremental_update(
            {{page_num, std::to_string(page_num) + " " + std::to_string(page.gen) + " obj\n" +
                            replace_contents_ref(page.dict, std::to_string(n) + " 0 R") + "\nendobj\n"}},
            {{n, std::to_string(n) + " 0 obj\n" + stream_body(kNewContent) + "\nendobj\n"}});
        ASSERT_FALSE(texts.empty()) << cols[0];
        write_file(out, as_text(texts));
        check_update(read_file(in), out, pages, cols[0] + " (" + wanted + ", object texts)");
        EXPECT_EQ(as_text(CorPdfDocument::open(out)->get_page_content(0)), kNewContent + "\n") << cols[0];
        // Reached only after both kinds of update, and counts every layout the file has, not just
        // the wanted one. A total can therefore exceed three.
        for (const auto& l : layouts)
            if (("," + features + ",").find("," + l + ",") != std::string::npos) ++tested[l];
    }
    // A layout for which no file was usable fails the test, so a gap in the corpus does not pass
    // unnoticed.
    for (const auto& l : layouts) EXPECT_GT(tested[l], 0) << "no usable corpus file with " << l;
    for (const auto& [l, n] : tested) std::printf("  %s: %d file(s)\n", l.c_str(), n);
}
