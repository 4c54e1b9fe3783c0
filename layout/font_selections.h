// The fonts one content run selects, each resolved once: a page selects a few fonts over and over
// (a Tf per line, or per word), and resolving one looks it up by name in seven maps, reads its
// style from its name and interns its shown name on the page.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "layout/text_state_operators.h"

namespace CorExtract {

class CorTextExtractor;

class FontSelections {
public:
    explicit FontSelections(CorTextExtractor& extractor) : extractor_(extractor) {}

    // Makes font `name` of `fonts` at `size` current, as select_font does, and sets its page font
    // id. `fonts` must be the same resources on every call.
    void select(GraphicsState& gs, const FontResources& fonts, const std::string& name, float size);

private:
    struct Entry {
        FontSelection font;
        uint32_t id = kNoFont;  // interned when first selected
    };
    CorTextExtractor& extractor_;
    std::unordered_map<std::string, Entry> by_name_;
};

}  // namespace CorExtract
