// Rectangle insertion: filled rectangles drawn onto pages, saved as one incremental update.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/edit_timings.h"
#include "editing/insert_page_matrix.h"
#include "editing/insert_task.h"

namespace Corvane {

// Content text filling `tasks` on a page whose user space maps to page space through `m`.
std::string build_rect_stream_text(const std::vector<CorInsertRectTask>& tasks, const PageMatrix& m);

// The document's bytes followed by the update; empty bytes when there is nothing to do (no
// document, no tasks). Throws before writing anything: std::invalid_argument for a task that
// cannot be drawn (see check_rect_tasks), corvane::PageIndexError("page_index out of
// range") for a task page the document does not have, std::runtime_error for a document that
// cannot take an update (see require_editable_pages); std::runtime_error too when the save fails.
// `progress` gets (page index, entries in the task map) after each page; `threads` is accepted,
// not used. When `timings` is set, it receives how long each phase took; nothing is printed.
std::vector<uint8_t> InsertRectsToMultiplePages(CorExtract::CorPdfDocument* doc, const InsertRectTaskMap& tasks,
                                                std::function<void(int, int)> progress, int threads,
                                                EditTimings* timings = nullptr);

}  // namespace Corvane
