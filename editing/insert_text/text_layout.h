// Layout of one inserted text: bidi runs, script pieces, font coverage pieces, HarfBuzz shaping
// (no features) and line breaking at spaces within a width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "editing/insert_task.h"
#include "editing/insert_text/shaped_line.h"

namespace Corvane {

struct ShapingContext {
    const std::vector<uint32_t>* codepoints = nullptr;  // the whole text
    std::vector<LogicalGlyph>* glyphs = nullptr;
    FontResolver resolver;
    float size = 0.0f;
    // An exception of the resolver or of shaping, kept until the bidi walk has returned.
    std::exception_ptr error;
    // When set, receives the code points that shaped to glyph 0 (no font could draw them).
    std::set<uint32_t>* uncovered = nullptr;
};

// Caller holds shaping_mutex. max_width: the task width for multi-line tasks, else 1e9. Lines
// are broken in logical order (the start of a right-to-left text opens the first line); each
// line's glyphs come in drawing order, its trailing white space at the paragraph level (rule L1).
// A line broken at a space for the width neither ends nor starts with the spaces of the break.
// Paragraphs end at line feeds; each takes its direction from its own first strong character.
// Code points drawn as glyph 0 get no ToUnicode entry; with `uncovered` set they are added to it
// (control characters, which no font needs to draw, excepted).
std::vector<ShapedLine> layout_text(const std::string& text, const FontResolver& resolver, float size,
                                    float max_width, std::set<uint32_t>* uncovered = nullptr);

// Bidi run callback; `context` is a ShapingContext.
void shape_run(const uint32_t* run, size_t length, int level, int script, void* context);

// Resolver of the resolution pass: resolve_font_for_text, and marks the chosen slot used with
// all the given code points.
FontSlot* record_used_font(const CorInsertTextTask& task, std::vector<uint32_t>& codepoints);

}  // namespace Corvane
