// Feeds arbitrary glyphs to the text extractor (placement, finishing, plain text) and arbitrary
// code points to the bidi resolver. Each 12-byte record is one glyph: code point, position,
// scale, advance, flags; some records carry raw float bits so that NaN and infinities occur.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "layout/bidi.h"
#include "layout/cor_text_extractor.h"

namespace {

// Maps a byte to a signed value with 64 as zero: at scale 4.0 the results run from -256 to 764 in
// steps of 4.
float small_float(uint8_t v, float scale) { return (static_cast<float>(v) - 64.0f) * scale; }

// Takes the four bytes as they are, in host byte order; memcpy, because p need not be aligned for
// a float.
float raw_float(const uint8_t* p) {
    uint32_t bits;
    std::memcpy(&bits, p, 4);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    CorTextExtractor ex;
    ex.begin_page(612, 792);
    std::vector<uint32_t> text;
    const uint32_t fonts[] = {ex.intern_font("F1"), ex.intern_font("F2")};
    for (size_t i = 0; i + 12 <= size && i < 12 * 4096; i += 12) {
        const uint8_t* r = data + i;
        // The value has 21 bits, so it can reach 0x1FFFFF, beyond the last Unicode code point; bit
        // 7 of r[2] makes it negative, which the bidi text below sees as a huge unsigned number.
        int32_t cp = static_cast<int32_t>(r[0] | (r[1] << 8) | ((r[2] & 0x1F) << 16));
        if (r[2] & 0x80) cp = -cp;
        const uint8_t flags = r[11];
        float a = small_float(r[3], 0.25f), b = small_float(r[4], 0.05f);
        float e = small_float(r[5], 4.0f), f = small_float(r[6], 4.0f);
        const float adv = small_float(r[7], 0.02f);
        // The raw reads overlap other fields: this one covers bytes 3 to 6, the next bytes 7 to
        // 10, so both stay inside the 12-byte record.
        if (flags & 0x40) e = raw_float(r + 3);
        if (flags & 0x80) a = raw_float(r + 7);
        ex.no_spaces = (flags & 0x20) != 0;
        ex.dedup = (flags & 0x10) == 0;
        if (flags == 0xFF) ex.hint_new_text_obj();
        const float spacing = (static_cast<float>(r[10] >> 3) - 16.0f) * 0.1f;
        CorGlyph g;
        g.cp = cp;
        g.spacing = spacing;
        g.advance = adv;
        // Rotation with uniform scale, as long as a is not raw.
        g.matrix = {a, b, -b, a, e, f};
        g.font = fonts[flags & 1];
        g.font_size = small_float(r[8], 0.5f);
        g.color = r[9] * 0x10101u;
        g.bold = flags & 2;
        g.italic = flags & 4;
        g.wmode = (flags >> 3) & 1;
        g.ascender = 0.8f;
        g.descender = -0.2f;
        g.bidi = (r[10] & 3) - 1;
        g.primary = (r[10] & 4) == 0;
        ex.add_char(g);
        text.push_back(static_cast<uint32_t>(cp));
    }
    CorPage page = ex.finish_page();
    std::string plain = ex.get_text(page);
    (void)plain;

    if (!text.empty()) {
        // 3 is neither 0 nor 1, so the resolver finds the direction itself: 12 bytes give 3, 13
        // give 1, 14 give 0.
        cv_bidi_direction dir = size % 3 == 0 ? 3 : static_cast<int>(size % 2);
        size_t covered = 0;
        cv_bidi_fragment_text(nullptr, text.data(), text.size(), &dir,
                              [](const uint32_t*, size_t n, int, int, void* arg) { *static_cast<size_t*>(arg) += n; },
                              &covered, static_cast<int>(size & 1));
        // The fragment lengths must add up to the whole text.
        if (covered != text.size()) __builtin_trap();
    }
    return 0;
}
