/*
 * Resolves a character's font index to its name.
 */
#include "layout/cor_page.h"

namespace CorExtract {

const std::string& CorPage::font_name(uint32_t id) const {
    // Static, because the returned reference must outlive the call.
    static const std::string none;
    return id < fonts.size() ? fonts[id] : none;
}

}  // namespace CorExtract
