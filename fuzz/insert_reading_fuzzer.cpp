// A filled rectangle added to the first page leaves every page as it read: the same page count, and
// on the first pages the same characters in the same places (a rectangle adds none). The update
// is appended to the input, whatever damage the input has; the page's content is enclosed so that
// the state it leaves cannot reach the rectangle. A document the editor refuses promises nothing
// but that it said so.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/insert_rects/insert_rects.h"
#include "fuzz/placed_chars.h"

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "the update reads otherwise: %s\n", why.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto doc = CorExtract::CorPdfDocument::open_from_memory(std::vector<uint8_t>(data, data + size));
    if (!doc || doc->encrypted || doc->page_ids.empty()) return 0;
    const int pages = doc->count_pages();
    std::vector<std::vector<fuzz::PlacedChar>> before;
    try {
        before = fuzz::first_pages(doc);
    } catch (const std::exception&) {
        return 0;  // a page the reader cannot build has nothing to compare against
    }
    std::vector<uint8_t> bytes;
    try {
        Corvane::InsertRectTaskMap tasks;
        tasks[0].push_back(Corvane::CorInsertRectTask{1.0f, 1.0f, 3.0f, 3.0f, 255, 0, 0});
        bytes = Corvane::InsertRectsToMultiplePages(doc.get(), tasks, nullptr, 1);
    } catch (const std::exception&) {
        return 0;  // refused: the callers say so
    }
    if (bytes.size() < size) fail("the output is shorter than the input");
    const std::string why = fuzz::reads_otherwise(bytes, pages, before);
    if (!why.empty()) fail(why);
    return 0;
}
