// Pixels of a page's image blocks, made only for the outputs that show them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/keyed_builds.h"

#include "layout/cor_page.h"

namespace CorExtract {

class CorPdfDocument;

// Decoded pixels all image blocks of one page may take together (distinct images counted once):
// 2^27, twice the ceiling of one image. A page painting many large images, or one small stream
// declaring a huge size under many names, lists the images past the budget without pixels
// instead of keeping the reader busy for minutes.
constexpr int64_t kMaxPagePixels = int64_t{1} << 27;

// The images of one document made for the pages of one call, shared by the threads that build
// them: a logo painted on every page was decoded and encoded again for each. An image object is
// kept from the second page that asks for it on, until the call ends, so that an image painted
// once (the scan of a book's page) is never held beyond its page; the first of the threads that
// ask for it again makes it, the others wait for it. Each page still takes the image's pixels
// from its own budget, and a page whose budget is short of them makes it itself (and gets what
// it would alone).
class SharedImages {
public:
    struct Made;

    // The image of object `number` for a page with `pixels_left` of its budget: made by `make`
    // (which takes from the budget it is given) or as another page made it.
    Made made_for_page(int number, int64_t& pixels_left, const std::function<Made(int64_t&)>& make);

private:
    std::mutex mutex_;
    KeyedBuilds builds_;
    std::unordered_set<int> asked_;                               // objects some page asked for
    std::unordered_map<int, std::shared_ptr<const Made>> kept_;  // by object number
};

struct SharedImages::Made {
    std::string uri;  // empty when no pixels could be made
    int32_t width = 0;
    int32_t height = 0;
    int64_t pixels = 0;  // taken from the budget of the page that made it
};

// Gives every image block its PNG data URI, and the size of its decoded pixels. Each image object
// is decoded and encoded once however often the page paints it (and, with `shared`, about twice
// for all the pages of a call); blocks sharing it get the same bytes. Records without samples
// have them loaded from `doc` (when null, such blocks stay without pixels).
void attach_image_pixels(std::vector<CorBlock>& blocks, CorPdfDocument* doc,
                         int64_t pixel_budget = kMaxPagePixels, SharedImages* shared = nullptr);

}  // namespace CorExtract
