// The widths of one font as the text reader asks for them: the entries its dictionary gives (and
// the reserved keys), the glyph widths of its program, measured for the codes a page shows, and
// for a simple font the built-in widths of its family for the codes of its range that neither
// gives. Measuring all 65,536 CIDs of a CJK font, or the 256 codes of a standard font, up front
// cost several times the reading of a page that shows a few dozen of them.
#pragma once

#include <bitset>
#include <memory>
#include <string>

#include "fonts/font_map_types.h"

namespace CorExtract {

class MeasuredWidths;

// Codes first..last take the width fallback_glyph_width gives the base font's family.
struct BuiltinWidthRange {
    std::string base;
    int first = 0;
    int last = -1;
};

// The codes a simple font's /Widths array reaches. The codes it does not reach take the
// descriptor's /MissingWidth, 0 without one, as the renderers draw them: not their program's
// width nor the built-in one, which would place what follows elsewhere than it is seen.
struct WidthsArrayReach {
    bool read = false;  // the font has a /Widths array
    int first = 0;      // the codes first .. end - 1 have an entry in it
    int end = 0;
    // Codes whose width the renderers take differently: a negative entry (PDFium draws millions,
    // poppler backwards), one that is no number where the font has a /MissingWidth (PDFium draws
    // 0, poppler the default), a code the array does not reach in a Courier font (PDFium draws
    // Courier's own width, poppler the default), the codes from /FirstChar on of an empty array
    // where the font has a /MissingWidth (PDFium 0), every code of a font without /Widths that
    // has a program (PDFium draws its advances, poppler a standard font's widths), or that has
    // none and a name the readers do not all take for a standard font (each draws it from a
    // substitute of its own).
    std::bitset<256> disputed;
    bool outside(int code) const { return read && (code < first || code >= end); }
};

class FontWidths {
public:
    // What the program's measures are for: a simple font's fill the codes its dictionary leaves
    // without a width; a composite font's dictionary gives every CID one, and its measures only
    // tell how far a glyph reaches as drawn. A Type 3 font has no program: its glyphs are
    // procedures, which paint where they like.
    enum class Measures { kFillWidths, kDrawnOnly, kProcedures };

    FontWidths() = default;
    explicit FontWidths(FontWidthMap listed, std::shared_ptr<MeasuredWidths> measured = nullptr,
                        BuiltinWidthRange builtin = {}, WidthsArrayReach reach = {},
                        Measures measures = Measures::kFillWidths)
        : listed_(std::move(listed)),
          measured_(std::move(measured)),
          builtin_(std::move(builtin)),
          reach_(reach),
          fills_(measures == Measures::kFillWidths),
          procedures_(measures == Measures::kProcedures) {}

    // The entries of the dictionary and the fallbacks built with them; the reserved keys
    // (kWidthKeyDefault, kWidthKeyItalic, kWidthKeyBold) are only ever here.
    const FontWidthMap& listed() const { return listed_; }
    // Whether some widths are measured on request (then find may take a lock).
    bool measures() const { return measured_ != nullptr && fills_; }
    // Whether readers take the width of `code` differently, so that what follows its glyph stands
    // where one of them does not draw it.
    bool disputed(int code) const;
    // Whether the glyphs are procedures (a Type 3 font): what they paint is known from them alone.
    bool procedures() const { return procedures_; }

    // The width of `code` when the font gives it, its program measures it or its range has it.
    bool find_own(int code, float& width) const;
    // The same, else the default width; false when there is neither.
    bool find(int code, float& width) const;

    // Every width the font has: the listed map with the width of every code its program can
    // measure and of every code of its range added (measuring them all), but for the codes past
    // the /Widths array, which find gives the default (or 0). For comparing and inspecting;
    // readers use find.
    FontWidthMap all() const;

    // The glyph of `code` as its program draws it (else how far it reaches by its family's
    // built-in widths, without an outline), whatever width the dictionary gives: a glyph whose
    // given width is narrower, or whose descriptor's ascent is lower, is still drawn whole. False
    // when neither knows the glyph. May measure, and take a lock.
    bool find_drawn(int code, DrawnGlyph& glyph) const;

private:
    bool builtin_width(int code, float& width) const;

    FontWidthMap listed_;
    std::shared_ptr<MeasuredWidths> measured_;
    BuiltinWidthRange builtin_;
    WidthsArrayReach reach_;
    bool fills_ = true;
    bool procedures_ = false;
};

}  // namespace CorExtract
