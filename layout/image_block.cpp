// CorTextExtractor::add_image: image blocks of the page model.
#include "layout/cor_text_extractor.h"
#include "layout/image_xobject.h"

namespace CorExtract {

void CorTextExtractor::add_image(const Rect& bbox, std::shared_ptr<const CorImageXObject> image) {
    // An image without samples is not shown and does not interrupt the text around it. Records
    // from a document carry no samples until they are loaded, and their samples are never empty.
    if (!image || (image->data && image->data->empty())) return;

    CorBlock block;
    block.type = kCorBlockImage;
    block.bbox = bbox;
    block.ext = "png";
    block.width = image->width;
    block.height = image->height;
    block.color_space = image->color_space;
    block.decode = image->decode;
    block.source = std::move(image);
    blocks.push_back(std::move(block));

    // The next character starts a new text block; the last text line stays known so that a
    // hyphen at its end can still be marked.
    cur_block = nullptr;
    cur_line = nullptr;
}

void CorTextExtractor::add_image(const Rect& bbox, const CorImageXObject& image) {
    add_image(bbox, std::make_shared<const CorImageXObject>(image));
}

}  // namespace CorExtract
