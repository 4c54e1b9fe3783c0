// Text insertion into many pages in one call: font discovery (cached per fonts directory), a
// resolution pass that learns which fonts and code points are needed, subsetting and embedding,
// page workers writing one new content stream per page, and one incremental update.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/insert_task.h"

namespace Corvane {

// Held for the whole of every insertion call: guards the font cache and its FreeType library.
extern std::mutex insert_mutex;

// A single line wider than its rectangle is fitted by reducing the font size.
std::vector<uint8_t> InsertTextToMultiplePages(CorExtract::CorPdfDocument* doc, const InsertTextTaskMap& tasks,
                                               const std::string& fonts_dir, std::function<void(int, int)> progress,
                                               int threads);

// A single line wider than its rectangle is fitted by horizontal scaling.
std::vector<uint8_t> InsertTextToMultiplePagesFitSpacing(CorExtract::CorPdfDocument* doc,
                                                         const InsertTextTaskMap& tasks, const std::string& fonts_dir,
                                                         std::function<void(int, int)> progress, int threads);

// Empty result when nothing was done. threads <= 0: the hardware thread count.
std::vector<uint8_t> InsertTextToMultiplePagesInternal(CorExtract::CorPdfDocument* doc,
                                                       const InsertTextTaskMap& tasks, const std::string& fonts_dir,
                                                       std::function<void(int, int)> progress, int threads,
                                                       bool fit_spacing);

}  // namespace Corvane
