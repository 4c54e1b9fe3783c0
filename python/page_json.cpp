/*
 * Writes the page model as JSON directly into a JsonWriter, without building a tree first.
 * write_page derives the matrix from the page geometry and visits the blocks in the order
 * ordered_blocks gives; text blocks descend through lines and spans to characters, and image
 * blocks go to image_block. Boxes and points stay unmapped in the model and are mapped as they are
 * written. The key calls stand in alphabetical order, so a new key must be put in its sorted
 * place.
 */
#include "python/page_json.h"

#include <array>
#include <vector>

#include "layout/page_matrix.h"
#include "layout/utf8.h"
#include "python/json_writer.h"
#include "python/line_spans.h"
#include "python/point_mapping.h"
#include "python/reading_order.h"

namespace CorExtract {

namespace {

// Coordinates are computed in single precision and written as the doubles they convert to.
void box(JsonWriter& w, const Rect& r) {
    w.begin_array();
    w.number(r.x0);
    w.number(r.y0);
    w.number(r.x1);
    w.number(r.y1);
    w.end_array();
}

void pair(JsonWriter& w, const std::array<float, 2>& p) {
    w.begin_array();
    w.number(p[0]);
    w.number(p[1]);
    w.end_array();
}

// With `uri`, the block's data URI is moved in from there rather than copied from the block.
void image_block(JsonWriter& w, const CorBlock& block, const PageMatrix& m, std::string* uri = nullptr) {
    w.begin_object();
    w.key("bbox");
    box(w, transform_rect(block.bbox, m));
    // This key and decode_array are left out when the block has no value, so a reader must test
    // for them; "image" is written in every case.
    if (!block.color_space.empty()) {
        w.key("color_space");
        w.string(block.color_space);
    }
    if (!block.decode.empty()) {
        w.key("decode_array");
        w.begin_array();
        for (float v : block.decode) w.number(v);
        w.end_array();
    }
    w.key("ext");
    w.string(block.ext);
    w.key("height");
    w.integer(block.height);
    w.key("image");
    // Moving empties the caller's string, so a block can be written only once from the same uris.
    if (uri)
        w.moved_string(std::move(*uri));
    else
        w.string(block.image);
    w.key("type");
    w.integer(1);
    w.key("width");
    w.integer(block.width);
    w.end_object();
}

void span_object(JsonWriter& w, const CorSpan& span, const CorPage& page, const PageMatrix& m, bool include_chars,
                 std::string& text) {
    // Worked out once for the span and repeated for its characters, so an inserted space shows the
    // flags of the span it joined, not those of its own record. bidi, by contrast, is written from
    // each character.
    const int64_t flags = span_flags(span);
    w.begin_object();
    w.key("ascender");
    w.number(span.ascender);
    w.key("bbox");
    box(w, transform_rect(span.bbox, m));
    if (include_chars) {
        w.key("chars");
        w.begin_array();
        for (size_t i = 0; i < span.chars.size(); ++i) {
            const CorChar& c = span.chars[i];
            w.begin_object();
            w.key("bbox");
            // boxes[i] belongs to chars[i] because group_line_spans cuts both views from the same
            // range of the line.
            box(w, transform_rect(span.boxes[i], m));
            w.key("bidi");
            w.integer(c.bidi);
            w.key("c");
            w.string(codepoint_to_utf8(static_cast<uint32_t>(c.cp)));
            w.key("flags");
            w.integer(flags);
            w.key("origin");
            pair(w, map_point(m, c.origin[0], c.origin[1]));
            w.key("u");
            w.integer(c.cp);
            w.key("wmode");
            w.integer(span.wmode);
            w.end_object();
        }
        w.end_array();
    }
    w.key("color");
    w.integer(span.color);
    w.key("descender");
    w.number(span.descender);
    w.key("flags");
    w.integer(flags);
    w.key("font");
    w.string(page.font_name(span.font));
    // front() needs a character to be there: group_line_spans puts at least one in each span, and
    // an empty line yields no spans at all.
    const CorChar& first = span.chars.front();
    w.key("origin");
    pair(w, map_point(m, first.origin[0], first.origin[1]));
    w.key("size");
    w.number(span.size);
    // The buffer still holds the previous span's text, which would otherwise run into this one.
    text.clear();
    for (const CorChar& c : span.chars) append_codepoint_utf8(text, static_cast<uint32_t>(c.cp));
    w.key("text");
    w.string(text);
    w.end_object();
}

void text_block(JsonWriter& w, const CorBlock& block, const CorPage& page, const PageMatrix& m, bool include_chars) {
    std::string text;  // one buffer for the text of every span of the block
    std::vector<Rect> boxes;  // and one for the character boxes of every line
    w.begin_object();
    w.key("bbox");
    box(w, transform_rect(block.bbox, m));
    w.key("lines");
    w.begin_array();
    for (const CorLine& line : block.lines) {
        w.begin_object();
        w.key("bbox");
        box(w, transform_rect(line.bbox, m));
        w.key("dir");
        pair(w, map_direction(m, line.dir[0], line.dir[1]));
        w.key("spans");
        w.begin_array();
        // The spans of a line must be written before the next line is grouped, because that call
        // refills boxes, which they view.
        for (const CorSpan& span : group_line_spans(line, boxes)) span_object(w, span, page, m, include_chars, text);
        w.end_array();
        w.key("wmode");
        w.integer(line.wmode);
        w.end_object();
    }
    w.end_array();
    w.key("type");
    w.integer(0);
    w.end_object();
}

// The page object; with `uris` (by block index), the image blocks' data URIs are moved in from
// there.
void write_page(JsonWriter& w, const BuiltPage& built, int page_num, bool include_chars, bool sort,
                std::vector<std::string>* uris) {
    const PageMatrix m = build_page_matrix(built.geometry);
    // The size is taken after mapping, so rotation counts: a 612 by 792 crop box turned by 90
    // degrees is written as width 792 and height 612.
    const Rect size = transform_rect(built.geometry.crop, m);
    float width = size.x1 - size.x0, height = size.y1 - size.y0;
    // The negated test also catches NaN, which width <= 0 would let through into the output.
    if (!(width > 0.0f)) width = 0.0f;
    if (!(height > 0.0f)) height = 0.0f;

    w.begin_object();
    w.key("blocks");
    w.begin_array();
    for (const CorBlock* block : ordered_blocks(built.page, m, sort)) {
        // The pointer's distance from the start of the blocks is the block's index in the model,
        // whatever its place in the output: a block sorted to the front from index 3 still takes
        // uris[3]. This holds only while ordered_blocks returns pointers into built.page.blocks
        // itself.
        if (block->type == kCorBlockImage)
            image_block(w, *block, m, uris ? &(*uris)[static_cast<size_t>(block - built.page.blocks.data())] : nullptr);
        else
            text_block(w, *block, built.page, m, include_chars);
    }
    w.end_array();
    w.key("height");
    w.number(height);
    w.key("page_num");
    w.integer(page_num);
    w.key("width");
    w.number(width);
    w.end_object();
}

}  // namespace

// Passing no uris has the data URIs copied, so the page stays whole and can be written again.
std::string page_json_text(const BuiltPage& built, int page_num, bool include_chars, bool sort) {
    JsonWriter w;
    write_page(w, built, page_num, include_chars, sort, nullptr);
    return w.take();
}

std::vector<TextPiece> page_json_pieces(BuiltPage&& built, int page_num, bool include_chars, bool sort) {
    // One slot for each block, text blocks included, so that write_page can use the block index
    // directly; text slots stay empty. The strings are taken out beforehand because write_page
    // sees the page as const.
    std::vector<std::string> uris(built.page.blocks.size());
    for (size_t i = 0; i < uris.size(); ++i)
        if (built.page.blocks[i].type == kCorBlockImage) uris[i] = std::move(built.page.blocks[i].image);
    JsonWriter w;
    write_page(w, built, page_num, include_chars, sort, &uris);
    return w.take_pieces();
}

std::string images_json_text(const BuiltPage& built) {
    const PageMatrix m = build_page_matrix(built.geometry);
    JsonWriter w;
    w.begin_array();
    // Goes through the blocks as stored, not through ordered_blocks, so the order can differ from
    // that of a sorted page object. A page without images gives an empty array.
    for (const CorBlock& block : built.page.blocks)
        if (block.type == kCorBlockImage) image_block(w, block, m);
    w.end_array();
    return w.take();
}

}  // namespace CorExtract
