// What a text job hands back: the engine's incremental update re-saved as a complete file by
// PDFium, the update itself when PDFium cannot re-save it (or its save would read with other
// pages), or the unchanged input when the engine did nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

// The document's input unchanged: `held_bytes` when not empty, else the file at `path` read whole
// (empty when the file cannot be read).
std::vector<uint8_t> read_document_input(const std::vector<uint8_t>& held_bytes, const std::string& path);

// `engine_bytes` through PDFium's full save; those bytes unchanged when PDFium fails or its save
// reads with other pages than they do.
std::vector<uint8_t> resave_through_pdfium(const std::vector<uint8_t>& engine_bytes);

// The final result of a text job from the engine's result.
std::vector<uint8_t> finish_text_job(const std::vector<uint8_t>& held_bytes, const std::string& path,
                                     const std::vector<uint8_t>& engine_bytes);

}  // namespace Corvane
