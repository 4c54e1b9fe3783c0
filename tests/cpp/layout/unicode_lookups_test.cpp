#include "layout/unicode_lookups.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace CorExtract {
namespace {

bool above_31(int v) { return v > 31; }

// Many maps that share codes with different values, each on its own allocation, looked up in
// a random order far beyond the table's size, so that one code of two maps often lands in one
// slot: every answer is the map's own, whichever map and code last took the slot.
TEST(UnicodeLookups, AnswersLikeTheMapsWhateverTookTheSlot) {
    std::vector<std::unique_ptr<FontUnicodeMap>> maps;
    for (int k = 0; k < 1000; ++k) {
        auto map = std::make_unique<FontUnicodeMap>();
        for (int code = 0; code < 40; ++code) {
            if ((code + k) % 5 == 0) continue;  // absent
            if ((code + k) % 7 == 0)
                (*map)[code] = {};  // present, but maps to nothing
            else
                (*map)[code] = code % 3 == 0 ? std::vector<int>{7, code} : std::vector<int>{code + 1000 * k};
        }
        maps.push_back(std::move(map));
    }
    UnicodeLookups lookups;
    std::mt19937 rng(5);
    for (int n = 0; n < 300000; ++n) {
        const FontUnicodeMap& map = *maps[rng() % maps.size()];
        const int code = static_cast<int>(rng() % 42) - 1;
        const auto found = lookups.find(map, code, above_31);
        const auto it = map.find(code);
        if (it == map.end() || it->second.empty()) {
            ASSERT_TRUE(found.mapped.empty()) << code;
            continue;
        }
        ASSERT_EQ(found.mapped.data(), it->second.data()) << code;
        ASSERT_EQ(found.mapped.size(), it->second.size()) << code;
        ASSERT_EQ(found.first, it->second[0]) << code;
        ASSERT_EQ(found.plain, it->second[0] > 31) << code;
    }
}

TEST(UnicodeLookups, ClearForgetsEveryLookup) {
    FontUnicodeMap map{{65, {65}}};
    UnicodeLookups lookups;
    EXPECT_TRUE(lookups.find(map, 65, above_31).plain);
    // A page's maps may change or go between pages; the run clears the lookups between them.
    map[65] = {9};
    map[66] = {66};
    lookups.clear();
    const auto found = lookups.find(map, 65, above_31);
    EXPECT_EQ(std::vector<int>(found.mapped.begin(), found.mapped.end()), std::vector<int>{9});
    EXPECT_FALSE(found.plain);
    EXPECT_FALSE(lookups.find(map, 66, above_31).mapped.empty());
}

}  // namespace
}  // namespace CorExtract
