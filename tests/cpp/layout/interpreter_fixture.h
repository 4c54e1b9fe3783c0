// Runs constructed content streams over hand-filled font maps and collects what the extractor
// received, unfinished, so that origins, matrices and flags can be checked per character.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "layout/color_space.h"
#include "layout/cor_pdf_interpreter.h"
#include "layout/cor_text_extractor.h"
#include "layout/form_xobject.h"
#include "layout/image_xobject.h"
#include "layout/utf8.h"

namespace CorExtract::testing {

// A test fills these maps by hand, and run_content passes them with a content string to the
// interpreter, which writes into an extractor made for that one call. prepare has to set up the
// extractor and open the page before the interpreter runs; collect then reads the blocks directly,
// without finishing the page. The result is a flat RunOutput, in which a character refers to its
// font by an index into the list of font names.
struct PageMaps {
    PageFontUnicodeMap unicode;
    PageFontWidthMap widths;
    PageFontCodeBytesMap code_bytes;
    PageFontCodeSpaceMap codespaces;
    PageFontMatrixMap matrices;
    PageFontVerticalMetricsMap vertical;
    PageFontW2Map w2;
    ColorSpaceMap color_spaces;
    std::shared_ptr<const FormXObjectMap> forms;
    std::shared_ptr<const ImageXObjectMap> images;

    // A one-byte font whose codes stand for themselves, every glyph `width` em wide.
    void add_font(const std::string& name, float width = 0.5f, FontUnicodeMap unicode_map = {}) {
        FontWidthMap w;
        w[kWidthKeyDefault] = width;
        widths[name] = std::make_shared<const FontWidths>(std::move(w));
        // With an empty map the name gets no entry at all, so the font counts as one without a
        // Unicode map.
        if (!unicode_map.empty()) unicode[name] = std::make_shared<const FontUnicodeMap>(std::move(unicode_map));
        code_bytes[name] = 1;
    }
};

struct RunOutput {
    std::vector<CorChar> chars;  // text characters in placement order
    std::vector<CorBlock> images;
    std::vector<std::string> fonts;  // by CorChar::font

    // An index outside the list throws from at() and fails the test instead of reading past the
    // end.
    const std::string& font_of(const CorChar& c) const { return fonts.at(c.font); }

    std::string text() const {
        std::string s;
        for (const CorChar& c : chars) append_codepoint_utf8(s, static_cast<uint32_t>(c.cp));
        return s;
    }
    std::u32string cps() const {
        std::u32string s;
        for (const CorChar& c : chars) s.push_back(static_cast<char32_t>(c.cp));
        return s;
    }
};

// Blocks are flattened in order, so line and block breaks are lost. Characters marked synthetic
// are dropped, and an image block is kept whole without its lines being read. The result holds its
// own copies, because the extractor in run_content is gone once that returns.
inline RunOutput collect(const CorTextExtractor& ex) {
    RunOutput out;
    out.fonts = ex.fonts();
    for (const CorBlock& b : ex.blocks) {
        if (b.type == kCorBlockImage) {
            out.images.push_back(b);
            continue;
        }
        for (const CorLine& l : b.lines)
            for (const CorChar& c : l.chars)
                if (!c.synthetic) out.chars.push_back(c);
    }
    return out;
}

inline void prepare(CorTextExtractor& ex) {
    ex.no_spaces = true;
    ex.keep_ligatures = true;
    ex.keep_whitespace = true;
    ex.dedup = false;
    ex.dehyphenate = false;
    ex.begin_page(612.0f, 792.0f);
}

inline RunOutput run_content(const std::string& content, const PageMaps& maps, const Rect* page_clip = nullptr,
                             const float* ctm = nullptr) {
    CorTextExtractor ex;
    prepare(ex);
    const std::vector<uint8_t> bytes(content.begin(), content.end());
    CorPdfInterpreter::run(bytes, ex, maps.unicode, maps.widths, maps.code_bytes, maps.codespaces, maps.matrices,
                           maps.vertical, maps.w2, maps.color_spaces, maps.forms, maps.images, ctm, 0, page_clip);
    return collect(ex);
}

}  // namespace CorExtract::testing
