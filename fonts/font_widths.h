// The widths of one font as the text reader asks for them: the entries its dictionary gives (and
// the reserved keys), and for a composite font the glyph widths of its program, measured for the
// codes a page shows. Measuring all 65,536 CIDs of a CJK font up front cost several times the
// reading of a page that shows a few dozen of them.
#pragma once

#include <memory>

#include "fonts/font_map_types.h"

namespace CorExtract {

class MeasuredCidWidths;

class FontWidths {
public:
    FontWidths() = default;
    explicit FontWidths(FontWidthMap listed, std::shared_ptr<MeasuredCidWidths> measured = nullptr)
        : listed_(std::move(listed)), measured_(std::move(measured)) {}

    // The entries of the dictionary and the fallbacks built with them; the reserved keys
    // (kWidthKeyDefault, kWidthKeyItalic, kWidthKeyBold) are only ever here.
    const FontWidthMap& listed() const { return listed_; }
    // Whether some widths are measured on request (then find may take a lock).
    bool measures() const { return measured_ != nullptr; }

    // The width of `code` when the font gives it or its program measures it.
    bool find_own(int code, float& width) const;
    // The same, else the default width; false when there is neither.
    bool find(int code, float& width) const;

    // Every width the font has: the listed map with the width of every code its program can
    // measure added (measuring them all). For comparing and inspecting; readers use find.
    FontWidthMap all() const;

private:
    FontWidthMap listed_;
    std::shared_ptr<MeasuredCidWidths> measured_;
};

}  // namespace CorExtract
