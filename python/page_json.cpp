#include "python/page_json.h"

#include <array>
#include <vector>

#include "layout/utf8.h"
#include "python/line_spans.h"
#include "layout/page_matrix.h"
#include "python/point_mapping.h"
#include "python/reading_order.h"

namespace CorExtract {

namespace {

using nlohmann::json;

json box(const Rect& r) {
    return json::array({static_cast<double>(r.x0), static_cast<double>(r.y0), static_cast<double>(r.x1),
                        static_cast<double>(r.y1)});
}

json pair(const std::array<float, 2>& p) {
    return json::array({static_cast<double>(p[0]), static_cast<double>(p[1])});
}

json image_block(const CorBlock& block, const PageMatrix& m) {
    json out = json::object();
    out["bbox"] = box(transform_rect(block.bbox, m));
    if (!block.color_space.empty()) out["color_space"] = block.color_space;
    if (!block.decode.empty()) {
        json decode = json::array();
        for (float v : block.decode) decode.push_back(static_cast<double>(v));
        out["decode_array"] = std::move(decode);
    }
    out["ext"] = block.ext;
    out["height"] = static_cast<int64_t>(block.height);
    out["image"] = block.image;
    out["type"] = static_cast<int64_t>(1);
    out["width"] = static_cast<int64_t>(block.width);
    return out;
}

json span_object(const CorSpan& span, const CorPage& page, const PageMatrix& m, bool include_chars) {
    const int64_t flags = span_flags(span);
    json out = json::object();
    out["ascender"] = static_cast<double>(span.ascender);
    out["bbox"] = box(transform_rect(span.bbox, m));
    if (include_chars) {
        json chars = json::array();
        for (const CorChar& c : span.chars) {
            json ch = json::object();
            ch["bbox"] = box(transform_rect(quad_bbox(c.quad), m));
            ch["bidi"] = static_cast<int64_t>(c.bidi);
            ch["c"] = codepoint_to_utf8(static_cast<uint32_t>(c.cp));
            ch["flags"] = flags;
            ch["origin"] = pair(map_point(m, c.origin[0], c.origin[1]));
            ch["u"] = static_cast<int64_t>(c.cp);
            ch["wmode"] = static_cast<int64_t>(span.wmode);
            chars.push_back(std::move(ch));
        }
        out["chars"] = std::move(chars);
    }
    out["color"] = span.color;
    out["descender"] = static_cast<double>(span.descender);
    out["flags"] = flags;
    out["font"] = page.font_name(span.font);
    const CorChar& first = span.chars.front();
    out["origin"] = pair(map_point(m, first.origin[0], first.origin[1]));
    out["size"] = static_cast<double>(span.size);
    std::string text;
    text.reserve(span.chars.size() * 2);
    for (const CorChar& c : span.chars) append_codepoint_utf8(text, static_cast<uint32_t>(c.cp));
    out["text"] = std::move(text);
    return out;
}

json text_block(const CorBlock& block, const CorPage& page, const PageMatrix& m, bool include_chars) {
    json lines = json::array();
    for (const CorLine& line : block.lines) {
        json spans = json::array();
        for (const CorSpan& span : group_line_spans(line)) spans.push_back(span_object(span, page, m, include_chars));
        json l = json::object();
        l["bbox"] = box(transform_rect(line.bbox, m));
        l["dir"] = pair(map_direction(m, line.dir[0], line.dir[1]));
        l["spans"] = std::move(spans);
        l["wmode"] = static_cast<int64_t>(line.wmode);
        lines.push_back(std::move(l));
    }
    json out = json::object();
    out["bbox"] = box(transform_rect(block.bbox, m));
    out["lines"] = std::move(lines);
    out["type"] = static_cast<int64_t>(0);
    return out;
}

}  // namespace

json page_to_json(const BuiltPage& built, int page_num, bool include_chars, bool sort) {
    const PageMatrix m = build_page_matrix(built.geometry);
    const Rect size = transform_rect(built.geometry.crop, m);
    float width = size.x1 - size.x0, height = size.y1 - size.y0;
    if (!(width > 0.0f)) width = 0.0f;
    if (!(height > 0.0f)) height = 0.0f;

    json page = json::object();
    page["page_num"] = static_cast<int64_t>(page_num);
    page["width"] = static_cast<double>(width);
    page["height"] = static_cast<double>(height);
    json blocks = json::array();
    for (const CorBlock* block : ordered_blocks(built.page, m, sort)) {
        blocks.push_back(block->type == kCorBlockImage ? image_block(*block, m)
                                                       : text_block(*block, built.page, m, include_chars));
    }
    page["blocks"] = std::move(blocks);
    return page;
}

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

std::string images_json_text(const BuiltPage& built, int page_num) {
    const json page = page_to_json(built, page_num, false, false);
    json result = json::array();
    auto blocks = page.find("blocks");
    if (blocks != page.end()) {
        for (const json& block : *blocks) {
            auto type = block.find("type");
            if (block.is_object() && type != block.end() && type->is_number_integer() && *type == 1) {
                result.push_back(block);
            }
        }
    }
    return json_text(result);
}

}  // namespace CorExtract
