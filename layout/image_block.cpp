// CorTextExtractor::add_image: image blocks of the page model.
#include "layout/base64.h"
#include "layout/cor_text_extractor.h"
#include "layout/image_png.h"
#include "layout/image_xobject.h"

namespace CorExtract {

void CorTextExtractor::add_image(const Rect& bbox, const CorImageXObject& image) {
    // An image without samples is not shown and does not interrupt the text around it.
    if (!image.data || image.data->empty()) return;

    ImagePng png = image_xobject_to_png(image);

    CorBlock block;
    block.type = kCorBlockImage;
    block.bbox = bbox;
    if (!png.png.empty()) {
        block.image = "data:image/png;base64,";
        append_base64(block.image, png.png.data(), png.png.size());
    }
    block.ext = "png";
    block.width = png.width;
    block.height = png.height;
    block.color_space = image.color_space;
    block.decode = image.decode;
    blocks.push_back(std::move(block));

    // The next character starts a new text block; the last text line stays known so that a
    // hyphen at its end can still be marked.
    cur_block = nullptr;
    cur_line = nullptr;
}

}  // namespace CorExtract
