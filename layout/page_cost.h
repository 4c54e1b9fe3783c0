// What reading a page is expected to cost, for ordering the pages of an all-pages read so that
// the costly ones start first.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "document/cor_pdf_document.h"

namespace CorExtract {

// The stored bytes of a page's content streams and of the forms its resources name directly:
// a form's content is read as the page's own is, and a page that paints a big form is a big page
// however short its own content. A form counts its extent in the file, measured unread; images
// count nothing (their data are not read for text), and so does an XObject in an object stream
// or whose dictionary is long. Each XObject is looked at once per estimator; any thread may ask.
class PageCostEstimate {
public:
    explicit PageCostEstimate(std::shared_ptr<CorPdfDocument> doc) : doc_(std::move(doc)) {}
    size_t operator()(int page_index);

    // At most this many XObjects of a page's resources are looked at.
    static constexpr size_t kMaxXObjects = 256;
    // An XObject's kind is read from the dictionary in its first this many bytes.
    static constexpr size_t kDictWindow = 16384;

private:
    size_t form_size(int number);

    std::shared_ptr<CorPdfDocument> doc_;
    std::mutex mutex_;
    std::unordered_map<int, size_t> form_sizes_;  // by XObject number; 0 for what is not a form
    std::unordered_map<std::string, size_t> forms_by_resources_;  // the forms of a resource text
};

}  // namespace CorExtract
