#include "layout/page_cost.h"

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
        auto it = forms_by_resources_.find(resources);
        if (it != forms_by_resources_.end()) return content + it->second;
    }
    size_t forms = 0;
    size_t looked = 0;
    for (const auto& [name, number] : parse_resource_ref_map(xobject_dict_text(*doc_, resources))) {
        if (++looked > kMaxXObjects) break;
        forms += form_size(number);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    forms_by_resources_.emplace(resources, forms);
    return content + forms;
}

size_t PageCostEstimate::form_size(int number) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = form_sizes_.find(number);
        if (it != form_sizes_.end()) return it->second;
    }
    const std::string dict = doc_->leading_dict(number, kDictWindow);
    const size_t size = parse_name_after_key(dict, "/Subtype") == "Form" ? doc_->stored_extent(number) : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return form_sizes_.emplace(number, size).first->second;
}

}  // namespace CorExtract
