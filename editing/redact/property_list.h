// Property lists of marked content (the dictionary of a BDC operator) as redaction edits them:
// a sequence that lost glyphs must not keep a copy of their text in its replacement entries.
#pragma once

#include <string>

namespace corvane {

// What a property-list dictionary holds that matters to redaction.
struct PropertyListFacts {
    int mcid = -1;                    // /MCID, -1 when absent or not an integer
    bool has_text_entries = false;    // /ActualText, /Alt or /E present, or entries that cannot all be read
};

PropertyListFacts read_property_list(const std::string& dict_text);

// The dictionary text without its /ActualText, /Alt and /E entries; the other entries are kept
// as written. With `drop_references`, entries whose value is an indirect reference go as well,
// for a dictionary that is to stand inline in a content stream, where references are not allowed.
std::string without_text_entries(const std::string& dict_text, bool drop_references);

}  // namespace corvane
