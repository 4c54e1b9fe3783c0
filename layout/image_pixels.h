// Pixels of a page's image blocks, made only for the outputs that show them.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/cor_page.h"

namespace CorExtract {

class CorPdfDocument;

// Decoded pixels all image blocks of one page may take together (distinct images counted once):
// 2^27, twice the ceiling of one image. A page painting many large images, or one small stream
// declaring a huge size under many names, lists the images past the budget without pixels
// instead of keeping the reader busy for minutes.
constexpr int64_t kMaxPagePixels = int64_t{1} << 27;

// Gives every image block its PNG data URI, and the size of its decoded pixels. Each image object
// is decoded and encoded once however often the page paints it; blocks sharing it get the same
// bytes. Records without samples have them loaded from `doc` (when null, such blocks stay
// without pixels).
void attach_image_pixels(std::vector<CorBlock>& blocks, CorPdfDocument* doc,
                         int64_t pixel_budget = kMaxPagePixels);

}  // namespace CorExtract
