// What may be stored as text in a font map: a Unicode scalar value other than U+0000.
// Surrogates, values past U+10FFFF, zero and negatives never reach a FontUnicodeMap or an
// encoding map, whatever a font file claims.
#pragma once

namespace CorExtract {

constexpr int kMaxUnicodeCodePoint = 0x10FFFF;

constexpr bool is_storable_code_point(long long cp) {
    return cp >= 1 && cp <= kMaxUnicodeCodePoint && !(cp >= 0xD800 && cp <= 0xDFFF);
}

}  // namespace CorExtract
