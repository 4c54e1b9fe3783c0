/*
 * Turns the bytes of a ToUnicode CMap into a map from character code to code points by scanning a
 * flat token list. parse_tounicode_cmap first copies in the map named by usecmap, then walks the
 * tokens and hands each mapping block to read_char_block or read_range_block, which return the
 * index where the walk resumes. Both write through one ToUnicodeBuilder, so all blocks of the CMap
 * share one expansion budget. A source code that fails to parse ends only its own block, and what
 * was stored before it stays.
 */
#include "fonts/tounicode_cmap_parser.h"

#include <string>
#include <string_view>

#include "fonts/builtin_cmap.h"
#include "fonts/cmap_string_token.h"
#include "fonts/cmap_tokenizer.h"
#include "fonts/unicode_scalar.h"

namespace CorExtract {

namespace {

using Tokens = std::vector<std::string_view>;

// Compressed or otherwise binary data that reached us undecoded is not worth tokenizing.
bool looks_binary(const std::vector<uint8_t>& data) {
    size_t n = data.size() < 64 ? data.size() : 64;
    int odd = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = data[i];
        if (b >= 0x80 || (b >= 0x01 && b <= 0x08)) ++odd;
    }
    // Takes at least 17 odd bytes, so shorter data always passes; NUL bytes are not counted.
    return odd > 16;
}

// Bounds both ends of a range, so that one range covers at most 65536 codes.
constexpr int kMaxRangeCode = 0xFFFF;
constexpr int kMaxBlockDeclaredCount = 65535;
constexpr int kDefaultBlockEntryLimit = 65536;

// Writes entries into the caller's map and charges each to one budget. Assignment replaces what
// the code had, so a later entry wins over an earlier or inherited one.
class ToUnicodeBuilder {
public:
    explicit ToUnicodeBuilder(FontUnicodeMap& out) : out_(out) {}

    // Stores the storable part of `cps` for `code`; nothing when none is left or the budget is
    // spent.
    void store(int code, const std::vector<int>& cps) {
        std::vector<int> kept;
        kept.reserve(cps.size());
        for (int cp : cps)
            if (is_storable_code_point(cp)) kept.push_back(cp);
        if (kept.empty() || !spend(kept.size())) return;
        out_[code] = std::move(kept);
    }

    void store_one(int code, long long cp) {
        if (!is_storable_code_point(cp) || !spend(1)) return;
        out_[code] = {static_cast<int>(cp)};
    }

    // Whether a range of `codes` codes, each costing at least `per_code`, still fits.
    bool range_fits(long long codes, long long per_code) const {
        // Charges nothing; the store calls do that code by code. Asking first makes a range that
        // costs too much drop out whole instead of being cut off midway: with 100 units left, 60
        // codes of 2 code points need 120 and are skipped.
        if (per_code < 1) per_code = 1;
        return static_cast<unsigned long long>(codes * per_code) <= kMaxCMapExpansion - spent_;
    }

private:
    bool spend(size_t cost) {
        if (cost > kMaxCMapExpansion - spent_) return false;
        spent_ += cost;
        return true;
    }

    FontUnicodeMap& out_;
    // Never exceeds kMaxCMapExpansion, because spend checks first; the unsigned subtractions above
    // would wrap otherwise.
    size_t spent_ = 0;
};

size_t find_token(const Tokens& t, size_t from, std::string_view what) {
    while (from < t.size() && t[from] != what) ++from;
    return from;
}

int block_entry_limit(const Tokens& t, size_t open) {
    int declared = 0;
    // The count before the begin operator is only a hint: "2 beginbfchar" allows 8 entries. A
    // missing, zero or oversized count gives the default. The largest product, 65535 * 4 = 262140,
    // fits an int.
    if (open > 0 && parse_cmap_decimal_token(t[open - 1], declared) && declared >= 1 &&
        declared <= kMaxBlockDeclaredCount)
        return declared * 4;
    return kDefaultBlockEntryLimit;
}

// Moves i to the next hex string or end token; true when an entry can start there (at least two
// tokens left and not the end token).
bool seek_entry(const Tokens& t, size_t& i, std::string_view end_token) {
    while (i < t.size() && t[i] != end_token && !is_cmap_hex_token(t[i])) ++i;
    return i + 1 < t.size() && t[i] != end_token;
}

// Returns the index of the block's end token (or t.size()).
size_t read_char_block(const Tokens& t, size_t open, std::string_view end_token, bool cid,
                       ToUnicodeBuilder& b) {
    const int limit = block_entry_limit(t, open);
    size_t i = open + 1;
    std::vector<int> cps;
    for (int entries = 0; entries < limit; ++entries) {
        if (i >= t.size() || t[i] == end_token) return i;
        if (!seek_entry(t, i, end_token)) return i;
        int code = 0;
        // After an unusable code the pairing of the following tokens is in doubt, so the rest of
        // the block is given up.
        if (!parse_cmap_source_code(t[i], code)) return find_token(t, i, end_token);
        std::string_view dest = t[i + 1];
        if (cid) {
            int cid_value = 0;
            if (parse_cmap_decimal_token(dest, cid_value)) b.store_one(code, cid_value);
        } else if (is_cmap_string_token(dest)) {
            cps.clear();
            if (parse_cmap_destination(dest, cps)) b.store(code, cps);
        }
        // A destination of the wrong kind costs only its own entry; the pair is stepped over all
        // the same.
        i += 2;
    }
    return find_token(t, i, end_token);
}

size_t read_range_block(const Tokens& t, size_t open, std::string_view end_token, bool cid,
                        ToUnicodeBuilder& b) {
    const int limit = block_entry_limit(t, open);
    size_t i = open + 1;
    std::vector<int> cps;
    for (int entries = 0; entries < limit; ++entries) {
        if (i >= t.size() || t[i] == end_token) return i;
        if (!seek_entry(t, i, end_token)) return i;
        int low = 0, high = 0;
        if (!parse_cmap_source_code(t[i], low) || !parse_cmap_source_code(t[i + 1], high) ||
            low > kMaxRangeCode || high > kMaxRangeCode || low > high)
            return find_token(t, i, end_token);
        if (i + 2 >= t.size()) return t.size();
        std::string_view dest = t[i + 2];
        const long long count = static_cast<long long>(high) - low + 1;

        if (cid) {
            int first = 0;
            if (!parse_cmap_decimal_token(dest, first)) return find_token(t, i, end_token);
            if (b.range_fits(count, 1))
                for (int code = low; code <= high; ++code) b.store_one(code, static_cast<long long>(first) + (code - low));
            i += 3;
        } else if (dest == "[") {
            // The array gives one string per code: <05> <07> [<0041> <0042> <0043>] maps 5, 6 and
            // 7 to A, B and C. Surplus strings are read but not stored, and a string that fails to
            // parse still uses up its code, so that later ones stay aligned.
            size_t j = i + 3;
            long long code = low;
            while (j < t.size() && t[j] != "]" && t[j] != end_token) {
                if (is_cmap_string_token(t[j])) {
                    if (code <= high) {
                        cps.clear();
                        if (parse_cmap_destination(t[j], cps)) b.store(static_cast<int>(code), cps);
                    }
                    ++code;
                }
                ++j;
            }
            if (j < t.size() && t[j] == "]") ++j;
            i = j;
        } else if (is_cmap_string_token(dest)) {
            cps.clear();
            if (parse_cmap_destination(dest, cps) && b.range_fits(count, static_cast<long long>(cps.size()))) {
                if (cps.size() == 1) {
                    for (int code = low; code <= high; ++code)
                        b.store_one(code, static_cast<long long>(cps[0]) + (code - low));
                } else {
                    // Only the last code point counts up: <10> <12> <00660069> gives 66 69, 66 6A
                    // and 66 6B.
                    for (int code = low; code <= high; ++code) {
                        b.store(code, cps);
                        ++cps.back();
                    }
                }
            }
            i += 3;
        } else {
            return find_token(t, i, end_token);
        }
    }
    return find_token(t, i, end_token);
}

}  // namespace

FontUnicodeMap parse_tounicode_cmap(const std::vector<uint8_t>& data) {
    FontUnicodeMap out;
    if (looks_binary(data)) return out;
    // Tokens are views that own no bytes, so text must outlive t.
    const std::string text(data.begin(), data.end());
    const Tokens t = tokenize_cmap(text, CMapTokenizerMode::kToUnicode);

    // usecmap first, whatever its position: the CMap's own entries always land on top of it.
    // The last one naming a non-empty map wins; it is copied once, however many there are.
    const FontUnicodeMap* used = nullptr;
    for (size_t i = 1; i < t.size(); ++i) {
        if (t[i] != "usecmap") continue;
        std::string_view name = t[i - 1];
        if (!name.empty() && name.front() == '/') name.remove_prefix(1);
        if (name.empty()) continue;
        const FontUnicodeMap& m = load_system_unicode_cmap_by_name(std::string(name));
        if (!m.empty()) used = &m;
    }
    // Copied in before the builder starts counting, so inherited entries use none of the budget.
    if (used) out = *used;

    ToUnicodeBuilder builder(out);
    size_t i = 0;
    while (i < t.size()) {
        std::string_view tok = t[i];
        // Each branch leaves i at a larger index, so the loop always ends. Codespace blocks are
        // jumped over unread.
        if (tok == "begincodespacerange") i = find_token(t, i + 1, "endcodespacerange");
        else if (tok == "beginbfchar") i = read_char_block(t, i, "endbfchar", false, builder);
        else if (tok == "begincidchar") i = read_char_block(t, i, "endcidchar", true, builder);
        else if (tok == "beginbfrange") i = read_range_block(t, i, "endbfrange", false, builder);
        else if (tok == "begincidrange") i = read_range_block(t, i, "endcidrange", true, builder);
        else ++i;
    }
    return out;
}

}  // namespace CorExtract
