// The savers on hostile and garbled documents: they may fail, but never crash, never read out of
// bounds, and whatever they return starts with the input.
#include <random>

#include "document/page_content_saver.h"
#include "incremental_test_support.h"

using namespace CorExtract;
using namespace corvane_test;

namespace {

// Feeds malformed PDF text to the incremental savers and to the helpers that edit dictionary text.
// One test supplies hand-written documents, another randomly edits well-formed ones, and both pass
// each text to save_everything; the third calls the dictionary helpers directly on random strings.
// save_everything opens the text, runs the two in-memory savers and reopens whatever they return,
// and when given a directory it also compares the file-writing saver with the in-memory one. The
// random generators have fixed seeds, so a failing run can be repeated.
void save_everything(const std::string& input, const TempDir* dir) {
    auto doc = open_text(input);
    int pages = doc->count_pages();
    std::vector<uint8_t> content = bytes_of("q Q");
    std::map<int, std::vector<uint8_t>> streams;
    for (const auto& [num, off] : doc->xref_offsets) {
        // Takes up to six numbers from the cross-reference map without looking at the objects, so
        // the request can name a catalog or a page as a stream to replace.
        if (streams.size() >= 6) break;
        streams[num] = content;
    }
    std::vector<std::vector<uint8_t>> outs;
    // Asks for the first page, the last page with empty content, an index one past the end and a
    // negative one. With one page the first two entries share key 0; with no pages the first and
    // third do.
    outs.push_back(doc->save_multiple_pages_content_incremental_to_bytes(
        {{0, content}, {pages - 1, {}}, {pages, content}, {-7, content}}, streams));
    std::map<int, std::string> replaced;
    for (int p : doc->page_ids) {
        CorPdfObject obj = doc->read_obj(p);
        replaced[p] = std::to_string(p) + " " + std::to_string(obj.gen) + " obj\n" +
                      replace_contents_ref(obj.dict, "9 0 R") + "\nendobj";
        // The result is dropped: the call only runs the helper on whatever dictionary text the
        // reader produced.
        restate_stream_dict(obj.dict, 3);
        // Tested after the insertion, so up to four different pages are replaced.
        if (replaced.size() > 3) break;
    }
    // Halving picks a number that may well be in use: a highest number of 7 gives object 4. The
    // text "x" has no object header either. Dividing before adding also keeps INT_MAX from
    // overflowing.
    outs.push_back(doc->save_incremental_update(replaced, {{doc->get_max_obj_id() / 2 + 1, "x"}}));
    for (const auto& out : outs) {
        // An empty result is how the savers report a refusal, which is allowed here.
        if (out.empty()) continue;
        // A fatal assertion leaves only this helper, so the calling test goes on to its next
        // input.
        ASSERT_GT(out.size(), input.size());
        ASSERT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(input.size())), input);
        // What we wrote opens again.
        open_text(as_text(out))->count_pages();
    }
    if (dir) {
        std::string path = dir->file("fuzz.pdf");
        bool ok = doc->save_page_content_incremental(0, content, path);
        // The file saver reports failure as false and the in-memory one as an empty vector; for
        // the same request the two must agree.
        EXPECT_EQ(ok, !doc->save_multiple_pages_content_incremental_to_bytes({{0, content}}, {}).empty());
    }
}

}  // namespace

TEST(IncrementalRobustness, HostileDocuments) {
    // Ten thousand "<<" openings with no close: a parser that recursed once per level would need
    // as many stack frames.
    std::string deep_dict(20000, '<');
    std::string unclosed = classic_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                        {3, "<< /Type /Page /Contents [[[[[4 0 R /Contents"}});
    // Among these are a startxref value too long for a 64-bit integer, a page tree node that is
    // its own kid, and generations above 65535, the most a cross-reference table can state.
    const std::vector<std::string> inputs = {
        "",
        "startxref",
        "startxref 0",
        "trailer << /Root 1 0 R >> startxref 0",
        "trailer << /Root 1 0 R >> startxref 99999999999999999999999999",
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 1 0 R /Kids [1 0 R] /Type /Page >> endobj\n"
        "xref trailer << /Root 1 0 R /Info /ID [ startxref 0",
        "%PDF-1.4\n" + deep_dict + "\ntrailer << /Root 1 0 R >>\nstartxref\n9\n",
        unclosed,
        classic_pdf(simple_pages(1), "/Info << /Title (x) /ID [<01> >> "),
        classic_pdf(simple_pages(1), "/ID [<01><02>] /Info 2147483647 65535 R /Size 2147483647 "),
        xref_stream_pdf(simple_pages(2), "/Info 99999999999 0 R /ID [", {3}),
        "%PDF-1.4\n1 99999 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 70000 R] >> "
        "endobj\n3 70000 obj << /Type /Page /Contents 4 0 R >> endobj\ntrailer << /Root 1 0 R >>\nstartxref\n0\n",
    };
    for (const auto& in : inputs) {
        // Cut to 60 characters because one input is over 20000 long.
        SCOPED_TRACE(in.substr(0, 60));
        save_everything(in, nullptr);
    }
}

TEST(IncrementalRobustness, MutatedFixtures) {
    TempDir dir;
    std::map<int, std::string> objs = simple_pages(2);
    objs[8] = "<< /Title (t) >>";
    const std::vector<std::string> seeds = {
        classic_pdf(objs, "/Info 8 0 R /ID [<01><02>] "),
        xref_stream_pdf(objs, "/Info 8 0 R"),
        xref_stream_pdf(objs, "", {1, 2, 3, 5}),
        xref_stream_pdf(objs, "/Info 8 0 R", {7, 8}, true),
        append_classic_update(classic_pdf(objs), {{3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 6 0 R] >>"}}, 9),
    };
    // Random bytes rarely form PDF syntax, so one kind of edit inserts whole tokens, which
    // unbalance brackets, strings and streams.
    const char* tokens[] = {"<<", ">>", "[", "]", "(", ")", "\\", "/Contents", "/Length", "/Filter", " R", "0 R",
                            "obj", "endobj", "stream\n", "endstream", "xref\n", "trailer", "startxref\n", "/Info",
                            "/ID", "/Root 1 9 R", "2147483647", "-1", "\r", "%"};
    std::mt19937_64 rng(20261214);
    int runs = 0;
    for (const auto& seed : seeds) {
        for (int i = 0; i < 150; ++i) {
            std::string s = seed;
            int edits = 1 + static_cast<int>(rng() % 6);
            for (int e = 0; e < edits; ++e) {
                // An earlier edit may have emptied the text, and a remainder by zero is undefined.
                // Position 0 stays valid for the erase, insert and resize below.
                size_t pos = s.empty() ? 0 : rng() % s.size();
                switch (rng() % 4) {
                    case 0:
                        if (!s.empty()) s[pos] = static_cast<char>(rng());
                        break;
                    case 1:
                        // A count that runs past the end erases only up to the end.
                        s.erase(pos, 1 + rng() % 40);
                        break;
                    case 2:
                        s.insert(pos, tokens[rng() % (sizeof(tokens) / sizeof(tokens[0]))]);
                        break;
                    default:
                        s.resize(pos);
                        break;
                }
            }
            SCOPED_TRACE(runs);
            // Runs 0, 25, 50 and so on up to 725 also write a file, 30 in all, which limits the
            // disk work.
            save_everything(s, runs % 25 == 0 ? &dir : nullptr);
            ++runs;
        }
    }
    // Five seeds times 150 rounds; a change to either number must be made here too.
    EXPECT_EQ(runs, 750);
}

TEST(IncrementalRobustness, DictionaryEditsOnArbitraryText) {
    std::mt19937_64 rng(7);
    const char alphabet[] = "<>[]()/\\ \n0123R ContentsLengthFilter%";
    for (int i = 0; i < 3000; ++i) {
        std::string t;
        size_t len = rng() % 60;
        // The subtraction leaves out the array's terminating NUL.
        for (size_t k = 0; k < len; ++k) t += alphabet[rng() % (sizeof(alphabet) - 1)];
        if (rng() % 2) t = "<<" + t;
        if (rng() % 2) t += ">>";
        replace_contents_ref(t, "5 0 R");
        insert_contents_ref(t, "5 0 R");
        std::string r = restate_stream_dict(t, 3);
        // Wherever ">>" occurs, even inside a string, the restated dictionary must carry the new
        // length. For text without it only the absence of a crash is tested.
        if (t.find(">>") != std::string::npos) {
            EXPECT_NE(r.find("/Length 3 "), std::string::npos) << t;
        }
    }
}
