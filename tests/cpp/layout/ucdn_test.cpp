// Unicode property lookups: hand-picked cases, then every code point against the UCD JSON files
// when they are present (the build does not need them).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "layout/ucdn.h"

namespace {

// Checks the Unicode lookup functions in two ways. The first tests compare chosen code points with
// values written out by hand and need no data files. The last one loads the Unicode character data
// from JSON, builds the expected value of each code point in flat arrays and maps, and compares
// the lookups with them; it skips itself when the data is absent. The helpers between them turn
// hex text and property names into the numbers the library returns, so the order of each name list
// has to match the library's numbering.
struct PropertyCase {
    uint32_t cp;
    int category, combining, bidi, width, script, linebreak;
};

TEST(Ucdn, PropertiesOfSampleCodePoints) {
    const PropertyCase cases[] = {
        {0x0041, UCDN_GENERAL_CATEGORY_LU, 0, UCDN_BIDI_CLASS_L, UCDN_EAST_ASIAN_NA, 1, UCDN_LINEBREAK_CLASS_AL},
        {0x0627, UCDN_GENERAL_CATEGORY_LO, 0, UCDN_BIDI_CLASS_AL, UCDN_EAST_ASIAN_N, 6, UCDN_LINEBREAK_CLASS_AL},
        {0x0660, UCDN_GENERAL_CATEGORY_ND, 0, UCDN_BIDI_CLASS_AN, UCDN_EAST_ASIAN_N, 6, UCDN_LINEBREAK_CLASS_NU},
        {0x0301, UCDN_GENERAL_CATEGORY_MN, 230, UCDN_BIDI_CLASS_NSM, UCDN_EAST_ASIAN_A, 40, UCDN_LINEBREAK_CLASS_CM},
        {0x0020, UCDN_GENERAL_CATEGORY_ZS, 0, UCDN_BIDI_CLASS_WS, UCDN_EAST_ASIAN_NA, 0, UCDN_LINEBREAK_CLASS_SP},
        {0x05D0, UCDN_GENERAL_CATEGORY_LO, 0, UCDN_BIDI_CLASS_R, UCDN_EAST_ASIAN_N, 5, UCDN_LINEBREAK_CLASS_HL},
        {0x4E00, UCDN_GENERAL_CATEGORY_LO, 0, UCDN_BIDI_CLASS_L, UCDN_EAST_ASIAN_W, 35, UCDN_LINEBREAK_CLASS_ID},
        {0xAC01, UCDN_GENERAL_CATEGORY_LO, 0, UCDN_BIDI_CLASS_L, UCDN_EAST_ASIAN_W, 24, UCDN_LINEBREAK_CLASS_H3},
        {0x1F600, UCDN_GENERAL_CATEGORY_SO, 0, UCDN_BIDI_CLASS_ON, UCDN_EAST_ASIAN_W, 0, UCDN_LINEBREAK_CLASS_ID},
        // Unassigned and out of range: one fixed record.
        {0xE0000, UCDN_GENERAL_CATEGORY_CN, 0, UCDN_BIDI_CLASS_ON, UCDN_EAST_ASIAN_N, 102, UCDN_LINEBREAK_CLASS_XX},
        {0x10FFFF, UCDN_GENERAL_CATEGORY_CN, 0, UCDN_BIDI_CLASS_ON, UCDN_EAST_ASIAN_N, 102, UCDN_LINEBREAK_CLASS_XX},
        {0x110000, UCDN_GENERAL_CATEGORY_CN, 0, UCDN_BIDI_CLASS_ON, UCDN_EAST_ASIAN_N, 102, UCDN_LINEBREAK_CLASS_XX},
        {0xFFFFFFFF, UCDN_GENERAL_CATEGORY_CN, 0, UCDN_BIDI_CLASS_ON, UCDN_EAST_ASIAN_N, 102, UCDN_LINEBREAK_CLASS_XX},
    };
    for (const auto& c : cases) {
        // The expectations below carry no message of their own; the trace names the failing code
        // point, in decimal (0x0660 shows as 1632).
        SCOPED_TRACE(c.cp);
        EXPECT_EQ(ucdn_get_general_category(c.cp), c.category);
        EXPECT_EQ(ucdn_get_combining_class(c.cp), c.combining);
        EXPECT_EQ(ucdn_get_bidi_class(c.cp), c.bidi);
        EXPECT_EQ(ucdn_get_east_asian_width(c.cp), c.width);
        EXPECT_EQ(ucdn_get_script(c.cp), c.script);
        EXPECT_EQ(ucdn_get_linebreak_class(c.cp), c.linebreak);
    }
    EXPECT_STREQ(ucdn_get_unicode_version(), "16.0.0");
}

// Layout skips the table lookups below these code points: placement that of the general
// category below U+0300, the first non-spacing mark; page finishing that of the bidi class
// below U+0590, where right-to-left text begins.
TEST(Ucdn, NoMarkOrRightToLeftClassBeforeItsBlock) {
    // Together with the loop below this pins the limit exactly: U+0300 is a mark and nothing
    // before it is.
    EXPECT_EQ(ucdn_get_general_category(0x300), UCDN_GENERAL_CATEGORY_MN);
    for (uint32_t cp = 0; cp < 0x300; ++cp) EXPECT_NE(ucdn_get_general_category(cp), UCDN_GENERAL_CATEGORY_MN) << cp;
    // The limit is exclusive. Only R, AL, RLE and RLO are ruled out below it.
    for (uint32_t cp = 0; cp < 0x590; ++cp) {
        const int cls = ucdn_get_bidi_class(cp);
        EXPECT_TRUE(cls != UCDN_BIDI_CLASS_R && cls != UCDN_BIDI_CLASS_AL && cls != UCDN_BIDI_CLASS_RLE &&
                    cls != UCDN_BIDI_CLASS_RLO)
            << cp;
    }
}

// The comments in the table name the raw class, the values the class after resolving. SA depends
// on the general category: U+0E01 is a letter and gives AL, U+0E31 is a non-spacing mark and gives
// CM.
TEST(Ucdn, ResolvedLinebreakClass) {
    const std::pair<uint32_t, int> cases[] = {
        {0x0E01, UCDN_LINEBREAK_CLASS_AL},     // Thai letter: SA, Lo
        {0x0E31, UCDN_LINEBREAK_CLASS_CM},     // Thai vowel sign: SA, Mn
        {0x00A7, UCDN_LINEBREAK_CLASS_AL},     // AI
        {0xD800, UCDN_LINEBREAK_CLASS_AL},     // SG
        {0x3041, UCDN_LINEBREAK_CLASS_NS},     // CJ
        {0xFFFC, UCDN_LINEBREAK_CLASS_B2},     // CB
        {0x0085, UCDN_LINEBREAK_CLASS_BK},     // NL
        {0x0020, UCDN_LINEBREAK_CLASS_SP},     // unchanged
        {0x110000, UCDN_LINEBREAK_CLASS_AL},   // XX
    };
    for (const auto& [cp, lb] : cases) EXPECT_EQ(ucdn_get_resolved_linebreak_class(cp), lb) << std::hex << cp;
}

TEST(Ucdn, MirrorsAndBrackets) {
    EXPECT_EQ(ucdn_mirror('('), uint32_t(')'));
    // The low 16 bits of 0x10028 are those of '('. A lookup that cut the code point to 16 bits
    // would answer ')' here; the right answer is the code point itself.
    EXPECT_EQ(ucdn_mirror(0x10028), 0x10028u);
    EXPECT_EQ(ucdn_mirror('a'), uint32_t('a'));
    EXPECT_EQ(ucdn_get_mirrored('<'), 1);
    EXPECT_EQ(ucdn_get_mirrored('a'), 0);
    // Same low bits as '(', but past the last code point 0x10FFFF.
    EXPECT_EQ(ucdn_get_mirrored(0x110028), 0);
    EXPECT_EQ(ucdn_paired_bracket('['), uint32_t(']'));
    EXPECT_EQ(ucdn_paired_bracket_type('['), UCDN_BIDI_PAIRED_BRACKET_TYPE_OPEN);
    EXPECT_EQ(ucdn_paired_bracket_type(']'), UCDN_BIDI_PAIRED_BRACKET_TYPE_CLOSE);
    // '<' has a mirror image, yet it is no paired bracket: the two properties are separate.
    EXPECT_EQ(ucdn_paired_bracket_type('<'), UCDN_BIDI_PAIRED_BRACKET_TYPE_NONE);
    EXPECT_EQ(ucdn_paired_bracket(0x11005B), 0x11005Bu);
}

TEST(Ucdn, Decompositions) {
    // `ok` is the expected return value; `a` and `b` are compared only when it is 1.
    struct Case { uint32_t cp; int ok; uint32_t a, b; };
    // Hangul syllables split by arithmetic, one step at a time: 0xD7A3 - 0xAC00 is 11171, and
    // 11171 % 28 is 27, so the parts are 0xD7A3 - 27 = 0xD788 and 0x11A7 + 27 = 0x11C2. U+212B
    // maps to a single code point, so its second part is 0. U+FB01 has only a compatibility
    // mapping, which this function does not report.
    const Case canonical[] = {
        {0xAC00, 1, 0x1100, 0x1161}, {0xAC01, 1, 0xAC00, 0x11A8}, {0xD7A3, 1, 0xD788, 0x11C2},
        {0x00E9, 1, 0x0065, 0x0301}, {0x212B, 1, 0x00C5, 0},      {0x1D15E, 1, 0x1D157, 0x1D165},
        {0xFB01, 0, 0, 0},           {0x0041, 0, 0, 0},           {0x110000, 0, 0, 0},
    };
    for (const auto& c : canonical) {
        uint32_t a = 0, b = 0;
        EXPECT_EQ(ucdn_decompose(c.cp, &a, &b), c.ok) << std::hex << c.cp;
        if (c.ok) {
            EXPECT_EQ(a, c.a) << std::hex << c.cp;
            EXPECT_EQ(b, c.b) << std::hex << c.cp;
        }
    }
    // Has to hold the longest mapping; the one of U+FDFA below fills 18 entries.
    uint32_t out[UCDN_MAX_DECOMPOSITION];
    // An assertion, not an expectation, because the next lines read entries that are set only if
    // the call filled them.
    ASSERT_EQ(ucdn_compat_decompose(0xFB01, out), 2);
    EXPECT_EQ(out[0], 0x66u);
    EXPECT_EQ(out[1], 0x69u);
    EXPECT_EQ(ucdn_compat_decompose(0xFDFA, out), 18);
    EXPECT_EQ(out[17], 0x0645u);
    EXPECT_EQ(ucdn_compat_decompose(0x00E9, out), 2);  // canonical mappings count too
    EXPECT_EQ(ucdn_compat_decompose(0xAC00, out), 0);  // Hangul is arithmetic, not tabled
    EXPECT_EQ(ucdn_compat_decompose(0x1D400, out), 1);  // supplementary target
    EXPECT_EQ(out[0], uint32_t('A'));
    EXPECT_EQ(ucdn_compat_decompose(0x2F800, out), 1);  // supplementary source and target
    EXPECT_EQ(out[0], 0x4E3Du);
    EXPECT_EQ(ucdn_compat_decompose(0x110000, out), 0);
}

TEST(Ucdn, Compositions) {
    struct Case { uint32_t a, b; int ok; uint32_t code; };
    // U+AC01 already ends in a trailing consonant, so it takes no other. 0x11A7 lies one below the
    // first trailing consonant, 0x11A8; counted as offset 0 it would wrongly give back U+AC00.
    const Case cases[] = {
        {0x1100, 0x1161, 1, 0xAC00},  {0xAC00, 0x11A8, 1, 0xAC01}, {0xAC01, 0x11A8, 0, 0},
        {0xAC00, 0x11A7, 0, 0},       {0x0065, 0x0301, 1, 0x00E9}, {0x0915, 0x093C, 0, 0},  // excluded
        {0x1D157, 0x1D165, 0, 0},     // excluded (post-composition-version)
        {0x11099, 0x110BA, 1, 0x1109A}, {0x0041, 0x0041, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t code = 0;
        EXPECT_EQ(ucdn_compose(&code, c.a, c.b), c.ok) << std::hex << c.a << " " << c.b;
        if (c.ok) {
            EXPECT_EQ(code, c.code);
        }
    }
}

// ---- Every code point against the source data -------------------------------------------

const std::filesystem::path kUcdDir = std::filesystem::path(CORVANE_SOURCE_DIR) / ".." / "shared" / "data" / "ucd-16.0.0";

// Each file holds one object whose key is the file's own name. The value is returned as a copy, so
// it outlives the parsed document.
nlohmann::json load_json(const std::string& name) {
    std::ifstream in(kUcdDir / (name + ".json"));
    return nlohmann::json::parse(in)[name];
}

// Reads hex digits without a prefix; std::stoul throws if there are none.
uint32_t hex(const std::string& s) { return static_cast<uint32_t>(std::stoul(s, nullptr, 16)); }

// The position in the list is the library's number. An unknown name fails the test and gives -1,
// which turns into 255 in the byte arrays.
int index_of(const std::vector<std::string>& names, const std::string& n) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == n) return static_cast<int>(i);
    ADD_FAILURE() << "unknown value " << n;
    return -1;
}

// "Cn" sits at 2, the default used for unlisted code points.
const std::vector<std::string> kCategories = {
    "Cc", "Cf", "Cn", "Co", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu", "Mc", "Me", "Mn", "Nd", "Nl",
    "No", "Pc", "Pd", "Pe", "Pf", "Pi", "Po", "Ps", "Sc", "Sk", "Sm", "So", "Zl", "Zp", "Zs"};
// "ON" sits at 18, the default for unlisted code points.
const std::vector<std::string> kBidi = {"L",  "LRE", "LRO", "R",  "AL", "RLE", "RLO", "PDF",
                                        "EN", "ES",  "ET",  "AN", "CS", "NSM", "BN",  "B",
                                        "S",  "WS",  "ON",  "LRI", "RLI", "FSI", "PDI"};
const std::vector<std::string> kWidths = {"F", "H", "W", "Na", "A", "N"};
// "XX" sits at 42, the default for unlisted code points.
const std::vector<std::string> kLinebreak = {
    "OP", "CL", "CP", "QU", "GL", "NS", "EX", "SY", "IS", "PR", "PO", "NU", "AL", "HL", "ID", "IN",
    "HY", "BA", "BB", "B2", "ZW", "CM", "WJ", "H2", "H3", "JL", "JV", "JT", "RI", "EB", "EM", "ZWJ",
    "AI", "BK", "CB", "CJ", "CR", "LF", "NL", "SA", "SG", "SP", "XX", "AK", "AP", "AS", "VF", "VI"};

// A range is one or two hex strings. Taking the last element as the end makes a single entry a
// range of one code point; both ends are inclusive.
template <typename F>
void for_each_range(const nlohmann::json& list, const char* key, F f) {
    for (const auto& e : list) {
        const auto& r = e.at("range");
        uint32_t lo = hex(r[0]), hi = hex(r[r.size() - 1]);
        f(lo, hi, e.at(key).get<std::string>());
    }
}

TEST(UcdnAgainstSource, EveryCodePoint) {
    if (!std::filesystem::exists(kUcdDir / "UnicodeData.json")) GTEST_SKIP() << "no UCD data at " << kUcdDir;
    constexpr uint32_t N = 0x110000;
    // The defaults are the record of an unassigned code point: Cn, 0, ON, N and XX by their list
    // positions, as in the hand-written cases for U+E0000.
    std::vector<uint8_t> gc(N, 2), ccc(N, 0), bidi(N, 18), width(N, 5), lb(N, 42);
    // -1 marks a code point that no script range lists.
    std::vector<int> script_name_id(N, -1);
    // Maps a code point to whether its mapping is canonical and to the mapped code points.
    std::map<uint32_t, std::pair<bool, std::vector<uint32_t>>> decomp;
    uint32_t first = 0;
    bool in_range = false;
    for (const auto& e : load_json("UnicodeData")) {
        uint32_t cp = hex(e.at("codepoint"));
        std::string name = e.at("name");
        // Large blocks are given as two records, first and last. The first is only remembered; the
        // next record then fills the whole span with its own values, such as U+AC00 to U+D7A3 for
        // the Hangul syllables.
        if (name.ends_with(", First>")) { first = cp; in_range = true; continue; }
        uint32_t lo = in_range ? first : cp;
        in_range = false;
        for (uint32_t c = lo; c <= cp; ++c) {
            gc[c] = index_of(kCategories, e.at("category"));
            ccc[c] = std::stoi(e.at("canonicalCombiningClass").get<std::string>());
            bidi[c] = index_of(kBidi, e.at("bidirectionalCategory"));
        }
        if (e.contains("characterDecompositionMapping")) {
            std::string m = e.at("characterDecompositionMapping");
            bool canonical = m[0] != '<';
            // A tag in angle brackets marks a compatibility mapping: "<compat> 0066 0069" becomes
            // " 0066 0069", and the loop skips the leading space.
            if (!canonical) m = m.substr(m.find('>') + 1);
            std::vector<uint32_t> cps;
            size_t pos = 0;
            // After the last number `end` is npos: substr then takes the rest, and the next search
            // from npos finds nothing and ends the loop.
            while ((pos = m.find_first_not_of(' ', pos)) != std::string::npos) {
                size_t end = m.find(' ', pos);
                cps.push_back(hex(m.substr(pos, end - pos)));
                pos = end;
            }
            decomp[cp] = {canonical, cps};
        }
    }
    for_each_range(load_json("EastAsianWidth"), "width", [&](uint32_t lo, uint32_t hi, const std::string& v) {
        for (uint32_t c = lo; c <= hi; ++c) width[c] = index_of(kWidths, v);
    });
    for_each_range(load_json("LineBreak"), "lineBreakProperty", [&](uint32_t lo, uint32_t hi, const std::string& v) {
        for (uint32_t c = lo; c <= hi; ++c) lb[c] = index_of(kLinebreak, v);
    });
    // Script numbers are checked by consistency: every code point of one script name shares
    // one number, different names have different numbers, Common/Inherited/Unknown are fixed.
    std::map<std::string, int> script_number;
    // The reverse map is needed to catch two names sharing one number; the forward map catches one
    // name with two numbers.
    std::map<int, std::string> script_of_number;
    bool scripts_ok = true;
    for_each_range(load_json("Scripts"), "script", [&](uint32_t lo, uint32_t hi, const std::string& v) {
        for (uint32_t c = lo; c <= hi; ++c) {
            int s = ucdn_get_script(c);
            // emplace leaves an existing entry alone, so `it->second` is the first number seen for
            // this name.
            auto [it, fresh] = script_number.emplace(v, s);
            if (it->second != s) scripts_ok = false;
            auto [it2, fresh2] = script_of_number.emplace(s, v);
            if (it2->second != v) scripts_ok = false;
            // This is the library's own answer, so the script comparison further down tells
            // something new only for unlisted code points, which must be UCDN_SCRIPT_UNKNOWN.
            script_name_id[c] = s;
        }
    });
    EXPECT_TRUE(scripts_ok);
    // Checked before the lookups below, because operator[] would add a missing name and change the
    // size.
    EXPECT_EQ(script_number.size(), 170u);
    EXPECT_EQ(script_number["Common"], 0);
    EXPECT_EQ(script_number["Latin"], 1);
    EXPECT_EQ(script_number["Inherited"], 40);
    EXPECT_EQ(script_number["Han"], 35);
    EXPECT_EQ(script_of_number.count(UCDN_SCRIPT_UNKNOWN), 0u);
    for (const auto& [name, n] : script_number) EXPECT_LT(n, UCDN_SCRIPT_COUNT) << name;

    size_t mismatches = 0;
    // Stops after about 20 failures so that a wrong table does not flood the output.
    for (uint32_t c = 0; c < N && mismatches < 20; ++c) {
        int expected_script = script_name_id[c] < 0 ? UCDN_SCRIPT_UNKNOWN : script_name_id[c];
        if (ucdn_get_general_category(c) != gc[c] || ucdn_get_combining_class(c) != ccc[c] ||
            ucdn_get_bidi_class(c) != bidi[c] || ucdn_get_east_asian_width(c) != width[c] ||
            ucdn_get_linebreak_class(c) != lb[c] || ucdn_get_script(c) != expected_script) {
            ADD_FAILURE() << "properties differ at U+" << std::hex << c;
            ++mismatches;
        }
        uint32_t out[UCDN_MAX_DECOMPOSITION];
        int n = ucdn_compat_decompose(c, out);
        auto it = decomp.find(c);
        std::vector<uint32_t> got(out, out + n);
        // A code point without an entry must give 0; one with an entry must give the same
        // sequence, canonical or not.
        if ((it == decomp.end() && n != 0) || (it != decomp.end() && got != it->second.second)) {
            ADD_FAILURE() << "decomposition differs at U+" << std::hex << c;
            ++mismatches;
        }
        uint32_t a = 0, b = 0;
        // The source lists no mappings for Hangul syllables, while ucdn_decompose computes them,
        // so the two would disagree here.
        bool hangul = c >= 0xAC00 && c <= 0xD7A3;
        bool canonical = it != decomp.end() && it->second.first;
        if (!hangul && ucdn_decompose(c, &a, &b) != (canonical ? 1 : 0)) {
            ADD_FAILURE() << "canonical decomposition differs at U+" << std::hex << c;
            ++mismatches;
        }
    }

    // Mirroring and brackets.
    std::map<uint32_t, uint32_t> mirrors;
    // Kept in a variable because items() refers to the object, and a temporary could be gone
    // before the loop runs.
    const nlohmann::json mirror_json = load_json("BidiMirroring");
    for (const auto& [k, v] : mirror_json.items()) mirrors[hex(k)] = hex(v.get<std::string>());
    EXPECT_EQ(mirrors.size(), 428u);
    for (uint32_t c = 0; c < 0x20000; ++c) {
        auto it = mirrors.find(c);
        // The assertion ends the whole test at the first difference, so the brackets and
        // compositions below are then not reached.
        ASSERT_EQ(ucdn_mirror(c), it == mirrors.end() ? c : it->second) << std::hex << c;
    }
    size_t brackets = 0;
    for (const auto& e : load_json("BidiBrackets")) {
        uint32_t cp = hex(e.at("codepoint"));
        EXPECT_EQ(ucdn_paired_bracket(cp), hex(e.at("bracket")));
        // "o" is an opening bracket, numbered 0; a closing one is 1.
        EXPECT_EQ(ucdn_paired_bracket_type(cp), e.at("type") == "o" ? 0 : 1);
        ++brackets;
    }
    EXPECT_EQ(brackets, 128u);

    // Composition: every canonical pair composes exactly when its composite is not excluded.
    std::set<uint32_t> excluded;
    for_each_range(load_json("DerivedNormalizationProps"), "property", [&](uint32_t lo, uint32_t hi, const std::string& v) {
        if (v == "Full_Composition_Exclusion")
            for (uint32_t c = lo; c <= hi; ++c) excluded.insert(c);
    });
    size_t primaries = 0;
    for (const auto& [cp, d] : decomp) {
        // Single mappings such as U+212B to U+00C5 have no pair to compose from.
        if (!d.first || d.second.size() != 2) continue;
        uint32_t code = 0;
        bool composes = ucdn_compose(&code, d.second[0], d.second[1]);
        // U+0065 with U+0301 must give U+00E9, while U+0915 with U+093C must not compose, as its
        // composite is excluded.
        EXPECT_EQ(composes, !excluded.count(cp)) << std::hex << cp;
        if (composes) {
            EXPECT_EQ(code, cp);
            ++primaries;
        }
    }
    std::printf("UCD check: 0x110000 code points, %zu primary composites\n", primaries);
}

}  // namespace
