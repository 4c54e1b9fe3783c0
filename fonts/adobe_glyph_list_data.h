// The Adobe Glyph List as static data (fonts/adobe_glyph_list_generated.cpp), read only by the
// glyph-name map builder.
#pragma once

namespace CorExtract {

struct AdobeGlyphListEntry {
    const char* name;
    int code_point;  // the first code point where the list gives several
};

extern const AdobeGlyphListEntry kAdobeGlyphList[];
extern const int kAdobeGlyphListSize;

}  // namespace CorExtract
