// get_dict, get_rawdict and get_blocks: the page model as Python dicts, every coordinate mapped
// into the top-down page space.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "layout/utf8.h"
#include "python/bindings/page_output_bindings.h"
#include "python/line_spans.h"
#include "python/page_matrix.h"
#include "python/point_mapping.h"
#include "python/reading_order.h"

namespace py = pybind11;
using namespace CorExtract;

namespace {

py::tuple box(const Rect& r) {
    return py::make_tuple(py::float_(r.x0), py::float_(r.y0), py::float_(r.x1), py::float_(r.y1));
}

py::tuple pair(const std::array<float, 2>& p) { return py::make_tuple(py::float_(p[0]), py::float_(p[1])); }

// Font names come from PDF names and need not be UTF-8; a name that is not is shown with
// replacement characters rather than losing the whole page.
py::str font_name(const std::string& font) {
    const size_t len = std::min(font.size(), std::strlen(font.c_str()));
    PyObject* s = PyUnicode_DecodeUTF8(font.data(), static_cast<Py_ssize_t>(len), "replace");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

py::dict span_dict(const CorSpan& span, const PageMatrix& m, bool raw) {
    std::string text;
    text.reserve(span.chars.size() * 2);
    for (const CorChar* c : span.chars) append_codepoint_utf8(text, static_cast<uint32_t>(c->cp));
    const int flags = span_flags(span);
    const CorChar& first = *span.chars.front();

    py::dict d;
    d["text"] = py::str(text);
    d["bbox"] = box(transform_rect(span.bbox, m));
    d["origin"] = pair(map_point(m, first.origin[0], first.origin[1]));
    d["font"] = font_name(span.font);
    d["size"] = py::float_(span.size);
    d["ascender"] = py::float_(span.ascender);
    d["descender"] = py::float_(span.descender);
    d["color"] = py::int_(span.color);
    d["flags"] = py::int_(flags);
    if (raw) {
        py::list chars;
        for (const CorChar* c : span.chars) {
            py::dict cd;
            cd["c"] = py::str(codepoint_to_utf8(static_cast<uint32_t>(c->cp)));
            cd["u"] = py::int_(c->cp);
            cd["origin"] = pair(map_point(m, c->origin[0], c->origin[1]));
            cd["bbox"] = box(transform_rect(quad_bbox(c->quad), m));
            cd["bidi"] = py::int_(c->bidi);
            cd["wmode"] = py::int_(span.wmode);
            cd["flags"] = py::int_(flags);
            chars.append(std::move(cd));
        }
        d["chars"] = std::move(chars);
    }
    return d;
}

py::dict block_dict(const CorBlock& block, const PageMatrix& m, bool raw) {
    py::list lines;
    if (block.type == kCorBlockText) {
        for (const CorLine& line : block.lines) {
            py::list spans;
            for (const CorSpan& span : group_line_spans(line)) spans.append(span_dict(span, m, raw));
            py::dict ld;
            ld["bbox"] = box(transform_rect(line.bbox, m));
            ld["wmode"] = py::int_(line.wmode);
            ld["dir"] = pair(map_direction(m, line.dir[0], line.dir[1]));
            ld["spans"] = std::move(spans);
            lines.append(std::move(ld));
        }
    }
    py::dict d;
    d["type"] = py::int_(block.type == kCorBlockText ? 0 : 1);
    d["bbox"] = box(transform_rect(block.bbox, m));
    d["lines"] = std::move(lines);
    return d;
}

}  // namespace

py::dict page_dict(const BuiltPage& built, int page_index, bool sort, bool raw) {
    const PageMatrix m = build_page_matrix(built.geometry);
    const Rect size = transform_rect(built.geometry.crop, m);
    float width = size.x1 - size.x0, height = size.y1 - size.y0;
    if (!(width > 0.0f)) width = 0.0f;
    if (!(height > 0.0f)) height = 0.0f;

    py::list blocks;
    for (const CorBlock* block : ordered_blocks(built.page, m, sort)) blocks.append(block_dict(*block, m, raw));
    py::dict d;
    d["page_num"] = py::int_(page_index);
    d["width"] = py::float_(width);
    d["height"] = py::float_(height);
    d["blocks"] = std::move(blocks);
    return d;
}

py::list page_blocks(const BuiltPage& built, bool sort) {
    const PageMatrix m = build_page_matrix(built.geometry);
    std::vector<std::pair<const CorBlock*, size_t>> seq;
    seq.reserve(built.page.blocks.size());
    for (size_t i = 0; i < built.page.blocks.size(); ++i) seq.emplace_back(&built.page.blocks[i], i);
    if (sort) sort_reading_order(m, seq);

    py::list out;
    for (const auto& [block, index] : seq) {
        std::string text;
        if (block->type == kCorBlockText) {
            for (const CorLine& line : block->lines) {
                text.reserve(text.size() + line.chars.size() * 2 + 1);
                for (const CorSpan& span : group_line_spans(line)) {
                    for (const CorChar* c : span.chars) append_codepoint_utf8(text, static_cast<uint32_t>(c->cp));
                }
                text += '\n';
            }
        }
        py::dict d;
        d["bbox"] = box(transform_rect(block->bbox, m));
        d["text"] = py::str(text);
        d["block_no"] = py::int_(index);
        d["type"] = py::int_(block->type == kCorBlockText ? 0 : 1);
        out.append(std::move(d));
    }
    return out;
}
