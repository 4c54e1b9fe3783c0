/*
 * Turns a map of page tasks into the bytes of an updated PDF, in passes that must run in order. A
 * first layout only learns which fonts and code points are drawn, the fonts are then subset and
 * named, and only after that do the page workers lay the text out again and write streams that use
 * those names. PageWorkState carries the slots, font entries, changed dictionaries and finished
 * streams between the passes. Once the workers have returned, a single thread numbers the streams,
 * wraps each page's contents and saves.
 */
#include "editing/insert_text/insert.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "document/edited_output_pages.h"
#include "document/kept_workers.h"
#include "document/utf8_text.h"
#include "editing/contents_wrap.h"
#include "editing/edit_jobs/editable_document.h"
#include "editing/insert_task_check.h"
#include "editing/insert_text/font_cache.h"
#include "editing/insert_text/font_choice.h"
#include "editing/insert_text/font_subset_pass.h"
#include "editing/insert_text/page_content.h"
#include "editing/insert_text/requested_font.h"
#include "editing/insert_text/shaping_mutex.h"
#include "editing/insert_text/text_codepoints.h"
#include "editing/insert_text/text_layout.h"

namespace Corvane {

std::mutex insert_mutex;

namespace {

bool task_is_finite(const CorInsertTextTask& t) {
    return std::isfinite(t.x0) && std::isfinite(t.y0) && std::isfinite(t.x1) && std::isfinite(t.y1) &&
           std::isfinite(t.size);
}

// Marks the fonts and code points each task needs; records the slot chosen per task and the
// characters no font has.
void resolve_fonts(const InsertTextTaskMap& tasks, std::map<int, std::vector<FontSlot*>>& page_slots,
                   std::set<uint32_t>& uncovered) {
    for (const auto& [page_index, list] : tasks) {
        std::vector<FontSlot*>& slots = page_slots[page_index];
        for (const CorInsertTextTask& task : list) {
            std::vector<uint32_t> cps = utf8_to_utf32(task.text);
            normalize_codepoints(cps);
            // Pushed before the finite check, even for a task that is skipped: build_text_stream
            // pairs slots[i] with tasks[i], so a missing entry would give the later tasks of the
            // page the wrong font.
            slots.push_back(resolve_font_for_text(task, cps));
            // A task the page pass will not draw needs no font.
            if (!task_is_finite(task)) continue;
            // The text must be prepared as build_text_stream prepares it (normalized, then without
            // '\r'), or the code points recorded here would differ from those drawn.
            std::string text = utf32_to_utf8(cps);
            text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
            const CorInsertTextTask* t = &task;
            FontResolver recorder = [t](std::vector<uint32_t>& codepoints) { return record_used_font(*t, codepoints); };
            std::lock_guard<std::mutex> lock(shaping_mutex);
            // A width of 1e9 keeps a single line from wrapping; multiline text wraps at its
            // rectangle's width. The lines themselves are dropped, as only what the recorder and
            // `uncovered` collect is wanted.
            layout_text(text, recorder, task.size, task.multiline ? task.x1 - task.x0 : 1e9f, &uncovered);
        }
    }
}

// Runs page_worker on the caller and up to n - 1 of the process's kept threads (shared with every
// other call). An exception of any worker is rethrown here once every worker has returned.
void run_page_workers(PageWorkState& state, int n) {
    CorExtract::run_on_kept_workers(n - 1, [&state] {
        try {
            page_worker(state);
        } catch (...) {
            // Stop the others from taking further pages.
            state.next_page.store(state.pages.size());
            // Rethrown so that the call fails instead of saving a file that lacks pages. Workers
            // already busy with a page finish it; their next fetch_add then yields an index past
            // the end.
            throw;
        }
    });
}

// Leaves no embedded faces or collected code points behind, whichever way the call ends.
struct CallStateReset {
    ~CallStateReset() { reset_font_call_state(); }
};

// Font resource names already on the pages that get text, their inherited resources included.
std::set<std::string> page_font_names(CorExtract::CorPdfDocument& doc, const InsertTextTaskMap& tasks) {
    // One set for all pages, because the same font entries go into each of them: a name free on
    // one page but used on another would hide a font there.
    std::set<std::string> names;
    for (const auto& entry : tasks)
        for (const auto& named : doc.get_page_font_name_to_id(entry.first)) names.insert(named.first);
    return names;
}

std::string hex_codepoint(uint32_t cp) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Four digits up to U+FFFF, six above: 0x41 starts at shift 12 and gives U+0041, 0x1F600
    // starts at shift 20 and gives U+01F600.
    for (int shift = cp > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) out += digits[(cp >> shift) & 0xF];
    return "U+" + out;
}

}  // namespace

std::string describe_codepoints(const std::set<uint32_t>& codepoints, size_t limit) {
    std::string out;
    size_t n = 0;
    for (uint32_t cp : codepoints) {
        // Tested before a code point is written, so exactly `limit` of them print without a tail;
        // 25 with a limit of 20 print 20 and then " ... (25 in all)".
        if (n == limit) {
            out += " ... (" + std::to_string(codepoints.size()) + " in all)";
            break;
        }
        if (n++) out += " ";
        out += hex_codepoint(cp);
    }
    return out;
}

std::vector<uint8_t> InsertTextToMultiplePagesInternal(CorExtract::CorPdfDocument* doc,
                                                       const InsertTextTaskMap& tasks, const std::string& fonts_dir,
                                                       std::function<void(int, int)> progress, int threads,
                                                       bool fit_spacing, InsertTextReport* report) {
    if (!doc || tasks.empty()) return {};
    // The input checks come before insert_mutex is taken, so a call refused for its tasks, pages
    // or folder does not wait for another insertion.
    check_text_tasks(tasks);
    EditTimings timings;
    EditTimings::Clock::time_point since = EditTimings::Clock::now();
    require_editable_pages(*doc, tasks);
    // A mistyped folder must not quietly fall back to whatever fonts happen to be elsewhere.
    if (!fonts_dir.empty()) {
        std::error_code ec;
        // A NUL would cut the path short at the system call and test another folder. With `ec`, a
        // failing lookup counts as no directory instead of throwing filesystem_error.
        if (fonts_dir.find('\0') != std::string::npos || !std::filesystem::is_directory(fonts_dir, ec)) {
            throw std::runtime_error("fonts_dir '" + CorExtract::utf8_with_escapes(fonts_dir) + "' is not a directory");
        }
    }
    std::lock_guard<std::mutex> call_lock(insert_mutex);
    if (!prepare_font_cache(fonts_dir)) {
        throw std::runtime_error("no font found to insert text with: none in fonts_dir '" +
                                 CorExtract::utf8_with_escapes(fonts_dir) +
                                 "', in ./fonts, ./corvane/fonts or the system font folders");
    }
    // Declared after call_lock and so destroyed before it: the reset still runs under
    // insert_mutex.
    CallStateReset reset_at_exit;

    PageWorkState state;
    state.doc = doc;
    state.fit_spacing = fit_spacing;
    // Workers call this without a lock, so it can run on several threads at once and its counts
    // can arrive out of order.
    state.progress = std::move(progress);
    state.task_pages = static_cast<int>(tasks.size());
    std::set<uint32_t> uncovered;
    std::vector<std::string> font_notes = prepare_requested_fonts(tasks);
    resolve_fonts(tasks, state.page_slots, uncovered);
    std::set<std::string> taken_names = page_font_names(*doc, tasks);
    timings.mark("font resolve", since);

    std::map<int, std::string> new_objects;
    SubsetPassResult subset = embed_used_fonts(doc->get_max_obj_id() + 1, new_objects, taken_names);
    state.font_entries = subset.font_entries;
    timings.mark("font subset", since);

    for (const auto& [page_index, list] : tasks) state.pages.emplace_back(page_index, &list);
    int n = threads;
    if (n <= 0) {
        // hardware_concurrency may return 0 when the count is unknown.
        n = static_cast<int>(std::thread::hardware_concurrency());
        if (n == 0) n = 4;
    }
    n = std::min(n, static_cast<int>(state.pages.size()));
    run_page_workers(state, n);
    timings.mark("pages", since);

    // The finished streams refer to fonts by resource name, so the faces are no longer needed.
    // CallStateReset calls this again on exit, so a second call must do no harm.
    reset_font_call_state();
    ContentsWrapIds ids;
    // With a highest object number of 50 and one embedded font (51 to 55), q is 56, Q is 57 and
    // the first page stream 58. The q and Q objects are shared by the pages.
    ids.q_id = subset.next_id;
    ids.Q_id = subset.next_id + 1;
    new_objects[ids.q_id] = make_wrapper_stream_object(ids.q_id, 'q');
    new_objects[ids.Q_id] = make_wrapper_stream_object(ids.Q_id, 'Q');
    // Reads without doc_mutex, which is fine only because the workers have returned.
    auto reader = [doc](int number) { return doc->read_obj(number); };
    int next = subset.next_id + 2;
    for (const auto& [page_index, stream] : state.page_streams) {
        ids.stream_id = next++;
        // /Length counts the compressed bytes alone, not the newline before endstream.
        new_objects[ids.stream_id] = std::to_string(ids.stream_id) + " 0 obj\n<< /Filter /FlateDecode /Length " +
                                     std::to_string(stream.size()) + " >>\nstream\n" +
                                     std::string(stream.begin(), stream.end()) + "\nendstream\nendobj\n";
        const CorExtract::CorPdfObject page = doc->read_obj(doc->page_ids[page_index]);
        // The page pass put the font entries into changed_dicts; starting from page.dict would
        // lose them.
        auto changed = state.changed_dicts.find(page.num);
        std::string dict = changed != state.changed_dicts.end() ? changed->second : page.dict;
        wrap_page_contents(dict, page_index, page_wrap_ids(*doc, page_index, ids, next, new_objects), reader);
        // Replaces the text the page pass stored for this page, now with its wrapped contents.
        state.modified_objects[page.num] = page_object_text(page, dict);
    }
    timings.mark("page dictionaries", since);

    std::vector<uint8_t> result = doc->save_incremental_update(state.modified_objects, new_objects);
    timings.mark("incremental save", since);
    if (result.empty()) throw std::runtime_error("the incremental update could not be written");
    CorExtract::require_same_pages(*doc, result, "text insertion");
    // Filled last, so a call that throws leaves the caller's report as it was.
    if (report) {
        report->uncovered = std::move(uncovered);
        report->font_substitutions = std::move(font_notes);
        report->timings = std::move(timings);
    }
    return result;
}

std::vector<uint8_t> InsertTextToMultiplePages(CorExtract::CorPdfDocument* doc, const InsertTextTaskMap& tasks,
                                               const std::string& fonts_dir, std::function<void(int, int)> progress,
                                               int threads, InsertTextReport* report) {
    return InsertTextToMultiplePagesInternal(doc, tasks, fonts_dir, progress, threads, false, report);
}

std::vector<uint8_t> InsertTextToMultiplePagesFitSpacing(CorExtract::CorPdfDocument* doc,
                                                         const InsertTextTaskMap& tasks, const std::string& fonts_dir,
                                                         std::function<void(int, int)> progress, int threads,
                                                         InsertTextReport* report) {
    // With fit_spacing, that line keeps size 10 and its glyphs and advances are scaled by 0.8
    // horizontally. Multiline text that does not fit is reduced in size either way.
    return InsertTextToMultiplePagesInternal(doc, tasks, fonts_dir, progress, threads, true, report);
}

}  // namespace Corvane
