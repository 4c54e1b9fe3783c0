#include "layout/page_cost.h"

#include <algorithm>

#include "document/dict_text.h"
#include "layout/page_resources.h"
#include "layout/xobject_resources.h"

namespace CorExtract {

size_t PageCostEstimate::operator()(int page_index) {
    const size_t content = doc_->page_content_stored_size(page_index);
    const std::string resources = find_page_resources(*doc_, page_index);
    if (resources.empty()) return content;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = xobjects_by_resources_.find(resources);
        if (it != xobjects_by_resources_.end()) return content + it->second;
    }
    const size_t xobjects = xobjects_cost(resources, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    xobjects_by_resources_.emplace(resources, xobjects);
    return content + xobjects;
}

// The XObjects a resource dictionary names, `depth` forms below the page.
size_t PageCostEstimate::xobjects_cost(const std::string& resources, int depth) {
    size_t cost = 0;
    size_t looked = 0;
    for (const auto& [name, number] : parse_resource_ref_map(xobject_dict_text(*doc_, resources))) {
        if (++looked > kMaxXObjects) break;
        cost += xobject_cost(number, depth);
    }
    return cost;
}

size_t PageCostEstimate::xobject_cost(int number, int depth) {
    // A form counts its forms' images to a depth that depends on how deep it stands itself.
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(number)) << 8) | static_cast<uint64_t>(depth);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = xobject_costs_.find(key);
        if (it != xobject_costs_.end()) return it->second;
    }
    const std::string dict = doc_->leading_dict(number, kDictWindow);
    const std::string subtype = parse_name_after_key(dict, "/Subtype");
    size_t cost = 0;
    if (subtype == "Form") {
        cost = doc_->stored_extent(number);
        if (images_ == ImageWork::Encoded && depth < kMaxFormDepth)
            cost += xobjects_cost(form_resources_text(*doc_, dict), depth + 1);
    } else if (subtype == "Image" && images_ == ImageWork::Encoded) {
        // A declared size is a hint only: one past what an image may be is taken as that.
        auto side = [&](const char* key) {
            return static_cast<size_t>(std::clamp(parse_int_after_key(dict, key, 0), 0, 1 << 16));
        };
        cost = side("/Width") * side("/Height") / kPixelsPerByte;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return xobject_costs_.emplace(key, cost).first->second;
}

}  // namespace CorExtract
