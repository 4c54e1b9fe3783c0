/*
 * Looks a width up in a fixed order: listed entries, then the program's measures, then the
 * family's built-in widths, and in find the default last. A code outside the /Widths array skips
 * the middle two. Measuring happens on request in the shared MeasuredWidths, so even these const
 * calls can change its state.
 */
#include "fonts/font_widths.h"

#include "fonts/freetype_widths.h"
#include "fonts/page_font_widths.h"

namespace CorExtract {

bool FontWidths::find_own(int code, float& width) const {
    if (auto it = listed_.find(code); it != listed_.end()) {
        width = it->second;
        return true;
    }
    // With codes 32 to 126 in the array, code 200 stops here, and find then gives it the default
    // or 0.
    if (reach_.outside(code) || !fills_) return false;
    if (measured_ && measured_->find(code, width)) return true;
    return builtin_width(code, width);
}

bool FontWidths::builtin_width(int code, float& width) const {
    if (code < builtin_.first || code > builtin_.last) return false;
    width = fallback_glyph_width(builtin_.base.data(), builtin_.base.size(), static_cast<unsigned>(code));
    return true;
}

bool FontWidths::find_drawn(int code, DrawnGlyph& glyph) const {
    if (measured_ && measured_->find_drawn(code, glyph)) return true;
    // Clears the caller's old values, so a built-in answer carries only an advance.
    glyph = DrawnGlyph{};
    return builtin_width(code, glyph.advance);
}

bool FontWidths::disputed(int code) const {
    return code >= 0 && code <= 255 && reach_.disputed[static_cast<size_t>(code)];
}

bool FontWidths::find(int code, float& width) const {
    if (find_own(code, width)) return true;
    auto it = listed_.find(kWidthKeyDefault);
    if (it != listed_.end()) {
        width = it->second;
        return true;
    }
    if (!reach_.outside(code)) return false;
    width = 0.0f;  // past the /Widths array without /MissingWidth
    return true;
}

FontWidthMap FontWidths::all() const {
    FontWidthMap out = listed_;
    if (measured_ && fills_) measured_->add_all(out);
    for (int code = builtin_.first; code <= builtin_.last; ++code)
        if (!out.count(code)) out.emplace(code, fallback_glyph_width(builtin_.base.data(), builtin_.base.size(),
                                                                     static_cast<unsigned>(code)));
    for (auto it = out.begin(); it != out.end();) {
        // Drops measured and built-in widths that find_own would refuse; listed entries stay even
        // outside the array.
        if (it->first >= 0 && !listed_.count(it->first) && reach_.outside(it->first)) it = out.erase(it);
        else ++it;
    }
    return out;
}

}  // namespace CorExtract
