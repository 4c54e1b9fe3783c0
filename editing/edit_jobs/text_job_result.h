// What a text job hands back: the engine's incremental update re-saved as a complete file by
// PDFium, the update itself when PDFium cannot re-save it (or its save would read with other
// pages or page contents), or the unchanged input when the engine did nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

// `engine_bytes` through PDFium's full save; those bytes unchanged when PDFium fails or its save
// reads with other pages or page contents than they do.
std::vector<uint8_t> resave_through_pdfium(const std::vector<uint8_t>& engine_bytes);

// The final result of a text job from the engine's result; `input_bytes` (what the document read
// when it opened, never its file again) when the engine did nothing.
std::vector<uint8_t> finish_text_job(const std::vector<uint8_t>& input_bytes, const std::vector<uint8_t>& engine_bytes);

}  // namespace Corvane
