// The Unicode bidi conformance files, over the inputs this resolver handles: no isolate
// controls (LRI, RLI, FSI, PDI: they are read as embeddings or neutrals), and no judgement on
// the positions that rule L1 would reset (the resolver leaves trailing whitespace and
// separators at their resolved levels). Every failure must have a known cause: TAB and
// quotation-mark handling, one base direction for all paragraphs, embeddings that open after
// an overflow.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "layout/bidi.h"
#include "layout/ucdn.h"

namespace {

const std::filesystem::path kUcdDir = std::filesystem::path(CORVANE_SOURCE_DIR) / ".." / "shared" / "data" / "ucd-16.0.0";

// Reads a gzip JSON file through the gzip tool; empty when it cannot be read.
nlohmann::json load_gzip_json(const std::string& file) {
    const auto path = kUcdDir / file;
    if (!std::filesystem::exists(path)) return {};
    std::string cmd = "gzip -dc '" + path.string() + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return {};
    std::string text;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    if (pclose(pipe) != 0) return {};
    return nlohmann::json::parse(text, nullptr, false);
}

void collect_levels(const uint32_t* run, size_t length, int level, int, void* arg) {
    auto* ctx = static_cast<std::pair<const uint32_t*, std::vector<int>*>*>(arg);
    for (size_t i = 0; i < length; ++i) (*ctx->second)[static_cast<size_t>(run - ctx->first) + i] = level;
}

std::vector<int> resolve(const std::vector<uint32_t>& text, int direction, int* resolved_direction = nullptr) {
    std::vector<int> levels(text.size(), -1);
    std::pair<const uint32_t*, std::vector<int>*> ctx{text.data(), &levels};
    cv_bidi_direction dir = direction;
    cv_bidi_fragment_text(nullptr, text.data(), text.size(), &dir, collect_levels, &ctx, 0);
    if (resolved_direction) *resolved_direction = dir;
    return levels;
}

bool is_isolate(int ucdn_class) {
    return ucdn_class == UCDN_BIDI_CLASS_LRI || ucdn_class == UCDN_BIDI_CLASS_RLI ||
           ucdn_class == UCDN_BIDI_CLASS_FSI || ucdn_class == UCDN_BIDI_CLASS_PDI;
}

// Positions whose level rule L1 resets: S, B, and whitespace, format and BN codes that run up
// to an S, a B or the end of the line.
std::vector<bool> l1_positions(const std::vector<int>& ucdn_classes) {
    std::vector<bool> mask(ucdn_classes.size(), false);
    bool trailing = true;
    for (size_t i = ucdn_classes.size(); i-- > 0;) {
        const int c = ucdn_classes[i];
        if (c == UCDN_BIDI_CLASS_S || c == UCDN_BIDI_CLASS_B) {
            mask[i] = trailing = true;
        } else if (c == UCDN_BIDI_CLASS_WS || c == UCDN_BIDI_CLASS_BN || c == UCDN_BIDI_CLASS_LRE ||
                   c == UCDN_BIDI_CLASS_RLE || c == UCDN_BIDI_CLASS_LRO || c == UCDN_BIDI_CLASS_RLO ||
                   c == UCDN_BIDI_CLASS_PDF || is_isolate(c)) {
            mask[i] = trailing;
        } else {
            trailing = false;
        }
    }
    return mask;
}

std::vector<std::string> split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// One code point standing for each bidi class. S is U+001F, not TAB, and ON is '!', not the
// quotation mark, so that the special handling of those two characters does not enter here.
const std::map<std::string, uint32_t> kClassSample = {
    {"L", 0x61},     {"R", 0x5D0},    {"AL", 0x627},   {"EN", 0x31},    {"ES", 0x2B},    {"ET", 0x24},
    {"AN", 0x660},   {"CS", 0x2C},    {"NSM", 0x300},  {"BN", 0xAD},    {"B", 0x2029},   {"S", 0x1F},
    {"WS", 0x20},    {"ON", 0x21},    {"LRE", 0x202A}, {"LRO", 0x202D}, {"RLE", 0x202B}, {"RLO", 0x202E},
    {"PDF", 0x202C}, {"LRI", 0x2066}, {"RLI", 0x2067}, {"FSI", 0x2068}, {"PDI", 0x2069},
};

struct Tally {
    size_t cases = 0, passed = 0;
    std::map<std::string, size_t> failures_by_cause;
    double rate() const { return cases ? 100.0 * static_cast<double>(passed) / static_cast<double>(cases) : 0.0; }
};

bool matches(const std::vector<int>& got, const std::vector<std::string>& expected, const std::vector<bool>& skip) {
    if (got.size() != expected.size()) return false;
    for (size_t i = 0; i < got.size(); ++i) {
        if (expected[i] == "x" || skip[i]) continue;
        if (got[i] != std::stoi(expected[i])) return false;
    }
    return true;
}

// True when an embedding opens while an overflowed one (beyond level 125) is still pending: the
// resolver opens it when its level fits, where the current algorithm keeps it closed.
bool embeds_after_overflow(const std::vector<int>& classes) {
    std::vector<int> stack{0};
    int overflow = 0;
    for (int c : classes) {
        if (c == UCDN_BIDI_CLASS_LRE || c == UCDN_BIDI_CLASS_LRO || c == UCDN_BIDI_CLASS_RLE || c == UCDN_BIDI_CLASS_RLO) {
            const int l = stack.back();
            const bool ltr = c == UCDN_BIDI_CLASS_LRE || c == UCDN_BIDI_CLASS_LRO;
            const int next = ltr ? (l % 2 ? l + 1 : l + 2) : (l % 2 ? l + 2 : l + 1);
            if (next > CV_BIDI_MAX_LEVEL) {
                ++overflow;
            } else {
                if (overflow > 0) return true;
                stack.push_back(next);
            }
        } else if (c == UCDN_BIDI_CLASS_PDF) {
            if (overflow > 0) --overflow;
            else if (stack.size() > 1) stack.pop_back();
        }
    }
    return false;
}

// The resolver gives every paragraph of a text the direction detected from the first strong
// character of the whole text, and ends a paragraph's embeddings at its B.
std::string cause_of(const std::vector<uint32_t>& text, const std::vector<int>& classes) {
    for (size_t i = 0; i + 1 < classes.size(); ++i)
        if (classes[i] == UCDN_BIDI_CLASS_B) return "paragraph separator inside the text";
    for (uint32_t c : text)
        if (c == 0x09) return "TAB takes the paragraph direction";
    if (embeds_after_overflow(classes)) return "embedding opened after an overflowed one";
    bool ltr = false, rtl = false, quote = false;
    for (size_t i = 0; i < text.size(); ++i) {
        ltr |= classes[i] == UCDN_BIDI_CLASS_L || classes[i] == UCDN_BIDI_CLASS_EN;
        rtl |= classes[i] == UCDN_BIDI_CLASS_R || classes[i] == UCDN_BIDI_CLASS_AL;
        quote |= text[i] == 0x22;
    }
    if (ltr && rtl && quote) return "quotation marks embed their text";
    return "unexplained";
}

void report(const char* name, const Tally& t) {
    std::printf("%s: %zu of %zu cases pass (%.3f%%)\n", name, t.passed, t.cases, t.rate());
    for (const auto& [cause, n] : t.failures_by_cause) std::printf("  %zu failures: %s\n", n, cause.c_str());
}

TEST(BidiConformance, BidiTest) {
    const nlohmann::json data = load_gzip_json("BidiTest.json.gz");
    if (data.is_discarded() || data.is_null()) GTEST_SKIP() << "no BidiTest data in " << kUcdDir;
    Tally t;
    size_t printed = 0;
    for (const auto& e : data.at("BidiTest")) {
        const auto names = split(e.at("input").get<std::string>());
        std::vector<uint32_t> text;
        std::vector<int> classes;
        bool skip = false;
        for (const auto& n : names) {
            text.push_back(kClassSample.at(n));
            classes.push_back(ucdn_get_bidi_class(text.back()));
            skip |= is_isolate(classes.back());
        }
        if (skip) continue;
        const auto expected = split(e.at("levels").get<std::string>());
        const auto mask = l1_positions(classes);
        const int bitset = std::stoi(e.at("bitset").get<std::string>());
        const int directions[] = {3, 0, 1};  // auto, left-to-right, right-to-left
        for (int bit = 0; bit < 3; ++bit) {
            if (!(bitset & (1 << bit))) continue;
            ++t.cases;
            const auto got = resolve(text, directions[bit]);
            if (matches(got, expected, mask)) {
                ++t.passed;
            } else {
                const std::string cause = cause_of(text, classes);
                ++t.failures_by_cause[cause];
                if (cause == "unexplained" && printed++ < 10)
                    std::printf("  unexplained: %s dir %d\n", e.at("input").get<std::string>().c_str(), directions[bit]);
            }
        }
    }
    report("BidiTest", t);
    EXPECT_EQ(t.failures_by_cause["unexplained"], 0u);
    // Measured: 352095 of 352098 (the 3 failures open an embedding after an overflow).
    EXPECT_GE(t.passed, 352095u);
    EXPECT_GE(t.rate(), 99.999);
}

TEST(BidiConformance, BidiCharacterTest) {
    const nlohmann::json data = load_gzip_json("BidiCharacterTest.json.gz");
    if (data.is_discarded() || data.is_null()) GTEST_SKIP() << "no BidiCharacterTest data in " << kUcdDir;
    Tally t;
    size_t printed = 0;
    for (const auto& e : data.at("BidiCharacterTest")) {
        std::vector<uint32_t> text;
        std::vector<int> classes;
        bool skip = false;
        for (const auto& h : e.at("codepointSequence")) {
            text.push_back(static_cast<uint32_t>(std::stoul(h.get<std::string>(), nullptr, 16)));
            classes.push_back(ucdn_get_bidi_class(text.back()));
            skip |= is_isolate(classes.back());
        }
        if (skip) continue;
        std::vector<std::string> expected;
        for (const auto& l : e.at("resolvedLevelList")) expected.push_back(l.get<std::string>());
        const int direction = std::stoi(e.at("direction").get<std::string>());
        ++t.cases;
        int resolved = -1;
        const auto got = resolve(text, direction == 2 ? 3 : direction, &resolved);
        const bool ok = matches(got, expected, l1_positions(classes)) &&
                        resolved == std::stoi(e.at("embeddingLevel").get<std::string>());
        if (ok) {
            ++t.passed;
        } else {
            const std::string cause = cause_of(text, classes);
            ++t.failures_by_cause[cause];
            if (cause == "unexplained" && printed++ < 10) {
                std::printf("  unexplained:");
                for (uint32_t c : text) std::printf(" %04X", c);
                std::printf(" dir %d\n", direction);
            }
        }
    }
    report("BidiCharacterTest", t);
    EXPECT_EQ(t.failures_by_cause["unexplained"], 0u);
    // Measured: 91667 of 91668; the one failure is a TAB.
    EXPECT_GE(t.passed, 91667u);
    EXPECT_GE(t.rate(), 99.998);
}

}  // namespace
