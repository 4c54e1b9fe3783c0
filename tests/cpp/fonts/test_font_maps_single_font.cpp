// Single-font accessors and completion of Unicode maps from font programs.
#include <gtest/gtest.h>

#include "fonts/cid_to_gid_map.h"
#include "fonts/font_program_unicode.h"
#include "fonts/font_value_memo.h"
#include "fonts/symbol_font_tables.h"
#include "font_maps_fixture.h"

using namespace CorExtract;
using namespace font_maps_test;

namespace {

// Wraps the small fixture font as an unfiltered stream object. The tests below rely on its glyph 2
// being B and its glyph 4 being named "char44".
std::string ttf_stream() { return stream_body(read_fixture("font_maps_abc.ttf")); }

// The lookup by id reads the cache and builds nothing, so both it and the patch fail until the
// font has a cached map.
TEST(FontMapsSingleFont, UnicodeMapByIdAndLazyPatch) {
    auto doc = font_doc("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMSY10 >>");
    EXPECT_EQ(doc->get_font_unicode_map_by_id(10), nullptr);
    EXPECT_FALSE(doc->patch_font_unicode_map_lazily(10));

    // Seeding the cache by hand gives a known start with one entry, 0x41. Code 0 is absent, which
    // leaves it for the symbol table to supply.
    auto seeded = std::make_shared<const FontUnicodeMap>(FontUnicodeMap{{0x41, {0x41}}});
    doc->font_unicode_cache[10] = seeded;
    // This page map is taken before the patch and checked at the end of the test. It must still
    // lack code 0 then: the patch puts a new map in the cache and leaves the map that earlier
    // callers hold unchanged.
    auto page_before = doc->get_page_font_unicode_map(0);
    EXPECT_EQ(doc->get_font_unicode_map_by_id(10).get(), seeded.get());
    ASSERT_TRUE(doc->patch_font_unicode_map_lazily(10));
    auto patched = doc->get_font_unicode_map_by_id(10);
    // Pins the table value first, so that a changed table is not mistaken for a failed patch.
    ASSERT_EQ(get_oms_mapping().at(0), 0x2212);
    EXPECT_EQ(text_of(*patched, 0), std::vector<int>{0x2212});
    EXPECT_EQ(text_of(*patched, 0x41), std::vector<int>{0x41});
    EXPECT_EQ(text_of(*page_before["F1"], 0), std::vector<int>{-1});
}

// An all-pages worker keeps the font values it has read; a map replaced since is read anew.
TEST(FontMapsSingleFont, KeptValuesGiveWayToALazyPatch) {
    auto doc = font_doc("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMSY10 >>");
    doc->font_unicode_cache[10] = std::make_shared<const FontUnicodeMap>(FontUnicodeMap{{0x41, {0x41}}});
    // The object is not named again; it does its work by being alive during the lookups below.
    KeptFontValues keep;
    // This read is needed for more than its own check: it brings the unpatched map among the kept
    // values, so the read after the patch shows that a kept value is replaced.
    EXPECT_EQ(text_of(*doc->get_page_font_unicode_map(0)["F1"], 0), std::vector<int>{-1});
    ASSERT_TRUE(doc->patch_font_unicode_map_lazily(10));
    EXPECT_EQ(text_of(*doc->get_page_font_unicode_map(0)["F1"], 0), std::vector<int>{0x2212});
    EXPECT_EQ(text_of(*doc->get_page_font_unicode_map(0)["F1"], 0x41), std::vector<int>{0x41});
}

TEST(FontMapsSingleFont, EmbeddedStreamIsTheStoredBytes) {
    // The stream is labelled /FlateDecode but its body does not inflate. Getting exactly these
    // bytes back therefore shows that the accessor does not run the filter.
    const std::string packed = "x\x9c\x01\x02\x03 not inflated";
    auto doc = one_page_doc(
        "<< /F1 10 0 R /F2 11 0 R /F3 14 0 R >>",
        {{10, "<< /Subtype /TrueType /FontDescriptor 12 0 R >>"},
         {11, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [15 0 R] >>"},
         {12, "<< /FontFile 16 0 R /FontFile2 13 0 R >>"},
         {13, stream_body(packed, "/Filter /FlateDecode")},
         {14, "<< /Subtype /Type1 /FontDescriptor << /FontFile3 17 0 R /FontFile 13 0 R >> >>"},
         {15, "<< /Subtype /CIDFontType2 /FontDescriptor 12 0 R >>"},
         {16, stream_body("other")},
         {17, "<< /Length 3 >>"}});
    // Descriptor 12 has both /FontFile and /FontFile2. The bytes of /FontFile2 are expected, not
    // the "other" body of object 16.
    EXPECT_EQ(doc->get_embedded_font_stream(10), bytes_of_string(packed));
    // The Type0 font has no descriptor of its own, so the program is reached through its
    // descendant, object 15, which shares descriptor 12.
    EXPECT_EQ(doc->get_embedded_font_stream(11), bytes_of_string(packed));
    EXPECT_TRUE(doc->get_embedded_font_stream(14).empty());  // /FontFile3 decides, and has no stream
    // No object 99 exists; an unknown font number gives empty bytes and no error.
    EXPECT_TRUE(doc->get_embedded_font_stream(99).empty());
}

TEST(FontMapsSingleFont, DescendantsDescriptorsAndCidToGidMaps) {
    // Font 10 names its descendant directly, without the usual array, while 14 and 16 use arrays.
    // The stream bodies pass an explicit length because a std::string built from the bare literal
    // would end at its first zero byte.
    auto doc = one_page_doc("<< /F1 10 0 R >>",
                            {{10, "<< /Subtype /Type0 /DescendantFonts 11 0 R >>"},
                             {11, "<< /Subtype /CIDFontType2 /CIDToGIDMap 12 0 R /FontDescriptor << /Flags 4 >> >>"},
                             {12, stream_body(std::string("\x00\x05\x00\x07\x01", 5))},
                             {13, stream_body(std::string("\x00\x05\x00\x07", 4))},
                             {14, "<< /Subtype /Type0 /DescendantFonts [15 0 R] >>"},
                             {15, "<< /Subtype /CIDFontType2 /CIDToGIDMap /Identity >>"},
                             {16, "<< /Subtype /Type0 /DescendantFonts [17 0 R] >>"},
                             {17, "<< /Subtype /CIDFontType2 /CIDToGIDMap 13 0 R >>"}});
    CorPdfObject out;
    ASSERT_TRUE(doc->resolve_type0_descendant_font(doc->read_obj(10), out));
    EXPECT_EQ(out.num, 11);
    // Object 11 is itself a descendant and has none below it, so the call fails.
    EXPECT_FALSE(doc->resolve_type0_descendant_font(doc->read_obj(11), out));
    // A failed call also clears the output: num goes back to 0 and does not keep the 11 of the
    // call before.
    EXPECT_EQ(out.num, 0);
    std::string descriptor;
    // The descriptor belongs to the descendant, so this one call covers both the step from Type0
    // to CIDFont and an inline dictionary, which comes back as its text.
    ASSERT_TRUE(doc->resolve_font_descriptor_dict(doc->read_obj(10), descriptor));
    EXPECT_EQ(descriptor, "<< /Flags 4 >>");
    EXPECT_FALSE(doc->resolve_font_descriptor_dict(doc->read_obj(15), descriptor));

    // The stream holds two bytes per CID, so an odd length cannot be a whole table and the map is
    // rejected outright.
    EXPECT_FALSE(doc->load_cid_to_gid_map(doc->read_obj(10)).valid);  // five bytes
    // The name /Identity is reported by a flag with an empty table, so callers have to test the
    // flag before they index gids.
    CidToGidMap identity = doc->load_cid_to_gid_map(doc->read_obj(14));
    EXPECT_TRUE(identity.valid && identity.identity && identity.gids.empty());
    CidToGidMap vec = doc->load_cid_to_gid_map(doc->read_obj(16));
    EXPECT_TRUE(vec.valid && !vec.identity);
    // Big-endian pairs indexed by CID: 00 05 sends CID 0 to glyph 5, and 00 07 sends CID 1 to
    // glyph 7.
    EXPECT_EQ(vec.gids, (std::vector<uint16_t>{5, 7}));
    EXPECT_FALSE(doc->load_cid_to_gid_map(doc->read_obj(11)).valid);
}

TEST(FontMapsSingleFont, FillFromTheProgramAndItsCache) {
    auto doc = font_doc("<< /Subtype /TrueType /BaseFont /FillTest /FontDescriptor 12 0 R >>",
                        {{12, "<< /FontFile2 13 0 R >>"}, {13, ttf_stream()}});
    const CorPdfObject font = doc->read_obj(10);
    // The cache key is made from the program's bytes and the base font name, so the name here must
    // match /BaseFont for the entry to be found.
    const uint64_t key = freetype_data_cache_key(doc->get_embedded_font_stream(10), "FillTest");
    {
        // The shared lock ends with this block, before the fill below adds its entry to the same
        // cache.
        std::shared_lock<std::shared_mutex> lock(freetype_data_cache_lock());
        EXPECT_EQ(freetype_data_cache().count(key), 0u);
    }
    // Three starting states: 0x42 holds U+FFFD and may be replaced, 0x43 holds real text and must
    // stay, and 0x45 has an entry with no text. Codes 0x30, 0x31 and 0x44 have no entry yet.
    FontUnicodeMap first{{0x42, {0xFFFD}}, {0x43, {0x263A}}, {0x45, {}}};
    // Glyph names by code, as an encoding would give them. The name for 0x31 asks for a value just
    // above U+10FFFF, the last code point.
    const std::map<int, std::string> names{{0x30, "Alpha"}, {0x42, "C"}, {0x31, "u110000"}};
    doc->fill_missing_unicode_from_freetype(font, first, names);
    EXPECT_EQ(text_of(first, 0x30), std::vector<int>{0x391});  // the glyph name itself
    EXPECT_EQ(text_of(first, 0x42), std::vector<int>{0x43});   // name -> glyph C -> its charmap text
    EXPECT_EQ(text_of(first, 0x43), std::vector<int>{0x263A}); // real text is kept
    EXPECT_EQ(text_of(first, 0x44), std::vector<int>{0x44});   // glyph "char44"
    EXPECT_EQ(text_of(first, 0x31), std::vector<int>{-1});     // out-of-range name ends the search
    EXPECT_EQ(text_of(first, 0x45), std::vector<int>{});  // nothing fills it; it stays as it was

    std::shared_ptr<CachedFreetypeData> entry;
    {
        std::shared_lock<std::shared_mutex> lock(freetype_data_cache_lock());
        // The assertion has to stop the test when the key is missing, because operator[] in the
        // next step would then insert an element while just a shared lock is held.
        ASSERT_EQ(freetype_data_cache().count(key), 1u);
        entry = freetype_data_cache()[key];
    }
    EXPECT_FALSE(entry->is_substitute);
    EXPECT_EQ(entry->name_to_gid->at("char44"), 4u);
    // The second call works from the cache entry and gives the same result.
    FontUnicodeMap second{{0x42, {0xFFFD}}, {0x43, {0x263A}}, {0x45, {}}};
    doc->fill_missing_unicode_from_freetype(font, second, names);
    EXPECT_EQ(second, first);
    std::shared_lock<std::shared_mutex> lock(freetype_data_cache_lock());
    // The same pointer as before shows that the second call reused the entry and did not put a new
    // one in its place.
    EXPECT_EQ(freetype_data_cache()[key].get(), entry.get());
}

TEST(FontMapsSingleFont, FillCompositeFonts) {
    // Both Type0 fonts reach the same program through descriptor 12. They differ in that the first
    // has an /Identity CID-to-glyph map and an /Encoding and the second has neither.
    auto doc = one_page_doc("<< /F1 10 0 R /F2 14 0 R >>",
                            {{10, "<< /Subtype /Type0 /BaseFont /CidFill /Encoding /Identity-H /DescendantFonts [11 0 R] >>"},
                             {11, "<< /Subtype /CIDFontType2 /CIDToGIDMap /Identity /FontDescriptor 12 0 R >>"},
                             {12, "<< /FontFile2 13 0 R >>"},
                             {13, ttf_stream()},
                             {14, "<< /Subtype /Type0 /BaseFont /CidFill2 /DescendantFonts [15 0 R] >>"},
                             {15, "<< /Subtype /CIDFontType2 /FontDescriptor 12 0 R >>"}});
    FontUnicodeMap map;
    // With Identity-H and an identity glyph map, code, CID and glyph index are one number. Code 2
    // is therefore glyph 2 and takes its text, B, even though the map starts empty and no glyph
    // names are passed.
    doc->fill_missing_unicode_from_freetype(doc->read_obj(10), map, {});
    EXPECT_EQ(text_of(map, 2), std::vector<int>{0x42});
    EXPECT_EQ(text_of(map, 4), std::vector<int>{0x44});
    // Glyph 0 gets no entry.
    EXPECT_EQ(map.count(0), 0u);
    // The one seeded entry lets the comparison show both that nothing was added and that nothing
    // was lost.
    FontUnicodeMap untouched{{7, {0x37}}};
    doc->fill_missing_unicode_from_freetype(doc->read_obj(14), untouched, {});  // no /CIDToGIDMap
    EXPECT_EQ(untouched, (FontUnicodeMap{{7, {0x37}}}));
}

}  // namespace
