// A filled rectangle added to the first page leaves every page as it read: the same page count, and
// on the first pages the same characters in the same places (a rectangle adds none). The update
// is appended to the input, whatever damage the input has; the page's content is enclosed so that
// the state it leaves cannot reach the rectangle. A document the editor refuses promises nothing
// but that it said so.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/insert_rects/insert_rects.h"
#include "fuzz/placed_chars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::vector<fuzz::PlacedChar>> before;
    const auto doc = fuzz::comparable_input(data, size, before);
    if (!doc) return 0;
    const int pages = doc->count_pages();
    std::vector<uint8_t> bytes;
    try {
        Corvane::InsertRectTaskMap tasks;
        tasks[0].push_back(Corvane::CorInsertRectTask{1.0f, 1.0f, 3.0f, 3.0f, 255, 0, 0});
        bytes = Corvane::InsertRectsToMultiplePages(doc.get(), tasks, nullptr, 1);
    } catch (const std::exception&) {
        return 0;  // refused: the callers say so
    }
    if (bytes.size() < size) fuzz::abort_reading("update", "the output is shorter than the input");
    const std::string why = fuzz::reads_otherwise(bytes, pages, before);
    if (!why.empty()) fuzz::abort_reading("update", why);
    return 0;
}
