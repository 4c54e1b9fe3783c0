#include "layout/image_pixels.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "document/cor_pdf_document.h"
#include "document/kept_workers.h"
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

// The most that making `record`'s pixels compares with the page's budget: its declared size for
// sampled data, and for JPEG data, whose size only its header tells, the ceiling of one image
// (a larger one is refused before the budget is asked). At least one pixel: an empty budget
// loads nothing.
int64_t most_asked_of_budget(const CorImageXObject& record) {
    if (record.filter.find("DCT") != std::string::npos) return kMaxImagePixels;
    return std::max<int64_t>(1, int64_t{record.width} * int64_t{record.height});
}

// Images of at least this many pixels are worth a thread of their own; images made at once hold
// their decoded pixels at once, so they are made so only while their declared sizes add up to no
// more than kPixelsAtOnce (a few hundred megabytes of pixels and PNG work at the most).
constexpr int64_t kPixelsForAThread = int64_t{1} << 16;
constexpr int64_t kPixelsAtOnce = int64_t{1} << 25;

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
    // The distinct images in the order the page first paints them, keyed by object number when
    // the record has one (the same object under several names is one image), else by the record.
    struct Distinct {
        const CorImageXObject* record;
        size_t blocks;  // showing it, not given it yet
        Shown made;
    };
    std::vector<Distinct> images;
    std::vector<size_t> image_of(blocks.size(), SIZE_MAX);
    std::map<std::pair<int, const CorImageXObject*>, size_t> index;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const CorBlock& block = blocks[i];
        if (block.type != kCorBlockImage || !block.source) continue;
        const CorImageXObject& record = *block.source;
        const auto key = record.object_number > 0 ? std::make_pair(record.object_number, nullptr)
                                                  : std::make_pair(0, &record);
        const auto [it, added] = index.emplace(key, images.size());
        if (added) images.push_back({&record, 0, {}});
        image_of[i] = it->second;
        ++images[it->second].blocks;
    }
    auto make = [&](const CorImageXObject& record, int64_t& left) {
        // An image object's pixels come from its object alone; an inline image's from the page.
        return shared && doc && record.object_number > 0 && !record.data
                   ? shared->made_for_page(record.object_number, left,
                                           [&](int64_t& l) { return show(record, doc, l); })
                   : show(record, doc, left);
    };

    // One after another, each image takes from what those before it left of the budget. Where
    // the budget holds the most that every image may ask of it, none finds it short however many
    // were made before, so the images can be made at once, largest first, on the kept threads
    // that are free, with the results they get one by one.
    int64_t most = 0, declared = 0;
    int large = 0;
    for (const Distinct& d : images) {
        const int64_t pixels = std::max<int64_t>(0, int64_t{d.record->width} * int64_t{d.record->height});
        if (most <= pixel_budget) most += most_asked_of_budget(*d.record);
        if (declared <= kPixelsAtOnce) declared += pixels;
        large += pixels >= kPixelsForAThread;
    }
    if (large >= 2 && most <= pixel_budget && declared <= kPixelsAtOnce) {
        std::vector<size_t> order(images.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = k;
        auto pixels = [&](size_t k) { return int64_t{images[k].record->width} * int64_t{images[k].record->height}; };
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return pixels(a) > pixels(b); });
        for_each_piece_on_kept_workers(order.size(), [&](size_t k) {
            int64_t left = pixel_budget;
            images[order[k]].made = make(*images[order[k]].record, left);
        });
    } else {
        int64_t left = pixel_budget;
        for (Distinct& d : images) d.made = make(*d.record, left);
    }

    for (size_t i = 0; i < blocks.size(); ++i) {
        if (image_of[i] == SIZE_MAX) continue;
        Distinct& d = images[image_of[i]];
        blocks[i].width = d.made.width;
        blocks[i].height = d.made.height;
        if (--d.blocks == 0)
            blocks[i].image = std::move(d.made.uri);  // its last block: megabytes not copied
        else
            blocks[i].image = d.made.uri;
    }
}

}  // namespace CorExtract
