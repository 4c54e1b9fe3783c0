#include "layout/image_pixels.h"

#include <map>
#include <string>

#include "document/cor_pdf_document.h"
#include "layout/base64.h"
#include "layout/image_png.h"
#include "layout/image_xobject.h"

namespace CorExtract {

namespace {

struct Shown {
    std::string uri;  // empty when no pixels could be made
    int32_t width = 0;
    int32_t height = 0;
};

// Sampled images declare their decoded size; a JPEG's real size is known only from its header,
// which image_xobject_to_png reads before decoding.
bool worth_loading(const CorImageXObject& image, int64_t pixels_left) {
    if (pixels_left <= 0) return false;
    if (image.filter.find("DCT") != std::string::npos) return true;
    return int64_t{image.width} * int64_t{image.height} <= pixels_left;
}

Shown show(const CorImageXObject& record, CorPdfDocument* doc, int64_t& pixels_left) {
    Shown out{std::string(), record.width, record.height};
    ImagePng png;
    if (record.data) {
        png = image_xobject_to_png(record, &pixels_left);
    } else if (doc && worth_loading(record, pixels_left)) {
        png = image_xobject_to_png(with_samples(*doc, record), &pixels_left);
    } else {
        return out;
    }
    out.width = png.width;
    out.height = png.height;
    if (!png.png.empty()) {
        out.uri = "data:image/png;base64,";
        append_base64(out.uri, png.png.data(), png.png.size());
    }
    return out;
}

}  // namespace

void attach_image_pixels(std::vector<CorBlock>& blocks, CorPdfDocument* doc, int64_t pixel_budget) {
    // Keyed by object number when the record has one (the same object under several names is
    // one image), else by the record itself.
    std::map<std::pair<int, const CorImageXObject*>, Shown> shown;
    int64_t pixels_left = pixel_budget;
    for (CorBlock& block : blocks) {
        if (block.type != kCorBlockImage || !block.source) continue;
        const CorImageXObject& record = *block.source;
        const auto key = record.object_number > 0 ? std::make_pair(record.object_number, nullptr)
                                                  : std::make_pair(0, &record);
        auto it = shown.find(key);
        if (it == shown.end()) it = shown.emplace(key, show(record, doc, pixels_left)).first;
        block.image = it->second.uri;
        block.width = it->second.width;
        block.height = it->second.height;
    }
}

}  // namespace CorExtract
