#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/literal_string.h"
#include "document/pdf_lexer.h"

using namespace CorExtract;

TEST(PdfLexer, StrtolAndNumbers) {
    struct Case {
        const char* text;
        long value;
        size_t consumed;
    } cases[] = {{"  +42x", 42, 5}, {"abc", 0, 0}, {"", 0, 0}, {"-17 ", -17, 3}, {"  ", 0, 0}, {"- 5", 0, 0}};
    for (const auto& c : cases) {
        char* end = nullptr;
        EXPECT_EQ(cv_strtol(c.text, &end, 10), c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }
    // Overflow wraps instead of being undefined: the low 32 bits stay those of the decimal value.
    const char* big = "99999999999999999999999";
    long v = cv_strtol(big, nullptr, 10);
    (void)v;
    EXPECT_EQ(static_cast<int>(cv_strtol("4294967297", nullptr, 10)), 1);

    struct NumCase {
        const char* text;
        double value;
        size_t consumed;
    } nums[] = {{"  -3.5e2", -350.0, 8}, {".5", 0.5, 2}, {".", 0.0, 1}, {"- 5", 0.0, 0}, {"2e", 2.0, 1},
                {"1.5.2", 1.5, 3},       {"1e-2", 0.01, 4}, {"7E+1", 70.0, 4}, {"1e2147483648", 1.0, 12}};
    for (const auto& c : nums) {
        const char* end = nullptr;
        EXPECT_DOUBLE_EQ(parse_pdf_number(c.text, &end), c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
        // Bounded by the end of the text, the reading is the same.
        const char* bounded_end = nullptr;
        EXPECT_DOUBLE_EQ(parse_pdf_number(c.text, c.text + std::strlen(c.text), &bounded_end), c.value) << c.text;
        EXPECT_EQ(bounded_end, end) << c.text;
    }
    // A bound inside the text ends the number there, as a NUL would.
    struct Cut {
        const char* text;
        size_t limit;
        double value;
        size_t consumed;
    } cuts[] = {{"12345", 3, 123.0, 3}, {"1.5e2", 4, 1.5, 3}, {"-7", 1, 0.0, 0}, {"2.25", 2, 2.0, 2}, {"9", 0, 0.0, 0}};
    for (const auto& c : cuts) {
        const char* end = nullptr;
        EXPECT_DOUBLE_EQ(parse_pdf_number(c.text, c.text + c.limit, &end), c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }
    // Content-stream numbers: no leading white space, no exponent.
    struct ContentCase {
        const char* text;
        double value;
        size_t consumed;
    } content[] = {{"1.2.3", 1.2, 3}, {"-", 0.0, 0},    {"3e2", 3.0, 1},     {" 5", 0.0, 0},
                   {"-.5x", -0.5, 3}, {".", 0.0, 1},    {"+7 ", 7.0, 2},     {"--5", 0.0, 0}};
    for (const auto& c : content) {
        const char* end = nullptr;
        EXPECT_DOUBLE_EQ(parse_content_number(c.text, c.text + std::strlen(c.text), &end), c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }
    // A minus before digits gives -0, a lone minus +0; the limit ends the number.
    const std::string minus_zero = "-0", minus = "-", digits = "98765";
    const char* end = nullptr;
    EXPECT_TRUE(std::signbit(parse_content_number(minus_zero.data(), minus_zero.data() + 2, &end)));
    EXPECT_FALSE(std::signbit(parse_content_number(minus.data(), minus.data() + 1, &end)));
    EXPECT_DOUBLE_EQ(parse_content_number(digits.data(), digits.data() + 2, &end), 98.0);
    EXPECT_EQ(end, digits.data() + 2);
}

TEST(PdfLexer, ReferencesHeadersAndXrefLines) {
    int n = 0, g = 0;
    for (const char* ok : {"5 0 R", "5 0R", "5 0 RG", " 12  3\nR", "+5 -0 R", "2147483647 0 R"})
        EXPECT_TRUE(cv_parse_obj_ref(ok, n, g)) << ok;
    // Past INT_MAX a number is no object's (it must not wrap onto a small one); NUL ends the text.
    for (const char* bad : {"0 0 R", "5 -1 R", "5 0", "5 R", "x 0 R", "-5 0 R", "2147483648 0 R", "4294967301 0 R",
                            "18446744073709551621 0 R", "5 4294967296 R"})
        EXPECT_FALSE(cv_parse_obj_ref(bad, n, g)) << bad;
    EXPECT_TRUE(cv_parse_obj_header("12 3 obj", n, g));
    EXPECT_EQ(n, 12);
    EXPECT_EQ(g, 3);
    EXPECT_FALSE(cv_parse_obj_header("12 3 ob", n, g));

    long off = 0;
    char type = 0;
    EXPECT_TRUE(cv_parse_xref_line("0000000017 00000 n", off, g, type));
    EXPECT_EQ(off, 17);
    EXPECT_EQ(type, 'n');
    EXPECT_TRUE(cv_parse_xref_line("17 0 n", off, g, type));
    EXPECT_FALSE(cv_parse_xref_line("17 0 x", off, g, type));

    // A reference ends with the token its "R" starts.
    const std::pair<const char*, size_t> ends[] = {{" 4 0 R 6", 6}, {" 4 0 R/A", 6}, {" 4 0 RG 6", 7}, {" 4 0R5 0 R", 6}};
    for (const auto& [with_more, length] : ends) {
        const char* end = nullptr;
        EXPECT_TRUE(cv_parse_obj_ref(with_more, n, g, &end)) << with_more;
        EXPECT_EQ(end, with_more + length) << with_more;
    }
}

TEST(DictText, KeyQueries) {
    EXPECT_EQ(parse_int_after_key("/DW2 [880 -1000] /DW 500", "/DW", 7), 500);
    EXPECT_EQ(parse_int_after_key("/DW 500 /DW2 [880 -1000]", "/DW", 7), 500);
    EXPECT_EQ(parse_int_after_key("/Size 12 0 R", "/Size", 0), 12);
    EXPECT_EQ(parse_int_after_key("/Size   ", "/Size", 9), 9);
    EXPECT_EQ(parse_int_after_key("/Size /X", "/Size", 9), 9);
    EXPECT_EQ(parse_strtol_after_key("/A 1", "/FirstChar"), -1);
    EXPECT_EQ(parse_strtol_after_key("/FirstChar /X", "/FirstChar"), 0);
    EXPECT_DOUBLE_EQ(parse_number_after_key("/Ascent 718.5", "/Ascent", 0), 718.5);
    EXPECT_DOUBLE_EQ(parse_number_after_key("/Ascent /x", "/Ascent", -1), -1);
    EXPECT_EQ(parse_name_after_key("/Type/Page/Parent 2 0 R", "/Type"), "Page");
    EXPECT_EQ(parse_name_after_key("/BaseFont /ABC+Times-Roman>>", "/BaseFont"), "ABC+Times-Roman");
    EXPECT_EQ(parse_name_after_key("/Type 5", "/Type"), "");
    EXPECT_EQ(parse_int_array_after_key("/W [1 0 R 5]", "/W"), (std::vector<int>{1, 0, 5}));
    EXPECT_TRUE(parse_int_array_after_key("/W 5", "/W").empty());

    std::string out = "untouched";
    extract_dict_after_key("/Res << /Font << /F1 5 0 R >> >> x", "/Res", out);
    EXPECT_EQ(out, "<< /Font << /F1 5 0 R >> >>");
    out = "untouched";
    extract_dict_after_key("/Res << /Font", "/Res", out);
    EXPECT_EQ(out, "untouched");
}

TEST(DictText, BalancedCutting) {
    EXPECT_EQ(extract_first_dict("x << /A << /B 1 >> >> y"), "<< /A << /B 1 >> >>");
    EXPECT_EQ(extract_first_dict("<< /A << /B 1 >>"), "");
    EXPECT_EQ(extract_first_dict("<< /K <AB>>>"), "<< /K <AB>>>");
    std::string out;
    EXPECT_TRUE(extract_array_at("[(a]b)]", 0, out));
    EXPECT_EQ(out, "[(a]b)]");
    EXPECT_TRUE(extract_array_at("x [1 [2] 3] y", 2, out));
    EXPECT_EQ(out, "[1 [2] 3]");
    size_t end = 0;
    EXPECT_TRUE(extract_dict_at("<<>>tail", 0, out, &end));
    EXPECT_EQ(end, 4u);
    EXPECT_FALSE(extract_dict_at("<", 0, out, &end));

    std::array<float, 4> r{9, 9, 9, 9};
    EXPECT_TRUE(parse_rect_array("[0 0 612 792]", r));
    EXPECT_EQ(r, (std::array<float, 4>{0, 0, 612, 792}));
    r = {9, 9, 9, 9};
    EXPECT_FALSE(parse_rect_array("[0 0 612]", r));
    EXPECT_EQ(r, (std::array<float, 4>{9, 9, 9, 9}));
    EXPECT_TRUE(parse_rect_array("[1 2 3 4 5]", r));
    EXPECT_EQ(r, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(parse_rect_array("]0 0 1 1[", r));
    std::array<float, 6> m{};
    EXPECT_TRUE(parse_matrix_array("[1 0 0 1 -5.5 .5]", m));
    EXPECT_FLOAT_EQ(m[4], -5.5f);
}

// Keys are the dictionary's own: not inside inner dictionaries, arrays, strings or comments,
// not a name value that spells the key, not a longer key that starts with it; of a key written
// twice, the last.
TEST(DictText, TopLevelKeys) {
    struct Case {
        const char* text;
        const char* key;
        long at;  // -1: absent
    } cases[] = {
        {"<< /Annots [<< /Contents (note) >>] /Contents 4 0 R >>", "/Contents", 36},
        {"<< /A << /Subtype /CIDFontType2 >> /Subtype /Type0 >>", "/Subtype", 35},
        {"<< /T (/Length 9) /Length 3 >>", "/Length", 18},
        {"<< % /Rotate 90\n/Rotate 180 >>", "/Rotate", 16},
        {"<< /C <2F526F74617465> /Rotate 0 >>", "/Rotate", 23},
        {"<< /Type /Font /Font 1 >>", "/Font", 15},
        {"<< /P 3 0 R /Font 1 >>", "/Font", 12},
        {"<< /DW2 [1 2] /DW 500 >>", "/DW", 14},
        {"<< /Contents (a >> b) /Resources 5 0 R >>", "/Resources", 22},
        {"<< /Inner << /Contents 1 0 R >> >>", "/Contents", -1},
        {"<< /A 1 >> /Contents 4 0 R", "/Contents", -1},  // after the dictionary's end
        {"<< /A (never closed /Contents 4 0 R", "/Contents", 20},  // damaged: first whole key
        {"trailer << /Root 1 0 R >>", "/Root", 11},        // no dictionary: first whole key
        {"/W2 [1] /W [2]", "/W", 8},
        // A key written twice: its last entry, as other readers take it.
        {"<< /Contents 4 0 R /Contents 9 0 R >>", "/Contents", 19},
        {"<< /Type /XRef /T (/Type) /Type /Page /Inner << /Type /X >> >>", "/Type", 26},
        {"<< /Length 3 /Length 5 /A (never closed", "/Length", 13},
        // Dictionaries in an array: "<<" is one bracket pair, never a hex string that swallows the
        // array's end (a viewport's /VP hid the page's /Resources behind it).
        {"<< /VP [<< /M << /A [<< /U (x) >>] >> /B [1 2] >>] /Resources 5 0 R >>", "/Resources", 51},
        {"<< /VP [<<\n/M\n<< /A [\n<< /C 1\n>>] >>\n>>] /Resources 5 0 R >>", "/Resources", 41},
    };
    for (const auto& c : cases) {
        const size_t got = find_top_level_key(c.text, c.key);
        EXPECT_EQ(got == std::string::npos ? -1L : static_cast<long>(got), c.at) << c.text;
    }
}

// A name spelled with #xx escapes is the name it spells, as a key and as a value; of a key
// written in both spellings, the last entry is read.
TEST(DictText, KeysAndNamesSpelledWithEscapes) {
    EXPECT_EQ(parse_name_after_key("<< /Subtype /F#6frm >>", "/Subtype"), "Form");
    EXPECT_EQ(parse_name_after_key("<< /Sub#74ype /Image >>", "/Subtype"), "Image");
    EXPECT_EQ(parse_name_after_key("<< /BaseFont /A#20B >>", "/BaseFont"), "A B");
    EXPECT_EQ(parse_name_after_key("<< /T (/Sub#74ype /X) /Subtype /Y >>", "/Subtype"), "Y");
    EXPECT_EQ(parse_int_after_key("<< /Length 3 /Len#67th 5 >>", "/Length", 0), 5);
    EXPECT_EQ(parse_int_after_key("<< /Len#67th 5 /Length 3 >>", "/Length", 0), 3);
    EXPECT_EQ(parse_int_after_key("<< /Inner << /Len#67th 5 >> >>", "/Length", 0), 0);
    EXPECT_EQ(CorPdfDocument::parse_ref_id_after_key("<< /XObj#65ct 7 0 R >>", "/XObject"), 7);
    EXPECT_EQ(top_level_value("<< /A 1 /Cont#65nts 4 0 R >>", "/Contents"), 20u);
}

// Entries written before a dictionary's end: after a last key left without a value, null comes
// first, or that key would take the first new key for its value.
TEST(DictText, EntriesBeforeCloseKeepTheirPairs) {
    using namespace std::string_literals;
    struct Case {
        std::string dict;
        std::string written;
    } cases[] = {
        {"<< /F1 5 0 R >>", " /F2 6 0 R"},
        {"<< /F1 5 0 R /X >>", " null /F2 6 0 R"},
        {"<< /X\0\0 >>"s, " null /F2 6 0 R"},
        {"<< >>", " /F2 6 0 R"},
        {"<< /A (x) /B [1] /C << /D /E >> >>", " /F2 6 0 R"},
        {"<< /A /B /C >>", " null /F2 6 0 R"},
        // A comment is white space: the key before it has no value ("/" is the empty name).
        {"<< /%F1 5 0 R\n >>", " null /F2 6 0 R"},
        {"<< /F1 %x\n 5 0 R >>", " /F2 6 0 R"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entries_before_close(c.dict, 0, c.dict.rfind(">>"), " /F2 6 0 R"), c.written) << c.dict;
    // In a dictionary held in a larger text: the inner one's own keys decide.
    const std::string t = "<< /Font << /F1 5 0 R /X >> /Y 1 >>";
    EXPECT_EQ(entries_before_close(t, 9, t.find(">>"), " /F2 6 0 R"), " null /F2 6 0 R");
    EXPECT_EQ(entries_before_close(t, 0, t.rfind(">>"), " /Z 2"), " /Z 2");
}

TEST(DictText, TopLevelEntries) {
    const std::string d = "<< /Type /Font /F1 5 0 R /F2 << /Subtype /Type1 /BaseFont /X >> /F3 [1] >>";
    auto entries = top_level_entries(d);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].first, "Type");
    EXPECT_EQ(entries[1].first, "F1");
    EXPECT_EQ(d.compare(entries[1].second, 7, "5 0 R /"), 0);
    EXPECT_EQ(entries[2].first, "F2");
    EXPECT_EQ(d.compare(entries[2].second, 2, "<<"), 0);
    EXPECT_EQ(entries[3].first, "F3");
    EXPECT_TRUE(top_level_entries("/F1 5 0 R").empty());
    // A value after a comment starts after it.
    const std::string c = "<< /F1 %font\n 5 0 R >>";
    ASSERT_EQ(top_level_entries(c).size(), 1u);
    EXPECT_EQ(c.compare(top_level_entries(c)[0].second, 5, "5 0 R"), 0);
}

// A ">>" or "]" inside a string, a hex string or a comment closes nothing; a string that never
// closes falls back to counting brackets alone.
TEST(DictText, CuttingStepsOverStringsAndComments) {
    struct Case {
        const char* text;
        const char* dict;
    } cases[] = {
        {"<< /Annots [<< /Contents (see a >> b) >>] /MediaBox [0 0 1 1] >> tail",
         "<< /Annots [<< /Contents (see a >> b) >>] /MediaBox [0 0 1 1] >>"},
        {"<< /T (a \\) >> (b) c) /N 1 >>", "<< /T (a \\) >> (b) c) /N 1 >>"},
        {"<< /T ((nested) >>) /N 1 >>", "<< /T ((nested) >>) /N 1 >>"},
        {"<< % a comment >>\n/N 1 >>", "<< % a comment >>\n/N 1 >>"},
        {"<< /K <AB>>>", "<< /K <AB>>>"},
        {"<< /T (open >> /N 1 >>", "<< /T (open >>"},
        // Stray or mismatched brackets in a damaged dictionary do not hide a string's ">>".
        {"<< /A [1 ) /B (>>) >> tail", "<< /A [1 ) /B (>>) >>"},
        {"<< /A ] /B (>>) > /C 1 >> tail", "<< /A ] /B (>>) > /C 1 >>"},
        {"<< /A [1 (>>) >> tail", "<< /A [1 (>>) >>"},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_first_dict(c.text), c.dict) << c.text;

    std::string out;
    EXPECT_TRUE(extract_array_at("[0 0 % ] comment\n612 792]", 0, out));
    EXPECT_EQ(out, "[0 0 % ] comment\n612 792]");
    EXPECT_TRUE(extract_array_at("[1 << /A ] >> (]) ] tail", 0, out));
    EXPECT_EQ(out, "[1 << /A ]");
    std::array<float, 4> r{};
    EXPECT_TRUE(parse_rect_array("[0 0 % width, height\n612 792]", r));
    EXPECT_EQ(r, (std::array<float, 4>{0, 0, 612, 792}));
}

TEST(DictText, ResourceMapsAndRefLists) {
    auto a = parse_resource_ref_map("/F1 5 0 R /F2 0 0 R /F1 7 0 R");
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(a["F1"], 7);
    auto b = parse_resource_ref_map("/Font << /F1 5 0 R >>");
    EXPECT_EQ(b["F1"], 5);
    // Keyed as content names are read: /Fm#31 is /Fm1.
    auto escaped = parse_resource_ref_map("<< /Fm#31 8 0 R >>");
    EXPECT_EQ(escaped.count("Fm1"), 1u);

    std::vector<int> out;
    parse_ref_list("[1 0 R 612 792]", out);
    EXPECT_EQ(out, std::vector<int>{1});
    out.clear();
    parse_ref_list("[0 0 R 5 0 R]", out);
    EXPECT_EQ(out, std::vector<int>{5});
    out.clear();
    parse_ref_list("[]", out);
    EXPECT_TRUE(out.empty());
    // What is no reference is stepped over whole, an inline value with the references inside it.
    const std::vector<std::pair<std::string, std::vector<int>>> lists = {
        {"[4 0 R [5 0 R] 6 0 R]", {4, 6}},
        {"[4 0 R null 6 0 R 8 0 R]", {4, 6, 8}},
        {"[/Name 4 0 R (a ] 5 0 R) 6 0 R 17]", {4, 6}},
        {"[ << /FontDescriptor 6 0 R /W [1 [2]] >> ]", {}},
        {"[ 1 2 3 0 R ]", {3}},
        {"[4 0 R <35203020> % 5 0 R\n 6 0 R]", {4, 6}},
    };
    for (const auto& [list, refs] : lists) {
        out.clear();
        parse_ref_list(list, out);
        EXPECT_EQ(out, refs) << list;
    }
}

TEST(DictText, TokenReaders) {
    std::string t = "% note\n/Type";
    size_t pos = 0;
    std::string out;
    EXPECT_TRUE(read_name_token_at(t, pos, t.size(), out));
    EXPECT_EQ(out, "Type");
    std::string t2 = "/[";
    pos = 0;
    EXPECT_FALSE(read_name_token_at(t2, pos, t2.size(), out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(pos, 1u);
    std::string t3 = "  BT/F1";
    pos = 0;
    EXPECT_TRUE(read_regular_token_at(t3, pos, t3.size(), out));
    EXPECT_EQ(out, "BT");
    EXPECT_FALSE(read_regular_token_at(t3, pos, t3.size(), out));
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(read_first_name_token("  %c\n /Name rest"), "Name");
    EXPECT_EQ(read_first_name_token("Name"), "");
    EXPECT_EQ(trim_copy(" \t\n "), "");
    EXPECT_EQ(to_lower_ascii("AbC\xC3\x89"), "abc\xC3\x89");
}

TEST(DictText, HexStrings) {
    struct Case {
        const char* in;
        std::vector<uint8_t> out;
        size_t pos_after;
    } cases[] = {{"<48 65 6c 6C 6f>", {'H', 'e', 'l', 'l', 'o'}, 16},
                 {"<4>", {0x40}, 3},
                 {"<4G1>", {0x40, 0x10}, 5},
                 {"<<", {}, 0},
                 {"<", {}, 1},
                 {"<414", {0x41, 0x40}, 4},
                 {"< 4 1\n4 >", {0x41, 0x40}, 9}};
    for (const auto& c : cases) {
        std::vector<uint8_t> in(c.in, c.in + std::strlen(c.in));
        size_t pos = 0;
        EXPECT_EQ(decode_hex_string_at(in, pos), c.out) << c.in;
        EXPECT_EQ(pos, c.pos_after) << c.in;
    }
}

TEST(LiteralString, EscapesNestingAndEnds) {
    struct Case {
        std::string in;
        std::string out;
        size_t pos_after;
    } cases[] = {
        {"(a(b)c)x", "a(b)c", 7},
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\)", "\n\r\t\b\f()\\", 18},
        {"(\\101\\7\\0612)", "A\x07" "12", 13},
        {"(a\\\nb\\\r\nc\\\rd)", "abcd", 13},
        {"(\\q)", "q", 4},
        {"(open", "open", 5},
        {"(x\\", "x\\", 3},
        {std::string("(\\777)"), std::string(1, '\xFF'), 6},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> in(c.in.begin(), c.in.end());
        size_t pos = 0;
        auto got = decode_literal_string_at(in, pos);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.out) << c.in;
        EXPECT_EQ(pos, c.pos_after) << c.in;
    }
    std::vector<uint8_t> not_string{'x', '('};
    size_t pos = 0;
    EXPECT_TRUE(decode_literal_string_at(not_string, pos).empty());
    EXPECT_EQ(pos, 0u);
    pos = 5;
    EXPECT_TRUE(decode_literal_string_at(not_string, pos).empty());
    EXPECT_EQ(pos, 5u);
}

// Runs of plain bytes are scanned in blocks: a backslash or parenthesis at any offset of a run,
// before, across and after a block's edge, must end the run where it stands, and bytes that
// merely resemble them (high bytes, NUL) must not.
TEST(LiteralString, SpecialBytesEndRunsAtEveryOffset) {
    const std::string filler_bytes("a\x80\xA8\xA9\xDC\x00 ~", 8);
    auto filler = [&](size_t n, size_t seed) {
        std::string f;
        for (size_t k = 0; k < n; ++k) f += filler_bytes[(k + seed) % filler_bytes.size()];
        return f;
    };
    for (size_t before = 0; before <= 40; ++before) {
        for (size_t after : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33}}) {
            const std::string a = filler(before, after);
            const std::string b = filler(after, before);
            struct Case {
                std::string in;
                std::string out;
                size_t pos_after;
            } cases[] = {
                {"(" + a + "\\n" + b + ")", a + "\n" + b, before + after + 4},
                {"(" + a + "(" + b + "))", a + "(" + b + ")", before + after + 4},
                {"(" + a + ")" + b + ")", a, before + 2},
                {"(" + a + b, a + b, before + after + 1},
            };
            for (const Case& c : cases) {
                const std::vector<uint8_t> in(c.in.begin(), c.in.end());
                size_t pos = 0;
                const auto got = decode_literal_string_at(in, pos);
                ASSERT_EQ(std::string(got.begin(), got.end()), c.out) << before << " " << after;
                ASSERT_EQ(pos, c.pos_after) << before << " " << after;
            }
        }
    }
}
