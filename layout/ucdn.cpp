/*
 * Answers questions about single code points from generated, read-only tables. Properties and
 * decompositions are found through three-level index tables, while mirrors, brackets and
 * compositions are found by binary search in sorted arrays. Hangul syllables are composed and
 * canonically decomposed by arithmetic instead. No function keeps state, so they can be called in
 * any order.
 */
#include "layout/ucdn.h"

#include <algorithm>
#include <iterator>

#include "layout/ucd_tables_generated.h"

namespace {

using namespace CorExtract::ucd_tables;

constexpr uint32_t kMaxCode = 0x10FFFF;
// Callers size the output of ucdn_compat_decompose by UCDN_MAX_DECOMPOSITION, so regenerated
// tables with a longer entry must fail to build rather than overrun it.
static_assert(max_decomposition <= UCDN_MAX_DECOMPOSITION, "decomposition buffers are too small");

// Conjoining jamo arithmetic of the Unicode Standard (section 3.12).
constexpr uint32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
// These give 588 syllables for each leading consonant and 11172 in all.
constexpr uint32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr uint32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

// The code is split into a block of 256, one of its 32 groups, and one of 8 places in the group.
// U+1234 reads block 0x12, group 6 and place 4; equal blocks and groups can share one copy in the
// tables.
const PropertyRecord& record_for(uint32_t code) {
    if (code > kMaxCode) return records[0];  // record 0 is the unassigned one
    unsigned i = record_index1[code >> 8];
    i = record_index2[i * 32 + ((code >> 3) & 31)];
    return records[record_index3[i * 8 + (code & 7)]];
}

// Same scheme with blocks of 1024 codes, 64 groups and 16 places. The result points at a header
// whose high byte is the number of code points and whose low byte is the type, followed by the
// UTF-16 units.
const uint16_t* decomposition_for(uint32_t code) {
    if (code > kMaxCode) return decomp_data;  // the empty header
    unsigned i = decomp_index1[code >> 10];
    i = decomp_index2[i * 64 + ((code >> 4) & 63)];
    return decomp_data + decomp_index3[i * 16 + (code & 15)];
}

// Reads one code point from UTF-16 units and advances p.
uint32_t next_code(const uint16_t*& p) {
    uint32_t u = *p++;
    // The table must hold a low surrogate after each high one, as the second unit is read
    // unchecked. D835 DC00 gives 0x10000 + (0x35 << 10) + 0 = U+1D400.
    if (u >= 0xD800 && u <= 0xDBFF) {
        uint32_t low = *p++;
        return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
    return u;
}

// The range must be sorted by from. Codes above U+FFFF count as absent without a search.
template <typename Pair>
const Pair* find_pair(const Pair* begin, const Pair* end, uint32_t code) {
    if (code > 0xFFFF) return nullptr;
    const Pair* it = std::lower_bound(begin, end, code, [](const Pair& p, uint32_t c) { return p.from < c; });
    return (it != end && it->from == code) ? it : nullptr;
}

// The position found serves as a row or column number in ucdn_compose; -1 means the code takes no
// part in table compositions.
int index_in(const uint32_t* begin, const uint32_t* end, uint32_t code) {
    const uint32_t* it = std::lower_bound(begin, end, code);
    return (it != end && *it == code) ? static_cast<int>(it - begin) : -1;
}

}  // namespace

extern "C" {

const char* ucdn_get_unicode_version(void) { return unicode_version; }

int ucdn_get_general_category(uint32_t code) { return record_for(code).category; }
int ucdn_get_combining_class(uint32_t code) { return record_for(code).combining; }
int ucdn_get_bidi_class(uint32_t code) { return record_for(code).bidi_class; }
int ucdn_get_east_asian_width(uint32_t code) { return record_for(code).east_asian_width; }
int ucdn_get_script(uint32_t code) { return record_for(code).script; }
int ucdn_get_linebreak_class(uint32_t code) { return record_for(code).linebreak_class; }

int ucdn_get_resolved_linebreak_class(uint32_t code) {
    const PropertyRecord& r = record_for(code);
    switch (r.linebreak_class) {
    case UCDN_LINEBREAK_CLASS_AI:
    case UCDN_LINEBREAK_CLASS_SG:
    case UCDN_LINEBREAK_CLASS_XX:
        return UCDN_LINEBREAK_CLASS_AL;
    // Marks of this class must stay attached to the character before them, so they become CM; its
    // other characters are treated as plain letters.
    case UCDN_LINEBREAK_CLASS_SA:
        if (r.category == UCDN_GENERAL_CATEGORY_MC || r.category == UCDN_GENERAL_CATEGORY_MN)
            return UCDN_LINEBREAK_CLASS_CM;
        return UCDN_LINEBREAK_CLASS_AL;
    case UCDN_LINEBREAK_CLASS_CJ:
        return UCDN_LINEBREAK_CLASS_NS;
    case UCDN_LINEBREAK_CLASS_CB:
        return UCDN_LINEBREAK_CLASS_B2;
    case UCDN_LINEBREAK_CLASS_NL:
        return UCDN_LINEBREAK_CLASS_BK;
    default:
        return r.linebreak_class;
    }
}

uint32_t ucdn_mirror(uint32_t code) {
    const MirrorPair* p = find_pair(std::begin(mirror_pairs), std::end(mirror_pairs), code);
    return p ? p->to : code;
}

int ucdn_get_mirrored(uint32_t code) { return ucdn_mirror(code) != code; }

uint32_t ucdn_paired_bracket(uint32_t code) {
    const BracketPair* p = find_pair(std::begin(bracket_pairs), std::end(bracket_pairs), code);
    return p ? p->to : code;
}

int ucdn_paired_bracket_type(uint32_t code) {
    const BracketPair* p = find_pair(std::begin(bracket_pairs), std::end(bracket_pairs), code);
    return p ? static_cast<int>(p->type) : static_cast<int>(UCDN_BIDI_PAIRED_BRACKET_TYPE_NONE);
}

// Takes one canonical step, so a full decomposition needs repeated calls on *a. U+AC01 gives
// U+AC00 and U+11A8, and U+AC00 in turn gives U+1100 and U+1161.
int ucdn_decompose(uint32_t code, uint32_t* a, uint32_t* b) {
    if (code >= kSBase && code < kSBase + kSCount) {
        uint32_t s = code - kSBase;
        if (s % kTCount == 0) {
            *a = kLBase + s / kNCount;
            *b = kVBase + (s % kNCount) / kTCount;
        } else {
            *a = code - s % kTCount;
            *b = kTBase + s % kTCount;
        }
        return 1;
    }
    const uint16_t* p = decomposition_for(code);
    unsigned count = *p >> 8, type = *p & 0xFF;
    // A nonzero type marks a compatibility mapping, which is refused here; *a and *b are then left
    // untouched.
    if (count == 0 || type != 0) return 0;
    ++p;
    *a = next_code(p);
    *b = count > 1 ? next_code(p) : 0;
    return 1;
}

// Writes the whole stored mapping whatever its type, and returns 0 with nothing written when there
// is none.
int ucdn_compat_decompose(uint32_t code, uint32_t* decomposed) {
    const uint16_t* p = decomposition_for(code);
    unsigned count = *p >> 8;
    ++p;
    for (unsigned i = 0; i < count; ++i) decomposed[i] = next_code(p);
    return static_cast<int>(count);
}

// U+1112 and U+1161 give 0xAC00 + (18 * 21 + 0) * 28 = U+D558; adding U+11AB to that gives U+D55C.
int ucdn_compose(uint32_t* code, uint32_t a, uint32_t b) {
    if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount) {
        *code = kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
        return 1;
    }
    // Only a syllable without a trailing consonant can take one, hence the remainder test. kTBase
    // itself is excluded because offset 0 means no trailing consonant.
    if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase &&
        b < kTBase + kTCount) {
        *code = a + (b - kTBase);
        return 1;
    }
    int row = index_in(std::begin(compose_firsts), std::end(compose_firsts), a);
    int col = index_in(std::begin(compose_seconds), std::end(compose_seconds), b);
    if (row < 0 || col < 0) return 0;
    // Row 2 and column 5 make the key 0x205. Keys are distinct only while columns stay below 256,
    // and composites must be sorted by them.
    const uint32_t key = (static_cast<uint32_t>(row) << 8) | static_cast<uint32_t>(col);
    const Composite* it = std::lower_bound(std::begin(composites), std::end(composites), key,
                                           [](const Composite& c, uint32_t k) { return c.key < k; });
    if (it == std::end(composites) || it->key != key) return 0;
    *code = it->code;
    return 1;
}

}  // extern "C"
