// Composite fonts whose /Encoding names a predefined CJK CMap: codes of the legacy encoding reach
// text through the CMap's CIDs, widths by code, and codespaces from the same CMap.
#include <gtest/gtest.h>

#include <algorithm>

#include "font_maps_fixture.h"
#include "font_maps_snapshot.h"
#include "fonts/builtin_cmap.h"
#include "fonts/predefined_cmap.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

// The /DescendantFonts entry points at object 11, the number that descendant() gives its CIDFont,
// so the two helpers have to be used together.
std::string type0(const std::string& encoding) {
    return "<< /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding /" + encoding +
           " /DescendantFonts [11 0 R] >>";
}

// The widths text is spliced unchanged into the dictionary and so must be a complete /W entry or
// empty. /DW 1000 gives codes without a listed width the value 1.0 once the maps scale widths by
// 1000.
std::map<int, std::string> descendant(const std::string& ordering, const std::string& widths = "") {
    return {{11, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Mincho /CIDSystemInfo << /Registry (Adobe) "
                 "/Ordering (" + ordering + ") /Supplement 2 >> /DW 1000 " + widths + " >>"}};
}

TEST(PredefinedCMaps, LegacyCodesGiveTheirCharacters) {
    struct Case {
        const char* cmap;
        const char* ordering;
        int code;
        int expected;  // code point; -1: no character
    };
    const Case cases[] = {
        {"90ms-RKSJ-H", "Japan1", 0x82A0, 0x3042},  // hiragana a in Shift-JIS
        {"90ms-RKSJ-H", "Japan1", 0x41, 0x41},
        {"90ms-RKSJ-V", "Japan1", 0x82A2, 0x3044},  // through the horizontal CMap it builds on
        {"90msp-RKSJ-H", "Japan1", 0x82A4, 0x3046},
        {"EUC-H", "Japan1", 0xA4A2, 0x3042},
        {"H", "Japan1", 0x2422, 0x3042},  // ISO-2022-JP row and cell
        {"GBK-EUC-H", "GB1", 0xD6D0, 0x4E2D},
        {"GBKp-EUC-H", "GB1", 0xB9FA, 0x56FD},
        {"GB-EUC-H", "GB1", 0xD6D0, 0x4E2D},
        {"B5pc-H", "CNS1", 0xA4A4, 0x4E2D},
        {"ETenms-B5-H", "CNS1", 0xA4A4, 0x4E2D},
        {"KSC-EUC-H", "Korea1", 0xB0A1, 0xAC00},
        {"KSCms-UHC-H", "Korea1", 0x8141, 0xAC02},
        {"GBK-EUC-H", "GB1", 0xFFFF, -1},  // outside the CMap
    };
    for (const Case& c : cases) {
        auto doc = font_doc(type0(c.cmap), descendant(c.ordering));
        PageFontMaps maps = page_font_maps(*doc, 0);
        // text_of gives {-1} for a code with no entry, so the last case, 0xFFFF, asks for an
        // absent entry and not for a replacement character.
        const std::vector<int> want = c.expected < 0 ? std::vector<int>{-1} : std::vector<int>{c.expected};
        EXPECT_EQ(text_of(maps.unicode["F1"], c.code), want) << c.cmap << " " << std::hex << c.code;
    }
}

// A code inside the CMap whose CID has no text gets an entry holding U+FFFD. That differs from a
// code outside the CMap, which gets no entry at all.
TEST(PredefinedCMaps, CodesWhoseCidHasNoTextGiveNoCharacter) {
    const PredefinedCMapRecord* cmap = find_predefined_cmap("KSCpc-EUC-H");
    ASSERT_NE(cmap, nullptr);
    const FontUnicodeMap& cid_text = load_collection_unicode_cmap("Adobe-Korea1");
    int textless = -1;
    // The code under test is searched for at run time: the first one whose CID is missing from the
    // Korea1 text map. The test thus keeps working when the tables change, as long as one such CID
    // remains.
    for (const auto& [code, cid] : predefined_cmap_cids(*cmap)) {
        if (!cid_text.count(static_cast<int>(cid))) {
            textless = static_cast<int>(code);
            break;
        }
    }
    // Without this stop, -1 would be looked up as if it were a code.
    ASSERT_GE(textless, 0) << "every CID of the CMap has text";
    auto doc = font_doc(type0("KSCpc-EUC-H"), descendant("Korea1"));
    PageFontMaps maps = page_font_maps(*doc, 0);
    EXPECT_EQ(text_of(maps.unicode["F1"], textless), std::vector<int>{0xFFFD}) << std::hex << textless;
    // An ordinary code of the same font still gets its text, so the U+FFFD above is not the result
    // of a map that failed as a whole.
    EXPECT_EQ(text_of(maps.unicode["F1"], 0xB0A1), std::vector<int>{0xAC00});
}

TEST(PredefinedCMaps, CodespacesAndWidthsComeFromTheCMap) {
    const PredefinedCMapRecord* cmap = find_predefined_cmap("90ms-RKSJ-H");
    ASSERT_NE(cmap, nullptr);
    // The lookup wants the whole name: a bare prefix finds nothing, and neither does a name with a
    // path in front of it.
    EXPECT_EQ(find_predefined_cmap("90ms-RKSJ"), nullptr);
    EXPECT_EQ(find_predefined_cmap("../90ms-RKSJ-H"), nullptr);
    const uint32_t cid_a = predefined_cmap_cids(*cmap).at(0x82A0);
    const uint32_t cid_i = predefined_cmap_cids(*cmap).at(0x82A2);
    // If the CID equalled the code, the checks below could not tell a width stored by code from
    // one stored by CID.
    ASSERT_NE(cid_a, 0x82A0u);

    // Both /W forms are used: "cid [600]" lists widths from one CID on, and "cid cid 700" gives
    // one width to a range, here of a single CID. The expected values are 600/1000 = 0.6 and
    // 700/1000 = 0.7.
    const std::string widths =
        "/W [" + std::to_string(cid_a) + " [600] " + std::to_string(cid_i) + " " + std::to_string(cid_i) + " 700]";
    auto doc = font_doc(type0("90ms-RKSJ-H"), descendant("Japan1", widths));
    PageFontMaps maps = page_font_maps(*doc, 0);
    const FontWidthMap& w = maps.widths["F1"];
    EXPECT_FLOAT_EQ(w.at(0x82A0), 0.6f);
    EXPECT_FLOAT_EQ(w.at(0x82A2), 0.7f);
    EXPECT_EQ(w.count(static_cast<int>(cid_a)), 0u);  // not by CID: no code of the CMap maps to it as a code
    // The /DW value is kept in the same map under a reserved key.
    EXPECT_FLOAT_EQ(w.at(kWidthKeyDefault), 1.0f);

    // One-byte and two-byte codes, longest first, as a CMap stream's ranges are sorted.
    const std::vector<CorCodeSpaceRange> spaces = maps.codespaces["F1"];
    // front() and back() on an empty vector are undefined, hence the assertion first.
    ASSERT_FALSE(spaces.empty());
    EXPECT_EQ(spaces.front().nbytes, 2);
    EXPECT_EQ(spaces.back().nbytes, 1);
    EXPECT_NE(std::find(spaces.begin(), spaces.end(), CorCodeSpaceRange{2, 0x8140, 0x9FFC}), spaces.end());
    // The CMap mixes one-byte and two-byte codes, and the single byte count reported for the font
    // is the longer one.
    EXPECT_EQ(maps.code_bytes["F1"], 2);
}

TEST(PredefinedCMaps, EveryRecordIsSoundAndSorted) {
    ASSERT_GT(kPredefinedCMapCount, 30);
    for (int i = 0; i < kPredefinedCMapCount; ++i) {
        const PredefinedCMapRecord& r = kPredefinedCMaps[i];
        // Strictly less means sorted with no name twice. The string_view wrappers matter: a bare <
        // on two const char pointers would compare addresses.
        if (i > 0) EXPECT_LT(std::string_view(kPredefinedCMaps[i - 1].name), std::string_view(r.name));
        // Comparing addresses shows that the search returns the table's own record and reaches
        // each one by name.
        EXPECT_EQ(find_predefined_cmap(r.name), &r);
        if (r.base) EXPECT_NE(find_predefined_cmap(r.base), nullptr) << r.name;
        EXPECT_GT(r.codespace_count, 0) << r.name;
        // Runs are inclusive at both ends and may hold a single code (low equal to high). Each
        // must start above the end of the one before, so no code lies in two runs.
        for (int k = 0; k < r.run_count; ++k) {
            EXPECT_LE(r.runs[k].low, r.runs[k].high) << r.name;
            if (k > 0) EXPECT_LT(r.runs[k - 1].high, r.runs[k].low) << r.name;
        }
        EXPECT_FALSE(predefined_cmap_unicode(r).empty()) << r.name;
    }
}

}  // namespace
