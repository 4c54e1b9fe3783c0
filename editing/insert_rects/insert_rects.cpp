/*
 * Turns rectangle tasks into PDF fill operators, one new content stream per page, and appends them
 * to the document as an incremental update. Tasks and document are checked first, then the stream
 * texts are built, and only then are page dictionaries rewritten to take in the new streams. The q
 * and Q wrapper streams are made once for the whole update, and new object numbers run upward from
 * the document's highest.
 */
#include "editing/insert_rects/insert_rects.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "document/edited_output_pages.h"
#include "editing/contents_wrap.h"
#include "editing/edit_jobs/editable_document.h"
#include "editing/insert_task_check.h"
#include "editing/pdf_number_text.h"

namespace Corvane {
namespace {

// Clamps before dividing, so 300 gives 1.0, -5 gives 0.0 and 128 gives about 0.502.
float colour_unit(int c) { return static_cast<float>(std::clamp(c, 0, 255)) / 255.0f; }

}  // namespace

std::string build_rect_stream_text(const std::vector<CorInsertRectTask>& tasks, const PageMatrix& m) {
    const PageMatrix inv = invert_page_matrix(m);
    std::string out;
    for (const CorInsertRectTask& t : tasks) {
        // Maps two opposite corners, (x1, y0) and (x0, y1), back to user space. Two are enough
        // while the matrix turns the page by quarter turns, because the result is then still
        // parallel to the axes.
        const float X1 = inv[0] * t.x1 + inv[2] * t.y0 + inv[4];
        const float Y1 = inv[1] * t.x1 + inv[3] * t.y0 + inv[5];
        const float X2 = inv[0] * t.x0 + inv[2] * t.y1 + inv[4];
        const float Y2 = inv[1] * t.x0 + inv[3] * t.y1 + inv[5];
        // The flip or a rotation can exchange the lower and upper corner, and "re" wants one
        // corner plus a size: X1 = 50 and X2 = 10 give x 10 and width 40.
        const float nums[4] = {std::min(X1, X2), std::min(Y1, Y2), std::fabs(X1 - X2), std::fabs(Y1 - Y2)};
        // "inf" or "nan" would make the whole stream unreadable; such a rectangle cannot be drawn.
        if (!std::all_of(nums, nums + 4, [](float v) { return std::isfinite(v); })) continue;
        out += format_fixed(colour_unit(t.r), 3) + " " + format_fixed(colour_unit(t.g), 3) + " " +
               format_fixed(colour_unit(t.b), 3) + " rg\n";
        // Each path is filled before the next task sets its colour, since a colour operator may
        // not stand between building a path and painting it.
        out += format_fixed(nums[0], 3) + " " + format_fixed(nums[1], 3) + " " + format_fixed(nums[2], 3) + " " +
               format_fixed(nums[3], 3) + " re\nf\n";
    }
    return out;
}

std::vector<uint8_t> InsertRectsToMultiplePages(CorExtract::CorPdfDocument* doc, const InsertRectTaskMap& tasks,
                                                std::function<void(int, int)> progress, int /*threads*/,
                                                EditTimings* timings_out) {
    // Nothing asked, nothing written: an update holding only the two wrappers would change no page.
    if (!doc || tasks.empty()) return {};
    check_rect_tasks(tasks);
    EditTimings timings;
    EditTimings::Clock::time_point since = EditTimings::Clock::now();
    require_editable_pages(*doc, tasks);
    const int page_total = static_cast<int>(doc->page_ids.size());
    const int task_pages = static_cast<int>(tasks.size());

    std::map<int, std::string> page_texts;
    for (const auto& [page_index, list] : tasks) {
        // A page with an empty list gets no stream, no dictionary change and no progress call.
        if (list.empty() || page_index < 0 || page_index >= page_total) continue;
        page_texts[page_index] = build_rect_stream_text(list, compute_page_matrix(doc->get_page_geometry(page_index)));
        if (progress) progress(page_index, task_pages);
    }
    timings.mark("streams", since);

    std::map<int, std::string> modified;
    std::map<int, std::string> added;
    // Numbers above the highest one in use cannot replace an existing object: with 40 as the
    // highest, q becomes 41, Q 42 and the first page stream 43.
    const int m = doc->get_max_obj_id();
    ContentsWrapIds ids;
    ids.q_id = m + 1;
    ids.Q_id = m + 2;
    added[ids.q_id] = make_wrapper_stream_object(ids.q_id, 'q');
    added[ids.Q_id] = make_wrapper_stream_object(ids.Q_id, 'Q');
    auto reader = [doc](int number) { return doc->read_obj(number); };
    int next = m + 3;
    for (const auto& [page_index, text] : page_texts) {
        ids.stream_id = next++;
        added[ids.stream_id] = std::to_string(ids.stream_id) + " 0 obj\n<< /Length " + std::to_string(text.size()) +
                               " >>\nstream\n" + text + "\nendstream\nendobj\n";
        CorExtract::CorPdfObject page = doc->read_obj(doc->page_ids[page_index]);
        std::string dict = page.dict;
        wrap_page_contents(dict, page_index, page_wrap_ids(*doc, page_index, ids, next, added), reader);
        // The page is written back under its own number, so references to it from the page tree
        // still lead to it.
        modified[page.num] = page_object_text(page, dict);
    }
    timings.mark("page dictionaries", since);

    std::vector<uint8_t> result = doc->save_incremental_update(modified, added);
    timings.mark("incremental save", since);
    if (result.empty()) throw std::runtime_error("the incremental update could not be written");
    CorExtract::require_same_pages(*doc, result, "rectangle insertion");
    // Filled in last, so a call that throws leaves the caller's timings untouched.
    if (timings_out) *timings_out = std::move(timings);
    return result;
}

}  // namespace Corvane
