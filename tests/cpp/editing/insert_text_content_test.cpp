/*
 * Checks the text insertion code in two layers. The first tests call the font embedding functions
 * on small literal inputs and compare the PDF text they return: names, character maps, compressed
 * data, font objects and resource dictionaries. The later tests share a fixture that fills the
 * process-wide font cache from two fonts, then match operators in the generated page content.
 * Tests that need system fonts skip themselves when the files are absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <filesystem>
#include <sstream>
#include <mutex>

#include <zlib.h>

#include "editing/insert_text/font_cache.h"
#include "editing/insert_text/font_embed.h"
#include "editing/insert_text/insert.h"
#include "editing/insert_text/page_content.h"
#include "editing/insert_text/font_choice.h"
#include "editing/insert_text/shaping_mutex.h"
#include "editing/insert_text/text_layout.h"
#include "tests/cpp/editing/insert_test_support.h"

using namespace insert_test;
using Corvane::CorInsertTextTask;

namespace {

// These fonts need not be installed, so each test or fixture that opens one checks that the path
// exists first. The two DejaVu files are the TrueType case and Nimbus is the CFF case.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// The output buffer is fixed at 1 MiB. Larger or damaged data makes uncompress fail and gives an
// empty vector, so compare the result only with non-empty data.
std::vector<uint8_t> inflate_all(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(1 << 20);
    uLongf len = out.size();
    if (uncompress(out.data(), &len, in.data(), in.size()) != Z_OK) return {};
    out.resize(len);
    return out;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

size_t count_of(const std::string& s, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// The /W array of a CIDFont object as glyph id -> width (only the "c [w1 w2 ...]" form).
std::map<long, long> parse_w(const std::string& cid) {
    std::map<long, long> out;
    // The four characters skipped below include the outer bracket. That is why a closing bracket
    // met outside an inner list ends the array.
    size_t at = cid.find("/W [");
    if (at == std::string::npos) return out;
    std::string text = cid.substr(at + 4);
    for (char& ch : text)
        if (ch == '[' || ch == ']' || ch == '\n') ch = ch == '\n' ? ' ' : ch;
    std::istringstream in(text);
    std::string tok;
    // `start` is the last number read outside an inner list and `next` is the glyph id the next
    // width belongs to. For "36 [684 686] 40 [600]" the result is 36 -> 684, 37 -> 686, 40 -> 600.
    long start = -1, next = 0;
    bool inside = false;
    while (in >> tok) {
        // Brackets may stick to numbers, as in "[684" or "686]", so each token is consumed from
        // the front, one bracket or number at a time.
        while (!tok.empty()) {
            if (tok[0] == '[') {
                inside = true;
                next = start;
                tok.erase(0, 1);
                continue;
            }
            if (tok[0] == ']') {
                if (!inside) return out;  // the end of /W
                inside = false;
                tok.erase(0, 1);
                continue;
            }
            size_t used = 0;
            // stol stops at the first character that is not a digit and reports how many it used:
            // "686]" yields 686 and leaves "]" for the next round. A token that is no number at
            // all throws and fails the test.
            long v = std::stol(tok, &used);
            tok.erase(0, used);
            if (inside) {
                out[next++] = v;
            } else {
                // A number outside a list only replaces `start`, so the "first last width" form
                // adds no entries to the map.
                start = v;
            }
        }
    }
    return out;
}

// The same dictionary text fills both string members, so code reading either one sees it.
CorExtract::CorPdfObject obj(int num, const std::string& dict) { return CorExtract::CorPdfObject{num, 0, dict, dict, {}, false}; }

}  // namespace

// Covers the small text helpers. Sanitizing swaps each refused byte for one dash and keeps the
// length, even for bytes outside ASCII. Hex codes are padded to at least four digits: 65 becomes
// 0041, while 0x1F600 keeps its five.
TEST(FontEmbed, NamesTagsAndHexCodes) {
    // Tags come from the embedded bytes: equal subsets share one, different subsets (or a salt
    // that moves a taken tag) get another; always six capitals.
    const std::vector<uint8_t> a = {1, 2, 3}, b = {1, 2, 4};
    const std::string tag = Corvane::make_subset_tag(a);
    EXPECT_EQ(tag.size(), 6u);
    EXPECT_TRUE(std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << tag;
    EXPECT_EQ(Corvane::make_subset_tag(a), tag);
    EXPECT_NE(Corvane::make_subset_tag(b), tag);
    EXPECT_NE(Corvane::make_subset_tag(a, 1), tag);
    EXPECT_EQ(Corvane::sanitize_font_name("My Font(1)"), "My-Font-1-");
    EXPECT_EQ(Corvane::sanitize_font_name("A/B<C>[D]\x7f\xc3"), "A-B-C--D---");
    EXPECT_EQ(Corvane::create_hex_string_single(65), "<0041>");
    EXPECT_EQ(Corvane::create_hex_string({}), "<>");
    EXPECT_EQ(Corvane::create_hex_string({0x41, 0x1F600}), "<00411F600>");
}

TEST(FontEmbed, ToUnicodeEntriesAndBlocks) {
    // Glyph 5 needs a UTF-16 surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give
    // D83D and lower ten DE00. Glyph 6 has no text and gets no entry, so the block announces 2
    // entries, not 3.
    std::map<uint32_t, std::vector<uint32_t>> map = {{5, {0x1F600}}, {6, {}}, {7, {0x66, 0x66}}};
    std::string cmap = Corvane::build_tounicode_cmap(map);
    EXPECT_NE(cmap.find("2 beginbfchar\n<0005> <D83DDE00>\n<0007> <00660066>\nendbfchar\n"), std::string::npos) << cmap;
    std::map<uint32_t, std::vector<uint32_t>> many;
    // A bfchar block may hold at most 100 entries, so 250 glyphs must split into 100, 100 and 50.
    for (uint32_t g = 1; g <= 250; ++g) many[g] = {0x41};
    cmap = Corvane::build_tounicode_cmap(many);
    EXPECT_EQ(count_of(cmap, "100 beginbfchar"), 2u);
    EXPECT_EQ(count_of(cmap, "50 beginbfchar"), 1u);
    // A glyph standing for a huge cluster is cut, never overflowing a fixed buffer.
    std::map<uint32_t, std::vector<uint32_t>> huge = {{1, std::vector<uint32_t>(1000, 0x41)}};
    cmap = Corvane::build_tounicode_cmap(huge);
    size_t at = cmap.find("<0001>");
    // Uncut, the 1000 code units would take 4000 hex digits. The whole line, glyph code included,
    // has to stop at 511 characters.
    EXPECT_EQ(cmap.find('\n', at) - at, 511u);
}

TEST(FontEmbed, DeflateRoundTrip) {
    // Empty input gives no bytes at all, not even a zlib header, so it cannot go through the round
    // trip below.
    EXPECT_TRUE(Corvane::deflate_bytes({}).empty());
    std::vector<uint8_t> data(10000, 'x');
    EXPECT_EQ(inflate_all(Corvane::deflate_bytes(data)), data);
}

TEST(FontEmbed, TrueTypeWholeAndCffObjects) {
    if (!std::filesystem::exists(kDejaVu) || !std::filesystem::exists(kNimbus)) GTEST_SKIP();
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (const char* path : {kDejaVu, kNimbus}) {
        // FreeType reads from this buffer without copying it, so `bytes` has to outlive the face,
        // which is released at the end of each pass.
        std::vector<uint8_t> bytes = file_bytes(path);
        FT_Face face;
        ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
        // Comparing pointers is enough here, because the loop runs over these same two constants.
        const bool otto = path == kNimbus;
        // Numbering starts at 40 and runs without gaps: 40 font file, 41 descriptor, 42 CIDFont,
        // 43 ToUnicode map, 44 the Type0 font that ties them together.
        auto fo = Corvane::build_font_objects(bytes, 40, face, "AHOVCJ+Name", {{36, {0x41}}});
        EXPECT_EQ(fo.resource_name, "/AHOVCJ+Name");
        ASSERT_EQ(fo.objects.size(), 5u);
        EXPECT_EQ(fo.objects.begin()->first, 40);
        const std::string& file = fo.objects[40];
        const std::string& desc = fo.objects[41];
        const std::string& cid = fo.objects[42];
        // /Length1 equals the size of the input file, which shows that the TrueType font is
        // embedded whole. The CFF font is marked by its /Subtype instead.
        EXPECT_EQ(file.find("/Length1 " + std::to_string(bytes.size())) != std::string::npos, !otto);
        EXPECT_EQ(file.find("/Subtype /OpenType") != std::string::npos, otto);
        EXPECT_NE(desc.find(otto ? "/FontFile3 40 0 R" : "/FontFile2 40 0 R"), std::string::npos);
        EXPECT_NE(cid.find(otto ? "/CIDFontType0" : "/CIDFontType2"), std::string::npos);
        // Only a CIDFontType2 font takes a /CIDToGIDMap, so the entry must be absent for the CFF
        // font.
        EXPECT_EQ(cid.find("/CIDToGIDMap /Identity") != std::string::npos, !otto);
        EXPECT_NE(fo.objects[44].find("/BaseFont /AHOVCJ+Name-Identity-H /Encoding /Identity-H /DescendantFonts [42 0 R] "
                                      "/ToUnicode 43 0 R"),
                  std::string::npos);
        // The face's own advance scaled to 1000 units per em; glyphs without advance are left
        // out unless the text draws them.
        std::map<long, long> widths = parse_w(cid);
        FT_Load_Glyph(face, 36, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        // NO_SCALE leaves the advance in font units. For example, 1401 units in an em of 2048 give
        // 1401 * 1000 / 2048 = 684.08, written as 684.
        long w36 = std::lround(static_cast<float>(face->glyph->metrics.horiAdvance) * (1000.0f / face->units_per_EM));
        ASSERT_TRUE(widths.count(36));
        EXPECT_EQ(widths[36], w36);
        for (const auto& [gid, width] : widths) EXPECT_LT(gid, face->num_glyphs);
        long zero_gid = -1;
        // Finds the first glyph after glyph 0 with no advance. If the font has none, `zero_gid`
        // stays -1 and the check below is skipped.
        for (long g = 1; g < face->num_glyphs && zero_gid < 0; ++g) {
            FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
            if (face->glyph->metrics.horiAdvance == 0) zero_gid = g;
        }
        if (zero_gid > 0) {
            EXPECT_FALSE(widths.count(zero_gid)) << zero_gid;
            // Now the glyph counts as drawn, so its width of 0 must be written out. A viewer that
            // finds no entry uses the default width and would move the text after it.
            auto drawn = Corvane::build_font_objects(bytes, 40, face, "T+N", {{static_cast<uint32_t>(zero_gid), {0x301}}});
            std::map<long, long> drawn_widths = parse_w(drawn.objects[42]);
            ASSERT_TRUE(drawn_widths.count(zero_gid));
            EXPECT_EQ(drawn_widths[zero_gid], 0);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
}

// The function returns the page dictionary and hands any other changed dictionary to the store
// callback. Each case therefore checks both the returned text and exactly which objects were
// stored.
TEST(FontResources, WhereTheEntriesGo) {
    // The trailing space keeps the entry apart from the ">>" it is inserted before.
    const std::string E = "/T+F 20 0 R ";
    struct Case {
        const char* name;
        std::map<int, std::string> objects;  // 3 is the page
        std::string expect_page;            // substring of the returned page dict
        std::map<int, std::string> expect_stored;  // number -> substring
    };
    // Inherited resources are extended in the parent, because a /Resources entry on the page would
    // hide all the inherited ones. In the cycle case the walk up the parents has to end, and the
    // page then gets its own dictionary.
    std::vector<Case> cases = {
        {"inline font dict", {{3, "<< /Type /Page /Resources << /Font << /F1 7 0 R >> >> >>"}},
         "/Font << /F1 7 0 R /T+F 20 0 R >>", {}},
        {"inline resources without font", {{3, "<< /Type /Page /Resources << /ProcSet [/PDF] >> >>"}},
         "/ProcSet [/PDF]  /Font << /T+F 20 0 R >> >>", {}},
        {"indirect resources, inline font",
         {{3, "<< /Type /Page /Resources 9 0 R >>"}, {9, "<< /Font << /F1 7 0 R >> >>"}},
         "/Resources 9 0 R >>", {{9, "<< /F1 7 0 R /T+F 20 0 R >>"}}},
        {"indirect resources, indirect font",
         {{3, "<< /Type /Page /Resources 9 0 R >>"}, {9, "<< /Font 10 0 R >>"}, {10, "<< /F1 7 0 R >>"}},
         "/Resources 9 0 R >>", {{10, "<< /F1 7 0 R /T+F 20 0 R >>"}}},
        {"inherited from parent", {{3, "<< /Type /Page /Parent 2 0 R >>"}, {2, "<< /Type /Pages /Resources << /Font << >> >> >>"}},
         "<< /Type /Page /Parent 2 0 R >>", {{2, "/Font << /T+F 20 0 R >>"}}},
        {"nowhere, parent cycle", {{3, "<< /Type /Page /Parent 2 0 R >>"}, {2, "<< /Type /Pages /Parent 3 0 R >>"}},
         "<< /Type /Page /Parent 2 0 R  /Resources << /Font << /T+F 20 0 R >> >> >>", {}},
        {"string with >> inside", {{3, "<< /Type /Page /Resources << /Font << /F1 7 0 R >> /X (a>>b) >> >>"}},
         "/F1 7 0 R /T+F 20 0 R >>", {}},
        // The reader takes the page's own dictionary for its resources: the font goes into the
        // dictionary returned, which the page is written with (a store of object 3 would be
        // written over by it).
        {"the page as its own resources", {{3, "<< /Type /Page /Resources 3 0 R >>"}},
         "/Resources 3 0 R  /Font << /T+F 20 0 R >> >>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> stored;
        // An unknown object number yields a default object, so a lookup that leads nowhere does
        // not throw.
        auto read = [&](int n) {
            auto it = c.objects.find(n);
            return it == c.objects.end() ? CorExtract::CorPdfObject{} : obj(n, it->second);
        };
        std::string page = Corvane::add_font_resources(
            obj(3, c.objects.at(3)), E, read,
            [&](const CorExtract::CorPdfObject& o, const std::string& dict) { stored[o.num] = dict; });
        EXPECT_NE(page.find(c.expect_page), std::string::npos) << page;
        // The count is compared before the loop because `stored[n]` adds a missing key. An
        // unexpected store fails here, a missing one also fails the search below.
        EXPECT_EQ(stored.size(), c.expect_stored.size());
        for (const auto& [n, text] : c.expect_stored) EXPECT_NE(stored[n].find(text), std::string::npos) << stored[n];
    }
}

// Gives each test a font cache holding only DejaVu Sans regular and bold, and the matrix of an
// unrotated 612 x 792 page. The cache is global, so the fixture holds `insert_mutex` from SetUp
// until it is destroyed, and TearDown resets the per-call state while the lock is still held.
class TextStream : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu) || !std::filesystem::exists(kDejaVuBold)) GTEST_SKIP();
        namespace fs = std::filesystem;
        fs::path dir = fs::path(temp_dir()) / "fonts_stream";
        // Tests in one process share this directory, and create_symlink throws if the link is
        // already there.
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_symlink(kDejaVu, dir / "DejaVuSans.ttf");
        fs::create_symlink(kDejaVuBold, dir / "DejaVuSans-Bold.ttf");
        // Taken before the cache is touched. The mutex is not recursive, so a test body must not
        // lock it again.
        lock_ = std::unique_lock<std::mutex>(Corvane::insert_mutex);
        ASSERT_TRUE(Corvane::prepare_font_cache(dir.string()));
        ASSERT_EQ(Corvane::font_slot_grid[0][0].size(), 1u);
        regular_ = &Corvane::font_slot_grid[0][0][0];
        bold_ = &Corvane::font_slot_grid[1][0][0];
        // No font is embedded in these tests, so the names that the stream writes before Tf are
        // set by hand.
        regular_->resource_name = "/R+DejaVuSans";
        bold_->resource_name = "/B+DejaVuSans-Bold";
        CorExtract::PageGeometry g;
        g.media = g.crop = {0, 0, 612, 792};
        m_ = Corvane::compute_page_matrix(g);
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp. `regular_` is still null if that
        // happened before the slots were picked, and then there is nothing to reset.
        if (regular_) Corvane::reset_font_call_state();
    }
    // Builds the stream for one task. With `fit` false, text that is too wide gets a smaller font
    // size; with true it keeps its size and is scaled through the matrix.
    std::string stream(const CorInsertTextTask& t, Corvane::FontSlot* slot, bool fit = false) {
        return Corvane::build_text_stream({t}, {slot}, m_, fit);
    }
    // Coordinates are in page space with y growing downwards. Fields not set here keep their
    // defaults, and the tests that expect "12.000 Tf" rely on the default size.
    static CorInsertTextTask task(const std::string& text, float x0, float y0, float x1, float y1) {
        CorInsertTextTask t;
        t.text = text;
        t.x0 = x0, t.y0 = y0, t.x1 = x1, t.y1 = y1;
        return t;
    }
    std::unique_lock<std::mutex> lock_;
    Corvane::FontSlot* regular_ = nullptr;
    Corvane::FontSlot* bold_ = nullptr;
    Corvane::PageMatrix m_{};
};

TEST_F(TextStream, BaselineColourAndFont) {
    CorInsertTextTask t = task("Ab", 72, 72, 300, 100);
    t.r = 255, t.g = 128, t.b = 0;
    std::string s = stream(t, regular_);
    const float asc = static_cast<float>(regular_->face->ascender) / regular_->face->units_per_EM;
    // The baseline lies 8 points plus the ascent below the top of the box, but never below its
    // bottom. With an ascent of 0.93 em it is 72 + 8 + 11.16 = 91.16, which the flipped y axis
    // turns into 792 - 91.16 = 700.84.
    const float y = std::min(100.0f, 72.0f + 8.0f + asc * 12.0f);
    char expect[64];
    std::snprintf(expect, sizeof expect, "1.0000 0.0000 0.0000 1.0000 72.000 %.3f Tm\n<", 792.0f - y);
    // rfind with position 0 tests for a prefix. The text state is reset first because it persists
    // between text objects, so earlier page content could otherwise change spacing, scaling or
    // rise.
    EXPECT_EQ(s.rfind("q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\nBT\n1.000 0.502 0.000 rg\n/R+DejaVuSans 12.000 Tf\n", 0), 0u) << s;
    EXPECT_NE(s.find(expect), std::string::npos) << s;
    EXPECT_EQ(count_of(s, " Tf\n"), 1u);
    EXPECT_EQ(s.substr(s.size() - 5), "ET\nQ\n");
    // Components outside 0..255 are clamped, never written as operands outside 0..1.
    t.r = 300, t.g = -5, t.b = 128;
    EXPECT_NE(stream(t, regular_).find("BT\n1.000 0.000 0.502 rg\n"), std::string::npos);
}

TEST_F(TextStream, GlyphsStandUprightOnRotatedPages) {
    // Page space x and up directions, mapped into user space, for each /Rotate.
    struct Case {
        int rotate;
        const char* tm;
    };
    // The first pair is the x direction, the second the up direction plus 0.2125 times x for the
    // slant. At 90 degrees x is (0, 1) and up is (-1, 0), which gives (-1, 0.2125).
    const Case cases[] = {{0, "1.0000 0.0000 0.2125 1.0000 "},
                          {90, "0.0000 1.0000 -1.0000 0.2125 "},
                          {180, "-1.0000 0.0000 -0.2125 -1.0000 "},
                          {270, "0.0000 -1.0000 1.0000 -0.2125 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotate);
        CorExtract::PageGeometry g;
        g.media = g.crop = {0, 0, 612, 792};
        g.rotate = c.rotate;
        CorInsertTextTask t = task("Ab", 72, 72, 300, 100);
        t.italic = true;
        std::string s = Corvane::build_text_stream({t}, {regular_}, Corvane::compute_page_matrix(g), false);
        // The newline ties the match to the start of a line, so a stray minus sign before the
        // first number cannot go unnoticed.
        EXPECT_NE(s.find("\n" + std::string(c.tm)), std::string::npos) << s;
    }
}

TEST_F(TextStream, SyntheticStylesOnlyWhenTheFontLacksThem) {
    CorInsertTextTask t = task("Ab", 72, 72, 300, 100);
    t.bold = true;
    t.italic = true;
    std::string s = stream(t, regular_);
    EXPECT_NE(s.find("rg\n2 Tr\n0.000 0.000 0.000 RG\n0.3600 w\n"), std::string::npos) << s;
    EXPECT_NE(s.find(" 0.0000 0.2125 1.0000 "), std::string::npos);
    EXPECT_NE(s.find("0 Tr\nET\n"), std::string::npos);
    s = stream(t, bold_);
    EXPECT_EQ(s.find("2 Tr"), std::string::npos);
}

TEST_F(TextStream, FittingShrinksOrScales) {
    // The box is only 50 points wide, so the line cannot fit at size 12 and one of the two methods
    // has to act.
    CorInsertTextTask t = task("A line much wider than its box", 72, 72, 122, 100);
    std::string shrink = stream(t, regular_);
    std::string scale = stream(t, regular_, true);
    EXPECT_EQ(shrink.find(" 12.000 Tf"), std::string::npos);
    EXPECT_NE(shrink.find("\n1.0000 0.0000 0.0000 1.0000 "), std::string::npos);
    EXPECT_NE(scale.find(" 12.000 Tf"), std::string::npos);
    EXPECT_EQ(scale.find("\n1.0000 0.0000 "), std::string::npos);
    EXPECT_NE(scale.find("\n0."), std::string::npos);
}

TEST_F(TextStream, MultilineRightToLeftAndSkippedTasks) {
    CorInsertTextTask t = task("a\n\nb", 72, 72, 300, 200);
    t.multiline = true;
    t.size = 10;
    std::string s = stream(t, regular_);
    EXPECT_EQ(count_of(s, " Tj\n"), 2u);
    // Baselines 24 points apart: an empty line still advances.
    size_t first = s.find(" Tm\n");
    size_t second = s.find(" Tm\n", first + 1);
    // `end` is the position of " Tm", so the number between the blank before it and `end` is the
    // last matrix operand, the y position.
    auto y_of = [&](size_t end) { return std::stof(s.substr(s.rfind(' ', end - 1) + 1, end - s.rfind(' ', end - 1) - 1)); };
    // Two line steps of 12 points, 1.2 times the size of 10. The difference is positive because y
    // grows upwards in user space.
    EXPECT_NEAR(y_of(first) - y_of(second), 24.0f, 0.01f);

    CorInsertTextTask heb = task("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 72, 72, 300, 100);
    s = stream(heb, regular_);
    // The line ends at the right edge of the box.
    EXPECT_EQ(s.find("72.000 "), std::string::npos) << s;
    // Alignment follows the paragraph's first strong character, not any right-to-left one.
    s = stream(task("Say " + std::string("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D") + " here", 72, 72, 300, 100), regular_);
    // A blank on both sides makes this match a whole operand, here the x position of a line
    // starting at the left edge.
    EXPECT_NE(s.find(" 72.000 "), std::string::npos) << s;
    s = stream(task("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc", 72, 72, 300, 100), regular_);
    EXPECT_EQ(s.find(" 72.000 "), std::string::npos) << s;
    // Each paragraph has its own direction: the Latin one starts at the left edge, the Hebrew
    // one ends at the right edge.
    CorInsertTextTask two = task("ab\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 72, 72, 300, 200);
    two.multiline = true;
    s = stream(two, regular_);
    EXPECT_EQ(count_of(s, " 72.000 "), 1u) << s;  // "a" only; no Hebrew glyph at x 72

    // What a skipped task leaves behind: q and Q stay balanced and no text object is opened. The
    // cases are a box without width, no font slot, empty text and an infinite edge, which PDF
    // cannot write as a number.
    const std::string empty = "q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\nQ\n";
    EXPECT_EQ(stream(task("x", 10, 10, 10, 20), regular_), empty);
    EXPECT_EQ(stream(task("x", 10, 10, 20, 20), nullptr), empty);
    EXPECT_EQ(stream(task("", 10, 10, 20, 20), regular_), empty);
    CorInsertTextTask inf = task("x", 10, 10, std::numeric_limits<float>::infinity(), 20);
    EXPECT_EQ(stream(inf, regular_), empty);
}

TEST_F(TextStream, MarkOffsetsPointUp) {
    // A dot below q is placed by the font's mark positioning: its offset moves it down.
    const std::string text = "q\xCC\xA3";
    std::vector<Corvane::ShapedLine> lines;
    {
        // The layout is called directly here, so the test takes the shaping lock itself. The
        // enclosing block releases it before stream() runs.
        std::lock_guard<std::mutex> lock(Corvane::shaping_mutex);
        CorInsertTextTask t = task(text, 72, 72, 300, 100);
        // The huge width keeps the text on one line, so both glyphs land in `lines[0]`.
        lines = Corvane::layout_text(text, Corvane::resolve_task_font(t), 12.0f, 1e9f);
    }
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].glyphs.size(), 2u);
    const float dy = lines[0].glyphs[1].y_offset - lines[0].glyphs[0].y_offset;
    // With equal offsets the comparison at the end would hold whatever the sign, and the test
    // would prove nothing.
    ASSERT_NE(dy, 0.0f);
    std::string s = stream(task(text, 72, 72, 300, 100), regular_);
    std::vector<float> ys;
    for (size_t at = s.find(" Tm\n"); at != std::string::npos; at = s.find(" Tm\n", at + 1)) {
        const size_t start = s.rfind(' ', at - 1) + 1;
        ys.push_back(std::stof(s.substr(start, at - start)));
    }
    // Each glyph has its own Tm, so the two heights can be compared one to one with the shaped
    // offsets.
    ASSERT_EQ(ys.size(), 2u);
    // User space points up, like HarfBuzz offsets.
    EXPECT_NEAR(ys[1] - ys[0], dy, 0.01f) << s;
}
