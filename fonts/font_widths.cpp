#include "fonts/font_widths.h"

#include "fonts/freetype_widths.h"

namespace CorExtract {

bool FontWidths::find_own(int code, float& width) const {
    if (auto it = listed_.find(code); it != listed_.end()) {
        width = it->second;
        return true;
    }
    return measured_ && measured_->find(code, width);
}

bool FontWidths::find(int code, float& width) const {
    if (find_own(code, width)) return true;
    auto it = listed_.find(kWidthKeyDefault);
    if (it == listed_.end()) return false;
    width = it->second;
    return true;
}

FontWidthMap FontWidths::all() const {
    FontWidthMap out = listed_;
    if (measured_) measured_->add_all(out);
    return out;
}

}  // namespace CorExtract
