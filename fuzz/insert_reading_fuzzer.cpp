// A filled rectangle added to the first page leaves every page as it read: the same page count, and
// on the first pages the same characters in the same places (a rectangle adds none). The update
// is appended to the input, whatever damage the input has; the page's content is enclosed so that
// the state it leaves cannot reach the rectangle. A document the editor refuses promises nothing
// but that it said so.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/insert_rects/insert_rects.h"
#include "layout/page_matrix.h"
#include "python/page_build.h"

namespace {

constexpr int kPagesCompared = 3;

struct PlacedChar {
    int32_t cp;
    CorExtract::Rect box;
};

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same(const PlacedChar& a, const PlacedChar& b) {
    return a.cp == b.cp && same(a.box.x0, b.box.x0) && same(a.box.y0, b.box.y0) && same(a.box.x1, b.box.x1) &&
           same(a.box.y1, b.box.y1);
}

std::vector<PlacedChar> placed_chars(const CorExtract::BuiltPage& built) {
    std::vector<PlacedChar> out;
    for (const CorExtract::CorBlock& block : built.page.blocks)
        for (const CorExtract::CorLine& line : block.lines)
            for (const CorExtract::CorChar& c : line.chars) out.push_back({c.cp, CorExtract::quad_bbox(c.quad)});
    return out;
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "the update reads otherwise: %s\n", why.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto doc = CorExtract::CorPdfDocument::open_from_memory(std::vector<uint8_t>(data, data + size));
    if (!doc || doc->encrypted || doc->page_ids.empty()) return 0;
    const int pages = doc->count_pages();
    std::vector<std::vector<PlacedChar>> before;
    try {
        for (int p = 0; p < pages && p < kPagesCompared; ++p) before.push_back(placed_chars(CorExtract::build_page(doc, p)));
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
    auto out = CorExtract::CorPdfDocument::open_from_memory(bytes);
    if (out->count_pages() != pages)
        fail(std::to_string(out->count_pages()) + " pages, the input " + std::to_string(pages));
    for (int p = 0; p < pages && p < kPagesCompared; ++p) {
        std::vector<PlacedChar> after;
        try {
            after = placed_chars(CorExtract::build_page(out, p));
        } catch (const std::exception& e) {
            fail("page " + std::to_string(p) + " cannot be built: " + e.what());
        }
        const std::vector<PlacedChar>& was = before[static_cast<size_t>(p)];
        if (after.size() != was.size())
            fail("page " + std::to_string(p) + " has " + std::to_string(after.size()) + " characters, the input's " +
                 std::to_string(was.size()));
        for (size_t i = 0; i < was.size(); ++i)
            if (!same(after[i], was[i]))
                fail("page " + std::to_string(p) + ", character " + std::to_string(i) + " (U+" +
                     std::to_string(was[i].cp) + ") is read elsewhere or as another");
    }
    return 0;
}
