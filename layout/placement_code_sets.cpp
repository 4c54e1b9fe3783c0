/*
 * Classifies single code points by fixed ranges or by the general category that ucdn reports, and
 * spells out Latin ligatures. The functions keep no state and can be called in any order; the
 * right-to-left mark test narrows by range before it asks the combining mark test.
 */
#include "layout/placement_code_sets.h"

#include "layout/ucdn.h"

namespace CorExtract {

// Dashes and the minus sign end a line without joining words: only hyphens do.
bool is_hyphen_code(int32_t cp) {
    return cp == 0x2D || cp == 0xAD || cp == 0x2010 || cp == 0x2011 || cp == 0xFE63 || cp == 0xFF0D;
}

bool is_bullet_code(int32_t cp) {
    switch (cp) {
    case 0x2A: case 0xB7: case 0x2022: case 0x2023: case 0x2043: case 0x204C: case 0x204D:
    case 0x2219: case 0x25C9: case 0x25CB: case 0x25CF: case 0x25D8: case 0x25E6: case 0x2765:
    // U+FFFD is here because shown_code turns most unmapped control codes into it, so such a glyph
    // can still count as a bullet.
    case 0x2767: case 0x29BE: case 0x29BF: case 0xFFFD:
        return true;
    default:
        return (cp >= 0x2619 && cp <= 0x261F) || (cp >= 0x2660 && cp <= 0x2667) ||
               (cp >= 0x1F446 && cp <= 0x1F449) || (cp >= 0x1F597 && cp <= 0x1F5A3) ||
               (cp >= 0x1FBC1 && cp <= 0x1FBC3);
    }
}

bool is_space_like_code(int32_t cp) {
    // U+0020 itself answers false, and the range stops before the zero-width U+200B.
    return cp == 0x09 || cp == 0xA0 || cp == 0x1680 || cp == 0x180E || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_space_separated_code(int32_t cp) { return cp <= 0x06FF || (cp >= 0x2000 && cp <= 0x20CF); }

bool is_word_code(int32_t cp) {
    // Setting bit 0x20 folds capitals onto small letters: 'A' 0x41 becomes 0x61, while '@' becomes
    // 0x60 and '[' 0x7B, just outside a to z. Negative codes end here as false.
    if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
    if (cp > 0x10FFFF) return false;
    switch (ucdn_get_general_category(static_cast<uint32_t>(cp))) {
    case UCDN_GENERAL_CATEGORY_LL: case UCDN_GENERAL_CATEGORY_LM: case UCDN_GENERAL_CATEGORY_LO:
    case UCDN_GENERAL_CATEGORY_LT: case UCDN_GENERAL_CATEGORY_LU: case UCDN_GENERAL_CATEGORY_ND:
    case UCDN_GENERAL_CATEGORY_NL: case UCDN_GENERAL_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

bool is_combining_mark_code(int32_t cp) {
    // The first mark is U+0300: most text needs no table lookup.
    if (cp < 0x300 || cp > 0x10FFFF) return false;
    const int category = ucdn_get_general_category(static_cast<uint32_t>(cp));
    // Spacing marks (Mc) answer false.
    return category == UCDN_GENERAL_CATEGORY_MN || category == UCDN_GENERAL_CATEGORY_ME;
}

bool is_rtl_script_mark_code(int32_t cp) {
    // The range also holds letters, such as U+05D0, which the category test rejects.
    return ((cp >= 0x0591 && cp <= 0x08FF) || cp == 0xFB1E) && is_combining_mark_code(cp);
}

// The views point at string literals, so they stay valid after the call.
std::u32string_view ligature_letters(int32_t cp) {
    switch (cp) {
    case 0xFB00: return U"ff";
    case 0xFB01: return U"fi";
    case 0xFB02: return U"fl";
    case 0xFB03: return U"ffi";
    case 0xFB04: return U"ffl";
    // U+FB05 is a long s with t, written with a plain s.
    case 0xFB05: return U"st";
    case 0xFB06: return U"st";
    default: return {};
    }
}

}  // namespace CorExtract
