#include "python/all_pages.h"

#include <functional>
#include <vector>

#include "fonts/font_value_cache.h"
#include "fonts/font_value_memo.h"
#include "layout/page_cost.h"
#include "python/page_json.h"
#include "python/page_worker_pool.h"
#include "python/plain_text.h"

// With several workers each first builds what fonts of its page no other worker is building
// (build_page_font_values): workers that start on pages sharing fonts would otherwise queue
// behind the one building the first font they share. A page whose fonts another worker still
// builds is put off while pages whose fonts are ready remain. A single worker has no one to
// share with, and the pool asks nothing of it.
// Pages are taken biggest first by their stored content and forms, and for the JSON by the images
// whose pixels it carries (PageCostEstimate): a big page taken last would keep one worker busy
// while the others have nothing left to do.

namespace CorExtract {

namespace {

std::function<size_t(int)> cost_of(const std::shared_ptr<CorPdfDocument>& doc, ImageWork images) {
    return [estimate = std::make_shared<PageCostEstimate>(doc, images)](int i) { return (*estimate)(i); };
}

std::function<bool(int)> fonts_built_for(const std::shared_ptr<CorPdfDocument>& doc) {
    return [doc](int i) { return build_page_font_values(*doc, i); };
}

// Each worker keeps the font values it meets for its share of the call, and asks the document's
// locked caches once for each.
void keeping_font_values(const std::function<void()>& share) {
    KeptFontValues keep;
    share();
}

// The pages of `doc` made by page_pieces(i) on the pool, each measured by the worker that made it.
JoinedPages all_pages(const std::shared_ptr<CorPdfDocument>& doc, ImageWork images,
                      std::function<std::vector<TextPiece>(int)> page_pieces, std::string open,
                      std::string separator, std::string close) {
    JoinedPages out{std::move(open), std::move(separator), std::move(close), {}, {}, {}};
    const int count = doc->count_pages();
    if (count <= 0) return out;
    // Each slot written by the page's own worker only.
    std::vector<std::vector<TextPiece>> made(count);
    std::vector<std::vector<Utf8Measure>> measures(count);
    // The pool holds its own reference to the document until every worker has been joined.
    run_page_pool(
        count,
        [&](int i) {
            made[i] = page_pieces(i);
            measures[i] = measure_pieces(made[i]);
            return std::string();
        },
        cost_of(doc, images), fonts_built_for(doc), keeping_font_values);
    for (int i = 0; i < count; ++i) out.add_page(std::move(made[i]), std::move(measures[i]));
    return out;
}

}  // namespace

JoinedPages all_pages_text(const std::shared_ptr<CorPdfDocument>& doc) {
    return all_pages(
        doc, ImageWork::Placed,
        [doc](int i) {
            std::vector<TextPiece> page(1);
            page[0].text = page_plain_text(doc, i, false);
            return page;
        },
        "", "\f", "");
}

JoinedPages all_pages_json(const std::shared_ptr<CorPdfDocument>& doc, bool include_chars, bool sort) {
    auto images = std::make_shared<SharedImages>();  // until the call ends
    return all_pages(
        doc, ImageWork::Encoded,
        [doc, include_chars, sort, images](int i) {
            return page_json_pieces(build_page(doc, i, ImagePixels::Attach, images.get()), i, include_chars, sort);
        },
        "[", ",", "]");
}

}  // namespace CorExtract
