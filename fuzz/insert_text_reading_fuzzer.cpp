// Text inserted on the first page leaves every page as it read: the same page count, on the first
// pages the same characters in the same places, and on the first page the inserted characters
// besides, when the page shows the corner they go into. The page's resources take the new font
// wherever they are (inline, behind references, inherited from the page tree), whatever damage
// they have. A document or a task the editor refuses (no font to insert with among them)
// promises nothing but that it said so.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "editing/insert_text/insert.h"
#include "fuzz/placed_chars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::vector<fuzz::PlacedChar>> before;
    const auto doc = fuzz::comparable_input(data, size, before);
    if (!doc) return 0;
    const int pages = doc->count_pages();
    // The words go into the page's upper left corner: a page that does not show that corner whole
    // shows them in part or not at all. What lies outside the media box is not read, whatever the
    // crop box says.
    const CorExtract::PageGeometry geometry = doc->get_page_geometry(0);
    const bool turned = ((geometry.rotate % 360) + 360) % 180 == 90;
    const CorExtract::Rect& crop = geometry.crop;
    const CorExtract::Rect& media = geometry.media;
    if (!(crop.x0 >= media.x0 && crop.y0 >= media.y0 && crop.x1 <= media.x1 && crop.y1 <= media.y1)) return 0;
    // Positions are single floats: past 2^20 units from the origin (steps of 1/8 unit there) a
    // 12-unit glyph in the corner of a page seven billion units tall is placed on the page's edge,
    // in no box.
    constexpr float kPlaced = 1 << 20;
    for (float v : {media.x0, media.y0, media.x1, media.y1})
        if (!(v > -kPlaced && v < kPlaced)) return 0;
    const float width = crop.x1 - crop.x0;
    const float height = crop.y1 - crop.y0;
    if (!((turned ? height : width) >= 210.0f && (turned ? width : height) >= 40.0f)) return 0;
    std::vector<uint8_t> bytes;
    try {
        Corvane::CorInsertTextTask task;
        task.text = "Ab";
        task.x0 = 1.0f;
        task.y0 = 1.0f;
        task.x1 = 200.0f;
        task.y1 = 30.0f;
        Corvane::InsertTextTaskMap tasks;
        tasks[0].push_back(task);
        bytes = Corvane::InsertTextToMultiplePages(doc.get(), tasks, "", nullptr, 1);
    } catch (const std::exception&) {
        return 0;  // refused: the callers say so
    }
    if (bytes.size() < size) fuzz::abort_reading("update", "the output is shorter than the input");
    const std::string why = fuzz::reads_otherwise(bytes, pages, before, 2);
    if (!why.empty()) fuzz::abort_reading("update", why);
    return 0;
}
