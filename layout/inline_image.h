// Inline images (BI ... ID ... EI) as image records: the dictionary's abbreviated keys and values
// written out in full, so that an inline image is read, listed and shown as an image XObject is.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "document/inline_image_extent.h"
#include "layout/image_xobject.h"

namespace CorExtract {

// The inline image dictionary `keys` (the text between "BI" and "ID") as a stream dictionary
// "<< ... >>": abbreviated keys (/W, /BPC, /CS, /F, /DP, ...) and the abbreviated colour space
// and filter names of their values (/RGB, /I, /AHx, ...) written out in full.
std::string expanded_inline_image_dict(std::string_view keys);

// The record of the inline image at `extent` of `content`, without document (references and
// colour spaces named in the resources are not followed); null when the image is not closed or
// holds no data. Without `with_data` the record keeps no copy of the data: it has no samples.
std::shared_ptr<const CorImageXObject> read_inline_image(std::string_view content, const InlineImageExtent& extent,
                                                         bool with_data = true);

// The decoded samples of an inline image record, cut to the size its dictionary gives them when
// the data runs longer (the white space before "EI"); null for a record read without its data.
std::shared_ptr<const std::vector<uint8_t>> inline_image_samples(CorPdfDocument& doc, const CorImageXObject& image);

}  // namespace CorExtract
