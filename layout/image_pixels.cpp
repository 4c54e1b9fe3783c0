#include "layout/image_pixels.h"

#include <map>
#include <string>

#include "document/cor_pdf_document.h"
#include "layout/base64.h"
#include "layout/image_png.h"
#include "layout/image_xobject.h"

namespace CorExtract {

namespace {

using Shown = SharedImages::Made;

// Sampled images declare their decoded size; a JPEG's real size is known only from its header,
// which image_xobject_to_png reads before decoding.
bool worth_loading(const CorImageXObject& image, int64_t pixels_left) {
    if (pixels_left <= 0) return false;
    if (image.filter.find("DCT") != std::string::npos) return true;
    return int64_t{image.width} * int64_t{image.height} <= pixels_left;
}

Shown show(const CorImageXObject& record, CorPdfDocument* doc, int64_t& pixels_left) {
    const int64_t before = pixels_left;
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
    out.pixels = before - pixels_left;
    if (!png.png.empty()) {
        out.uri = "data:image/png;base64,";
        append_base64(out.uri, png.png.data(), png.png.size());
    }
    return out;
}

}  // namespace

SharedImages::Made SharedImages::made_for_page(int number, int64_t& pixels_left,
                                               const std::function<Made(int64_t&)>& make) {
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first = asked_.insert(number).second;
    }
    if (first) return make(pixels_left);  // made for the first page alone
    bool made_here = false;
    const std::shared_ptr<const Made> made = build_once(
        builds_, mutex_, kept_, static_cast<uint64_t>(static_cast<uint32_t>(number)), number,
        [&] {
            made_here = true;
            return std::make_shared<const Made>(make(pixels_left));
        },
        // Only pixels made within a budget are the same for every page whose budget holds them.
        [](const std::shared_ptr<const Made>& m) { return m->pixels > 0 && !m->uri.empty(); });
    if (made_here) return *made;
    if (made->pixels <= pixels_left) {
        pixels_left -= made->pixels;
        return *made;
    }
    return make(pixels_left);
}

void attach_image_pixels(std::vector<CorBlock>& blocks, CorPdfDocument* doc, int64_t pixel_budget,
                         SharedImages* shared) {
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
        if (it == shown.end()) {
            // An image object's pixels come from its object alone; an inline image's from the page.
            Shown made = shared && doc && record.object_number > 0 && !record.data
                             ? shared->made_for_page(record.object_number, pixels_left,
                                                     [&](int64_t& left) { return show(record, doc, left); })
                             : show(record, doc, pixels_left);
            it = shown.emplace(key, std::move(made)).first;
        }
        block.image = it->second.uri;
        block.width = it->second.width;
        block.height = it->second.height;
    }
}

}  // namespace CorExtract
