// What reading a page is expected to cost, for ordering the pages of an all-pages read so that
// the costly ones start first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "document/cor_pdf_document.h"

namespace CorExtract {

// Whether the images a page's resources name are decoded and encoded again for the output (the
// page's JSON carries their pixels) or only placed (text, dicts).
enum class ImageWork { Placed, Encoded };

// The stored bytes of a page's content streams and of the forms its resources name directly:
// a form's content is read as the page's own is, and a page that paints a big form is a big page
// however short its own content. A form counts its extent in the file, measured unread. An image
// counts nothing when it is only placed; when it is encoded, its declared pixels count at
// kPixelsPerByte to a byte of content (decoding and encoding a large image cost a page of text
// many times over, and such a page taken last kept one worker busy after the others were done),
// and so do the images of the forms it paints, kMaxFormDepth forms deep (many files wrap each
// image in a form of its own). An XObject in an object stream or whose dictionary is long counts
// nothing. Each XObject is looked at once per estimator; any thread may ask.
class PageCostEstimate {
public:
    explicit PageCostEstimate(std::shared_ptr<CorPdfDocument> doc, ImageWork images = ImageWork::Placed)
        : doc_(std::move(doc)), images_(images) {}
    size_t operator()(int page_index);

    // Measured on one core: about 3 kB of content and 23,000 pixels of an image are read in a
    // millisecond.
    static constexpr size_t kPixelsPerByte = 8;
    static constexpr int kMaxFormDepth = 2;

    // At most this many XObjects of a page's resources are looked at.
    static constexpr size_t kMaxXObjects = 256;
    // An XObject's kind is read from the dictionary in its first this many bytes.
    static constexpr size_t kDictWindow = 16384;

private:
    size_t xobjects_cost(const std::string& resources, int depth);
    size_t xobject_cost(int number, int depth);

    std::shared_ptr<CorPdfDocument> doc_;
    const ImageWork images_;
    std::mutex mutex_;
    std::unordered_map<uint64_t, size_t> xobject_costs_;  // by XObject number and depth
    std::unordered_map<std::string, size_t> xobjects_by_resources_;  // the XObjects of a resource text
};

}  // namespace CorExtract
