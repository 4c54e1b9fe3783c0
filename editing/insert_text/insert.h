// Text insertion into many pages in one call: font discovery (cached per fonts directory), a
// resolution pass that learns which fonts and code points are needed, subsetting and embedding,
// page workers writing one new content stream per page, and one incremental update.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/edit_timings.h"
#include "editing/insert_task.h"

namespace Corvane {

// Held for the whole of every insertion call: guards the font cache and its FreeType library.
extern std::mutex insert_mutex;

// What an insertion call tells its caller besides the bytes.
struct InsertTextReport {
    // Characters of the tasks that no loaded font has: drawn as glyph 0 (an empty box), and
    // read back as nothing.
    std::set<uint32_t> uncovered;
    // One note per requested font family that is not installed, naming the font used instead.
    std::vector<std::string> font_substitutions;
    EditTimings timings;
};

// A single line wider than its rectangle is fitted by reducing the font size.
std::vector<uint8_t> InsertTextToMultiplePages(CorExtract::CorPdfDocument* doc, const InsertTextTaskMap& tasks,
                                               const std::string& fonts_dir, std::function<void(int, int)> progress,
                                               int threads, InsertTextReport* report = nullptr);

// A single line wider than its rectangle is fitted by horizontal scaling.
std::vector<uint8_t> InsertTextToMultiplePagesFitSpacing(CorExtract::CorPdfDocument* doc,
                                                         const InsertTextTaskMap& tasks, const std::string& fonts_dir,
                                                         std::function<void(int, int)> progress, int threads,
                                                         InsertTextReport* report = nullptr);

// Empty result when there is nothing to do (no document, no tasks). threads <= 0: the hardware
// thread count. Throws, before anything is written: std::invalid_argument for a task that cannot
// be drawn (see check_text_tasks); corvane::PageIndexError("page_index out of range")
// for a task page the document does not have; std::runtime_error for a document that cannot take
// an update (see require_editable_pages), a fonts_dir that is not a directory, no usable font
// anywhere, or a save that fails.
std::vector<uint8_t> InsertTextToMultiplePagesInternal(CorExtract::CorPdfDocument* doc,
                                                       const InsertTextTaskMap& tasks, const std::string& fonts_dir,
                                                       std::function<void(int, int)> progress, int threads,
                                                       bool fit_spacing, InsertTextReport* report = nullptr);

// "U+XXXX" per code point, blank-separated; past `limit` of them, " ... (N in all)".
std::string describe_codepoints(const std::set<uint32_t>& codepoints, size_t limit = 20);

}  // namespace Corvane
