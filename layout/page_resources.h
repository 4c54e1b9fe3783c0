// The resource dictionary that applies to a page: its own /Resources, else the nearest ancestor's
// in the page tree. Resources are not merged across levels.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "document/cor_pdf_document.h"

namespace CorExtract {

// Resource dictionary text of page `page_index` of the page list; empty when the index is outside
// the list, no node on the way up has resources, or the /Parent chain loops.
std::string find_page_resources(CorPdfDocument& doc, int page_index);

// The same, starting at page object `page_obj_num`.
std::string find_page_resources_from_object(CorPdfDocument& doc, int page_obj_num);

// A map built from page `page_index`'s resources by build(resources, map), kept per page and
// shared by the pages of equal resources; a page without resources gets an empty map. The
// document's cache_mutex covers the look-ups and the storing only: pages on other threads build
// their own maps meanwhile. Two threads that build the same resources at once build equal maps,
// and the first one stored is the one every page shares. The resources are found before the
// lock is taken, so that a page whose map is stored or shared takes it once: all-pages workers
// that took it three times a page queued on it.
template <class Map, class Build>
std::shared_ptr<const Map> page_resources_map(CorPdfDocument& doc, int page_index,
                                              std::unordered_map<int, std::shared_ptr<const Map>>& by_page,
                                              std::unordered_map<std::string, std::shared_ptr<const Map>>& by_resources,
                                              Build build) {
    const std::string resources = find_page_resources(doc, page_index);
    auto map = std::make_shared<Map>();
    {
        std::lock_guard<std::recursive_mutex> lock(doc.cache_mutex);
        auto cached = by_page.find(page_index);
        if (cached != by_page.end()) return cached->second;
        if (resources.empty()) return by_page.emplace(page_index, map).first->second;
        auto shared = by_resources.find(resources);
        if (shared != by_resources.end()) return by_page.emplace(page_index, shared->second).first->second;
    }
    build(resources, *map);
    std::lock_guard<std::recursive_mutex> lock(doc.cache_mutex);
    auto stored = by_resources.emplace(resources, map).first->second;
    return by_page.emplace(page_index, stored).first->second;
}

}  // namespace CorExtract
