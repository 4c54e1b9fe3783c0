// Page content of inserted text: the page's font resources gain the embedded fonts, and one new
// content stream draws every task of the page, laid out, coloured, fitted to its rectangle and
// mapped from top-down page space into PDF user space. Page workers share one PageWorkState.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/insert_page_matrix.h"
#include "editing/insert_task.h"
#include "editing/insert_text/font_slot.h"

namespace Corvane {

struct PageWorkState {
    std::vector<std::pair<int, const std::vector<CorInsertTextTask>*>> pages;  // ascending page index
    std::atomic<size_t> next_page{0};
    CorExtract::CorPdfDocument* doc = nullptr;
    std::mutex doc_mutex;
    std::mutex results_mutex;
    std::string font_entries;
    std::map<int, std::vector<FontSlot*>> page_slots;  // per page, one slot (or null) per task
    bool fit_spacing = false;
    std::map<int, std::string> modified_objects;  // number -> object text
    std::map<int, std::string> changed_dicts;     // number -> its dictionary as modified_objects has it
    std::map<int, std::vector<uint8_t>> page_streams;  // page index -> deflated stream
    std::atomic<int> finished_pages{0};
    int task_pages = 0;  // entries of the task map
    std::function<void(int, int)> progress;
};

// Runs pages from the shared counter until none is left.
void page_worker(PageWorkState& state);

// An object that changes, and its new dictionary (the object holds that dictionary alone).
using PutDict = std::function<void(const CorExtract::CorPdfObject&, const std::string&)>;

// The page dictionary text after adding `entries` to the font resources of the page or of the
// object that holds them. Objects other than the page that change are stored through `store`;
// `read_object` reads an object by number. A change to the page's own object (the page as its
// resources or its font dictionary) is in the dictionary returned.
std::string add_font_resources(const CorExtract::CorPdfObject& page, const std::string& entries,
                               const std::function<CorExtract::CorPdfObject(int)>& read_object,
                               const PutDict& store);

// The uncompressed content stream drawing `tasks` with their slots on a page whose user space
// maps to page space through `m`.
std::string build_text_stream(const std::vector<CorInsertTextTask>& tasks, const std::vector<FontSlot*>& slots,
                              const PageMatrix& m, bool fit_spacing);

}  // namespace Corvane
