// Marked content and ActualText: the operators that open and close marked-content sequences keep
// a stack of the ActualText each sequence carries; glyphs shown inside consume it (text_showing.h)
// and what they leave is placed as characters at the text position when the sequence ends.
#pragma once

#include <vector>

#include "layout/content_operands.h"
#include "layout/interpreter_state.h"

namespace CorExtract {

// The ActualText code points of the topmost dictionary operand that carries one; empty when none.
std::vector<int> parse_actual_text(Operands operands);

// The ActualText code points of raw string bytes: UTF-16 with a byte-order mark, else
// WinAnsiEncoding bytes. Line and paragraph separators become line feeds; non-characters vanish.
std::vector<int> decode_actual_text_bytes(const std::vector<uint8_t>& raw);

// Places `text` as characters at the current text position without moving the text matrix;
// `text` is empty afterwards.
void emit_actual_text(InterpreterRun& run, std::vector<int>& text);

// The operators, with the run's operand stack as it stands.
void begin_marked_content_with_properties(InterpreterRun& run);  // BDC
void begin_marked_content(InterpreterRun& run);                  // BMC
void marked_content_point_with_properties(InterpreterRun& run);  // DP
void end_marked_content(InterpreterRun& run);                    // EMC

// End of the stream: closes every open sequence, innermost first.
void close_marked_content(InterpreterRun& run);

}  // namespace CorExtract
