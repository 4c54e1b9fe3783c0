// Widths of composite fonts: those the reader places by come from the dictionary alone; how far
// the glyphs reach as drawn is measured when a code is first asked for, with the same widths as
// measuring every CID of the font up front, whatever the order of the questions and the thread
// that asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "document/dict_text.h"
#include "fonts/font_dict_lookup.h"
#include "fonts/font_widths.h"
#include "fonts/freetype_tls.h"
#include "font_maps_fixture.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

// The widths of every code, measured up front with FreeType directly: each code with text and
// each CID up to the end of a CIDToGIDMap stream (at most 65535) gets the advance of glyph
// CIDToGIDMap(cid), else (no glyph in the font) of the glyph of its text's first character, else
// of .notdef where it has an outline, in em; a glyph that does not load gives no width.
struct EagerWidths {
    FT_Face face = nullptr;  // its Unicode charmap selected
    const std::vector<uint16_t>* gids = nullptr;  // null: identity
    FontUnicodeMap unicode;
    bool substitute = false;  // a substitute file: the wider of the glyph by CID and by text

    FontWidthMap all() const {
        FontWidthMap out;
        const int last = gids && gids->size() <= 65536 ? static_cast<int>(gids->size()) - 1 : 65535;
        auto advance = [&](FT_UInt g, float& w) {
            if (g == 0 || g >= static_cast<FT_UInt>(face->num_glyphs)) return false;
            if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
            w = static_cast<float>(face->glyph->metrics.horiAdvance) / static_cast<float>(face->units_per_EM);
            return true;
        };
        float notdef = 0;  // the advance of .notdef where it draws an outline
        if (FT_Load_Glyph(face, 0, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            face->glyph->outline.n_contours > 0)
            notdef = static_cast<float>(face->glyph->metrics.horiAdvance) / static_cast<float>(face->units_per_EM);
        auto measure = [&](int code) {
            if (out.count(code)) return;
            FT_UInt g = 0;
            if (!gids && code < face->num_glyphs) g = static_cast<FT_UInt>(code);
            if (gids && static_cast<size_t>(code) < gids->size()) g = (*gids)[static_cast<size_t>(code)];
            auto text = unicode.find(code);
            const FT_UInt by_text = text != unicode.end() && !text->second.empty()
                                        ? FT_Get_Char_Index(face, static_cast<FT_ULong>(text->second.front()))
                                        : 0;
            float w = 0, t = 0;
            const bool has = g != 0 && advance(g, w);
            if (substitute) {
                if (advance(by_text, t)) out[code] = has ? std::max(w, t) : t;
                else if (has) out[code] = w;
                return;
            }
            // An embedded program draws .notdef for a CID it has no glyph for.
            if (g == 0 || g >= static_cast<FT_UInt>(face->num_glyphs)) {
                if (advance(by_text, t)) out[code] = t;
                else if (notdef > 0) out[code] = notdef;
                return;
            }
            if (has) out[code] = w;
        };
        for (const auto& [code, text] : unicode)
            if (code >= 0 && !text.empty()) measure(code);
        for (int code = 0; code <= last; ++code) measure(code);
        return out;
    }
};

// How far the glyph of `code` reaches as drawn.
bool drawn_width(const FontWidths& widths, int code, float& width) {
    DrawnGlyph glyph;
    if (!widths.find_drawn(code, glyph)) return false;
    width = glyph.advance;
    return true;
}

// Asks every code of `codes` in a shuffled order and checks each answer against `want`.
void expect_lookups(const FontWidths& widths, const FontWidthMap& want, std::vector<int> codes, unsigned seed,
                    const std::string& what) {
    std::shuffle(codes.begin(), codes.end(), std::mt19937(seed));
    size_t wrong = 0;
    for (int code : codes) {
        float got = -1.0f;
        const bool found = drawn_width(widths, code, got);
        auto it = code >= 0 ? want.find(code) : want.end();
        const bool ok = it == want.end() ? !found : (found && got == it->second);
        if (!ok && ++wrong <= 5) ADD_FAILURE() << what << ": code " << code << " got " << (found ? got : -1.0f);
    }
    EXPECT_EQ(wrong, 0u) << what;
}

std::vector<int> every_code() {
    std::vector<int> codes;
    for (int c = -3; c <= 65540; ++c) codes.push_back(c);
    codes.push_back(1 << 20);
    return codes;
}

std::string two_byte_tounicode(const std::string& bfchars) {
    return stream_body("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                       "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                       "4 beginbfchar\n" + bfchars + "\nendbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end");
}

// font_maps_abc.ttf (.notdef, A 500, B 600, C 700, char44 800 at U+0044) as a CIDFontType2 with a
// CIDToGIDMap stream of seven CIDs: CID 3 names a glyph past the font, CID 4 none (its text D
// finds one), CID 5 has a /W width (its glyph is drawn all the same); code 0x100, past the map,
// has text.
const std::vector<uint16_t> kTrueTypeGids = {0, 3, 1, 9, 0, 2, 4};
const char* kTrueTypeUnicode = "<0003> <0043>\n<0004> <0044>\n<0100> <0042>\n<0101> <0020>";

// The same map padded past 65,536 CIDs, all of them naming glyph A: CIDs are 16-bit, so the entries
// past CID 65535 stay unused.
std::vector<uint16_t> long_gids() {
    std::vector<uint16_t> gids = kTrueTypeGids;
    gids.resize(65600, 1);
    return gids;
}

const char* const kTrueTypeWidths = "/DW 900 /W [5 [123]]";

std::shared_ptr<CorPdfDocument> truetype_cid_doc(const std::vector<uint16_t>& gids = kTrueTypeGids,
                                                 const std::string& widths = kTrueTypeWidths,
                                                 const std::string& encoding = "/Identity-H") {
    std::string gid_bytes;
    for (uint16_t g : gids) gid_bytes += {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
    return font_doc("<< /Type /Font /Subtype /Type0 /BaseFont /ABC /Encoding " + encoding +
                        " /DescendantFonts [11 0 R] /ToUnicode 14 0 R >>",
                    {{11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABC /FontDescriptor 12 0 R " + widths +
                              " /CIDToGIDMap 15 0 R >>"},
                     {12, "<< /Type /FontDescriptor /FontName /ABC /Flags 4 /FontFile2 13 0 R /MissingWidth 250 >>"},
                     {13, stream_body(read_fixture("font_maps_abc.ttf"))},
                     {14, two_byte_tounicode(kTrueTypeUnicode)},
                     {15, stream_body(gid_bytes)},
                     {20, "500"}});
}

// A CIDFontType0 without a program: a substitute face, glyphs by CID.
std::shared_ptr<CorPdfDocument> substitute_cid_doc(const std::string& widths = "") {
    return font_doc("<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H "
                    "/DescendantFonts [11 0 R] /ToUnicode 12 0 R >>",
                    {{11, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Helvetica " + widths + " >>"},
                     {12, two_byte_tounicode("<0000> <0041>\n<0003> <00E9>\n<F000> <0042>\n<FFFF> <4E00>")}});
}

FontUnicodeMap unicode_of(CorPdfDocument& doc) { return *doc.get_page_font_unicode_map(0)["F1"]; }

std::shared_ptr<const FontWidths> widths_of(CorPdfDocument& doc) { return doc.get_page_font_width_map(0)["F1"]; }

struct OpenFace {
    FT_Face face = nullptr;
    std::vector<uint8_t> program;
    ~OpenFace() {
        if (face) FT_Done_Face(face);
    }
};

TEST(CidDrawnWidths, EmbeddedTrueTypeWithGlyphMapMatchesMeasuringEveryCid) {
    OpenFace f;
    const std::string ttf = read_fixture("font_maps_abc.ttf");
    f.program.assign(ttf.begin(), ttf.end());
    ASSERT_EQ(FT_New_Memory_Face(get_thread_freetype_library(), f.program.data(), static_cast<FT_Long>(f.program.size()), 0,
                                 &f.face),
              0);
    FT_Select_Charmap(f.face, FT_ENCODING_UNICODE);
    for (const std::vector<uint16_t>& gids : {kTrueTypeGids, long_gids()}) {
        auto doc = truetype_cid_doc(gids);
        EagerWidths eager{f.face, &gids, unicode_of(*doc)};
        const FontWidthMap want = eager.all();
        // The fixture reaches every branch: glyph map, glyph by text, a glyph past the font (by
        // its text), a glyph drawn whatever its /W width, a code past the map with text; the
        // other CIDs are drawn as .notdef (0.5).
        if (gids.size() == kTrueTypeGids.size())
            EXPECT_EQ(want, (FontWidthMap{{0, 0.5f}, {1, 0.7f}, {2, 0.5f}, {3, 0.7f}, {4, 0.8f}, {5, 0.6f}, {6, 0.8f},
                                          {0x100, 0.6f}, {0x101, 0.5f}}));
        else
            EXPECT_EQ(want.size(), 65536u);  // every CID

        expect_lookups(*widths_of(*doc), want, every_code(), 1, "asked one by one");
        expect_lookups(*widths_of(*truetype_cid_doc(gids)), want, every_code(), 7, "another document");
    }
}

TEST(CidDrawnWidths, SubstituteFaceWithoutWidthsMatchesMeasuringEveryCid) {
    if (!substitutes_installed()) GTEST_SKIP() << "resources/fonts/urw not installed";
    OpenFace f;
    f.face = open_font_face(get_thread_freetype_library(), {}, "Helvetica", nullptr);
    ASSERT_NE(f.face, nullptr);
    FT_Select_Charmap(f.face, FT_ENCODING_UNICODE);
    auto doc = substitute_cid_doc();
    EagerWidths eager{f.face, nullptr, unicode_of(*doc), true};
    const FontWidthMap want = eager.all();
    ASSERT_GT(want.size(), 100u);
    EXPECT_NEAR(want.at(0), 0.667f, 1e-6);  // CID 0 is .notdef: measured by its text, A
    EXPECT_EQ(want.count(0xF000), 1u);      // past the glyphs, by its text, B
    // The first document opens the file; later ones are answered from what the process kept of
    // it, opening the face only for what was not measured yet.
    expect_lookups(*widths_of(*doc), want, every_code(), 2, "first document");
    for (unsigned round = 0; round < 2; ++round) {
        auto again = substitute_cid_doc();
        std::vector<int> some = {0, 3, 36, 0xF000, 0xFFFF, 70000};
        expect_lookups(*widths_of(*again), want, some, 3 + round, "known glyphs");
        expect_lookups(*widths_of(*again), want, every_code(), 5 + round, "later document");
    }
}

// The program is read from the document when a width is first measured; widths kept past their
// document can no longer read it, and know only what the dictionary gives.
TEST(CidDrawnWidths, WidthsOutlivingTheirDocumentKeepWhatWasMeasured) {
    auto doc = truetype_cid_doc();
    std::shared_ptr<const FontWidths> widths = widths_of(*doc);
    float w = 0;
    ASSERT_TRUE(drawn_width(*widths, 1, w));
    EXPECT_FLOAT_EQ(w, 0.7f);  // measured while the document is open
    doc.reset();
    ASSERT_TRUE(drawn_width(*widths, 1, w));
    EXPECT_FLOAT_EQ(w, 0.7f);
    ASSERT_TRUE(drawn_width(*widths, 2, w));  // was never measured: the face is open, it still can be
    EXPECT_FLOAT_EQ(w, 0.5f);

    auto unread = truetype_cid_doc();
    widths = widths_of(*unread);
    unread.reset();
    for (int code : {1, 2, 0x100}) {
        EXPECT_FALSE(drawn_width(*widths, code, w)) << code;
        ASSERT_TRUE(widths->find(code, w)) << code;
        EXPECT_FLOAT_EQ(w, 0.9f) << code;  // the default
    }
    ASSERT_TRUE(widths->find(5, w));
    EXPECT_FLOAT_EQ(w, 0.123f);
}

// The composite fonts of two corpus files: embedded subset CFF and TrueType CID fonts, an
// embedded CFF CID font with /W, a font without a program that measures nothing.
struct CorpusFont {
    const char* file;
    int num;
    bool measures = true;
};
const CorpusFont kCorpusFonts[] = {
    {"pdfjs__issue19360.pdf", 1604}, {"pdfjs__issue19360.pdf", 1620}, {"pdfjs__issue19360.pdf", 1567},
    {"pdfjs__issue19360.pdf", 1554}, {"pdfjs__issue19360.pdf", 1616}, {"pdfjs__issue19360.pdf", 1566},
    {"pdfjs__issue19360.pdf", 1626}, {"pdfjs__issue6286.pdf", 3, false}, {"pdfjs__issue6286.pdf", 8},
};

// Every code asked in order, up to the last CID.
FontWidthMap drawn_in_order(const FontWidths& widths) {
    FontWidthMap out;
    for (int code = 0; code <= 65535; ++code)
        if (float w = 0; drawn_width(widths, code, w)) out.emplace(code, w);
    return out;
}

std::shared_ptr<const FontWidths> corpus_font_widths(CorPdfDocument& doc, int num) {
    for (int p = 0; p < doc.count_pages(); ++p) {
        auto maps = doc.get_page_font_width_map(p);
        for (const auto& [name, id] : doc.get_page_font_name_to_id(p))
            if (id == num) return maps[name];
    }
    return nullptr;
}

TEST(CidDrawnWidths, CorpusFontsMeasureAlikeInAnyOrder) {
    if (!std::filesystem::exists(corpus_dir() + "/pdfs/pdfjs__issue6286.pdf")) GTEST_SKIP() << "corpus not present";
    for (const CorpusFont& c : kCorpusFonts) {
        auto doc = CorPdfDocument::open(corpus_dir() + "/pdfs/" + c.file);
        ASSERT_TRUE(doc) << c.file;
        auto widths = corpus_font_widths(*doc, c.num);
        ASSERT_TRUE(widths) << c.file << " " << c.num;
        const FontWidthMap all = drawn_in_order(*widths);
        EXPECT_EQ(!all.empty(), c.measures) << c.file << " " << c.num;
        // Asked one by one, in another order, in a document of its own.
        auto fresh = CorPdfDocument::open(corpus_dir() + "/pdfs/" + c.file);
        expect_lookups(*corpus_font_widths(*fresh, c.num), all, every_code(), static_cast<unsigned>(c.num),
                       std::string(c.file) + " " + std::to_string(c.num));
    }
}

// Threads reading pages of one document share its fonts' widths: the first to ask a code
// measures it, under the font's lock, while the others ask for the same or other codes.
TEST(CidDrawnWidthsThreads, ConcurrentLookupsOfOneFontAgreeWithOneThread) {
    struct Case {
        std::function<std::shared_ptr<CorPdfDocument>()> open;
        std::function<std::shared_ptr<const FontWidths>(CorPdfDocument&)> font;
    };
    std::vector<Case> cases = {{[] { return truetype_cid_doc(); }, widths_of}};
    if (substitutes_installed()) cases.push_back({[] { return substitute_cid_doc(); }, widths_of});
    const std::string corpus_file = corpus_dir() + "/pdfs/pdfjs__issue6286.pdf";
    if (std::filesystem::exists(corpus_file))  // its embedded CFF CID font
        cases.push_back({[&] { return CorPdfDocument::open(corpus_file); },
                         [](CorPdfDocument& doc) { return corpus_font_widths(doc, 8); }});
    std::vector<int> codes;
    for (int c = 0; c < 3000; ++c) codes.push_back(c * 7 % 20011);
    for (size_t k = 0; k < cases.size(); ++k) {
        auto one = cases[k].open();
        const FontWidthMap want = drawn_in_order(*cases[k].font(*one));
        auto shared = cases[k].open();
        auto widths = cases[k].font(*shared);
        ASSERT_TRUE(widths) << k;
        std::vector<size_t> wrong(8, 0);
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < wrong.size(); ++t) {
            threads.emplace_back([&, t] {
                std::vector<int> mine = codes;
                std::shuffle(mine.begin(), mine.end(), std::mt19937(t));
                for (int code : mine) {
                    float got = -1.0f;
                    const bool found = drawn_width(*widths, code, got);
                    auto it = want.find(code);
                    if (it == want.end() ? found : (!found || got != it->second)) ++wrong[t];
                }
            });
        }
        for (auto& th : threads) th.join();
        for (unsigned t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0u) << "case " << k << " thread " << t;
    }
}

// What the reader places by: a CID has its /W entry, else the descendant's /DW (1000 without
// one, 0 or below kept, a reference followed), as the renderers draw it, whatever its glyph's
// advance in the program or in a substitute file.
TEST(CidWidths, CidsWithoutAnEntryTakeTheDefaultWhateverTheProgram) {
    struct Case {
        const char* what;
        std::shared_ptr<CorPdfDocument> doc;
        FontWidthMap listed;  // every width the font has
    } cases[] = {
        {"embedded, /DW 900", truetype_cid_doc(), {{kWidthKeyDefault, 0.9f}, {5, 0.123f}}},
        {"embedded, no /DW", truetype_cid_doc(kTrueTypeGids, "/W [5 [123]]"), {{kWidthKeyDefault, 1.0f}, {5, 0.123f}}},
        // No advance: the default stays, and /MissingWidth does not replace it.
        {"embedded, /DW 0", truetype_cid_doc(kTrueTypeGids, "/DW 0"), {{kWidthKeyDefault, 0.0f}}},
        {"embedded, /DW by reference", truetype_cid_doc(kTrueTypeGids, "/DW 20 0 R"), {{kWidthKeyDefault, 0.5f}}},
        {"substitute, no /W", substitute_cid_doc(), {{kWidthKeyDefault, 1.0f}}},
        {"substitute, /W range", substitute_cid_doc("/W [1 3 250]"),
         {{kWidthKeyDefault, 1.0f}, {1, 0.25f}, {2, 0.25f}, {3, 0.25f}}},
    };
    for (const Case& c : cases) {
        auto widths = widths_of(*c.doc);
        ASSERT_TRUE(widths) << c.what;
        EXPECT_FALSE(widths->measures()) << c.what;
        EXPECT_EQ(widths->all(), c.listed) << c.what;
        const float def = c.listed.at(kWidthKeyDefault);
        for (int code : {0, 1, 2, 3, 4, 5, 6, 0x100, 0xF000, 0xFFFF}) {
            float got = -1.0f;
            ASSERT_TRUE(widths->find(code, got)) << c.what << " " << code;
            const auto it = c.listed.find(code);
            EXPECT_FLOAT_EQ(got, it == c.listed.end() ? def : it->second) << c.what << " " << code;
        }
    }
}

// /DW2 [vy w1y] gives the vertical step of the CIDs /W2 leaves out, their origin half the default
// width to the left; /W2 entries keep theirs.
TEST(CidWidths, VerticalDefaultsFromDW2) {
    auto doc = truetype_cid_doc(kTrueTypeGids, "/DW 600 /DW2 [500 -500] /W2 [5 [-2000 300 800]]", "/Identity-V");
    auto w2 = doc->get_page_font_w2_map(0)["F1"];
    ASSERT_TRUE(w2);
    EXPECT_EQ(w2->at(kWidthKeyDefault), (CorW2Metrics{-0.5f, 0.3f, 0.5f}));
    EXPECT_EQ(w2->at(5), (CorW2Metrics{-2.0f, 0.3f, 0.8f}));
}

}  // namespace
