#include "python/all_pages.h"

#include <functional>
#include <vector>

#include "fonts/font_value_cache.h"
#include "layout/page_cost.h"
#include "python/page_json.h"
#include "python/page_worker_pool.h"
#include "python/plain_text.h"

// With several workers each first builds what fonts of its page no other worker is building
// (build_page_font_values): workers that start on pages sharing fonts would otherwise queue
// behind the one building the first font they share. A page whose fonts another worker still
// builds is put off while pages whose fonts are ready remain. A single worker has no one to
// share with, and the pool asks nothing of it.
// Pages are taken biggest first by their stored content and forms (PageCostEstimate): a big page
// taken last would keep one worker busy while the others have nothing left to do.

namespace CorExtract {

namespace {

std::function<size_t(int)> cost_of(const std::shared_ptr<CorPdfDocument>& doc) {
    return [estimate = std::make_shared<PageCostEstimate>(doc)](int i) { return (*estimate)(i); };
}

std::function<bool(int)> fonts_built_for(const std::shared_ptr<CorPdfDocument>& doc) {
    return [doc](int i) { return build_page_font_values(*doc, i); };
}

}  // namespace

std::string all_pages_text(const std::shared_ptr<CorPdfDocument>& doc) {
    const int count = doc->count_pages();
    if (count <= 0) return std::string();
    // The pool holds its own reference to the document until every worker has been joined.
    const std::vector<std::string> slots = run_page_pool(
        count, [doc](int i) { return page_plain_text(doc, i, false); }, cost_of(doc), fonts_built_for(doc));
    std::string out = slots[0];
    for (size_t i = 1; i < slots.size(); ++i) {
        out += '\f';
        out += slots[i];
    }
    return out;
}

std::string all_pages_json(const std::shared_ptr<CorPdfDocument>& doc, bool include_chars, bool sort) {
    const int count = doc->count_pages();
    if (count <= 0) return "[]";
    const std::vector<std::string> slots = run_page_pool(
        count,
        [doc, include_chars, sort](int i) {
            return json_text(page_to_json(build_page(doc, i, ImagePixels::Attach), i, include_chars, sort));
        },
        cost_of(doc), fonts_built_for(doc));
    std::string out = "[";
    for (size_t i = 0; i < slots.size(); ++i) {
        if (i > 0) out += ',';
        out += slots[i];
    }
    out += ']';
    return out;
}

}  // namespace CorExtract
