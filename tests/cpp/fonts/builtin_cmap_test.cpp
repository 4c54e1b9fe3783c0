/*
 * Checks the maps from character codes to sequences of Unicode code points, fetched by CMap name
 * or by character collection, and the conversion that builds such a map from a raw table record.
 * The loaders return references, so the tests compare addresses as well as contents: equal names
 * must share one map, and names without a map must share one empty map. The conversion test feeds
 * a hand-made record with broken entries, and the last test has many threads request the same map
 * at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fonts/builtin_cmap.h"

namespace CorExtract {
namespace {

using Seq = std::vector<int>;

TEST(BuiltinCMap, IdentityHMapsEveryScalarCodeToItself) {
    const FontUnicodeMap& m = load_system_unicode_cmap_by_name("Identity-H");
    EXPECT_EQ(m.count(0), 0u);
    EXPECT_EQ(m.at(1), Seq{1});
    EXPECT_EQ(m.at(0xD7FF), Seq{0xD7FF});
    EXPECT_EQ(m.count(0xD800), 0u);  // surrogates are no text
    EXPECT_EQ(m.count(0xDFFF), 0u);
    EXPECT_EQ(m.at(0xE000), Seq{0xE000});
    EXPECT_EQ(m.at(0xFFFF), Seq{0xFFFF});
    // Codes 1 to 0xFFFF are 65,535 entries; taking out the 2,048 surrogates leaves 63,487, so the
    // size also proves there are no other gaps.
    EXPECT_EQ(m.size(), 0xFFFFu - 0x800u);
}

TEST(BuiltinCMap, UnknownAndReverseMapsAreTheSharedEmptyMap) {
    const FontUnicodeMap& empty = load_system_unicode_cmap_by_name("no such cmap");
    EXPECT_TRUE(empty.empty());
    // Names match exactly: a different case, a leading slash or a trailing space is enough to
    // miss. Comparing addresses shows that a miss hands back the same object, not a fresh empty
    // map.
    for (const char* name : {"Identity-V", "identity-h", "/Identity-H", "Adobe-Japan1-UCS2 ", "UniJIS-UCS2-H",
                             "UniGB-UTF16-V", "UniKS-UCS2-H", "UniCNS-UTF16-H", "UniJIS-X", ""})
        EXPECT_EQ(&load_system_unicode_cmap_by_name(name), &empty) << name;
}

TEST(BuiltinCMap, AdobeJapan1RowsAndIdentity) {
    const FontUnicodeMap& m = load_system_unicode_cmap_by_name("Adobe-Japan1-UCS2");
    EXPECT_EQ(&m, &load_system_unicode_cmap_by_name("Adobe-Japan1-UCS2"));
    EXPECT_EQ(m.at(0), Seq{0xFFFD});
    for (int cid = 1; cid <= 60; ++cid) EXPECT_EQ(m.at(cid), Seq{0x1F + cid}) << cid;
    EXPECT_EQ(m.at(61), Seq{0xA5});
    // The row has one break in it: CID 60 gives 0x5B, CID 61 gives the yen sign where ASCII has
    // the backslash 0x5C, and CID 62 resumes at 0x5D, running to 0x7B at CID 92.
    for (int cid = 62; cid <= 92; ++cid) EXPECT_EQ(m.at(cid), Seq{0x5D + cid - 62}) << cid;
    // A character beyond 0xFFFF is a single element of the sequence, not a surrogate pair.
    EXPECT_EQ(m.at(7641), Seq{0x28CDD});
    // The packaged edition maps CID 8061 ("0.") to U+1F100 DIGIT ZERO FULL STOP; older editions
    // gave the two characters U+0030 U+002E.
    EXPECT_EQ(m.at(8061), Seq{0x1F100});
    EXPECT_EQ(m.at(8189), (Seq{0x73, 0x65, 0x63}));  // several code points ("sec")
    // Sequences of the packaged edition lose their variation selectors.
    EXPECT_EQ(m.at(0x46D), Seq{0x9022});
    // The packaged edition (Supplement 7) runs two CIDs past the 23,058 of Supplement 6.
    EXPECT_EQ(m.size(), 23060u);
    EXPECT_EQ(m.count(23059), 1u);
    EXPECT_EQ(m.count(23060), 0u);
}

TEST(BuiltinCMap, CollectionSpans) {
    struct Span {
        const char* name;
        size_t entries;
        int highest;
    };
    // CIDs start at 0, so 19,179 entries with 19,178 as the highest leave no gap, while 18,076
    // entries up to 18,351 mean that 276 CIDs have no text.
    const Span spans[] = {
        {"Adobe-CNS1-UCS2", 19179, 19178},
        {"Adobe-Korea1-UCS2", 18076, 18351},
    };
    for (const auto& s : spans) {
        const FontUnicodeMap& m = load_system_unicode_cmap_by_name(s.name);
        EXPECT_EQ(m.size(), s.entries) << s.name;
        EXPECT_EQ(m.at(0), Seq{0xFFFD}) << s.name;
        EXPECT_EQ(m.count(s.highest), 1u) << s.name;
        int highest = 0;
        for (const auto& [code, seq] : m) {
            highest = std::max(highest, code);
            for (int cp : seq) {
                // These two ranges are Unicode's variation selectors, which must not reach the
                // extracted text in any sequence.
                EXPECT_FALSE(cp >= 0xFE00 && cp <= 0xFE0F) << s.name << " " << code;
                EXPECT_FALSE(cp >= 0xE0100 && cp <= 0xE01EF) << s.name << " " << code;
            }
        }
        EXPECT_EQ(highest, s.highest) << s.name;
    }
}

TEST(BuiltinCMap, TrueTypeUCS2FollowsTheStandardGlyphOrder) {
    const FontUnicodeMap& m = load_system_unicode_cmap_by_name("TrueType-UCS2");
    // The first three of the 258 glyphs have no text, so codes 3 to 257 make 255 entries.
    EXPECT_EQ(m.size(), 255u);
    EXPECT_EQ(m.count(0) + m.count(1) + m.count(2), 0u);
    EXPECT_EQ(m.at(3), Seq{0x20});     // space
    EXPECT_EQ(m.at(36), Seq{0x41});    // A
    EXPECT_EQ(m.at(257), Seq{0x111});  // dcroat, last of the 258
    EXPECT_EQ(m.count(258), 0u);
}

TEST(BuiltinCMap, CollectionLoader) {
    // Adobe-Japan2 has no table of its own here and is served by the Adobe-Japan1 map.
    EXPECT_EQ(&load_collection_unicode_cmap("Adobe-Japan2"), &load_system_unicode_cmap_by_name("Adobe-Japan1-UCS2"));
    EXPECT_EQ(&load_collection_unicode_cmap("Adobe-Korea1"), &load_system_unicode_cmap_by_name("Adobe-Korea1-UCS2"));
    const FontUnicodeMap& none = load_collection_unicode_cmap("Adobe-Identity");
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(&load_collection_unicode_cmap("Adobe-Japan1-6"), &none);
    EXPECT_EQ(&load_collection_unicode_cmap("adobe-japan1"), &none);
}

TEST(BuiltinCMap, ConversionDropsWhatIsNoText) {
    // The first range ends before it starts and gives nothing. The second keeps 0xD7FE and 0xD7FF
    // but loses its two surrogates, and in the third code 0x11 would reach 0x110000, past the last
    // code point.
    const BuiltinCMapRange ranges[] = {{5, 4, 0x41}, {0xD7FE, 0xD801, 0xD7FE}, {0x10, 0x11, 0x10FFFF}};
    // Codes from 0x80000000 do not fit the map's int keys, and a negative target is no character.
    const BuiltinCMapRange xranges[] = {{0x80000000u, 0x80000001u, 0x41}, {0x20, 0x20, -5}};
    const BuiltinCMapMRange mranges[] = {{1, 0}, {2, 3}, {3, 6}, {-1, 0}, {4, 99}, {5, 8}};
    // Each sequence is a length followed by its code points, and an mrange names the index of the
    // length. Index 0 keeps 0x41 and loses the surrogate, index 3 loses both values and so its
    // whole entry, and index 6 gives 0x42. Index 99 lies outside the ten values, and the length 5
    // at index 8 runs past their end.
    const int32_t dict[] = {2, 0x41, 0xD800, 2, 0, 0x110000, 1, 0x42, 5, 1};
    const BuiltinCMap rec = {"test", nullptr, 3, ranges, 2, xranges, 6, mranges, 10, dict};
    const FontUnicodeMap m = convert_builtin_cmap(rec);
    const FontUnicodeMap expected = {
        {0xD7FE, {0xD7FE}}, {0xD7FF, {0xD7FF}}, {0x10, {0x10FFFF}}, {1, {0x41}}, {3, {0x42}},
    };
    // Comparing whole maps also catches a dropped code left behind with an empty sequence.
    EXPECT_EQ(m, expected);
}

TEST(BuiltinCMap, ManyThreadsLoadingOneNameShareOneCompleteMap) {
    // A name no other test loads first, so the threads race for the first build.
    constexpr int kThreads = 16;
    std::vector<const FontUnicodeMap*> seen(kThreads, nullptr);
    std::vector<size_t> sizes(kThreads, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Each thread counts itself in and waits for the others, so that the loads start as
            // close together as possible.
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            const FontUnicodeMap& m = load_collection_unicode_cmap("Adobe-GB1");
            seen[i] = &m;
            // The size is read inside the thread, straight after the load: read after the join, it
            // could hide a map that was handed out before it was filled.
            sizes[i] = m.size();
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(sizes[i], 30284u);  // CIDs 0 to 30,283
    }
    EXPECT_EQ(seen[0], &load_system_unicode_cmap_by_name("Adobe-GB1-UCS2"));
    EXPECT_EQ(seen[0]->at(0), Seq{0xFFFD});
    EXPECT_EQ(seen[0]->count(30283), 1u);
}

}  // namespace
}  // namespace CorExtract
