// get_dict, get_rawdict and get_blocks: the page model as Python dicts, every coordinate mapped
// into the top-down page space.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "layout/utf8.h"
#include "python/bindings/page_output_bindings.h"
#include "python/line_spans.h"
#include "layout/page_matrix.h"
#include "python/point_mapping.h"
#include "python/reading_order.h"

namespace py = pybind11;
using namespace CorExtract;

namespace {

// The dict keys, made once per call: a rawdict holds several dicts per character, and setting
// items with ready key objects saves creating and hashing a new str for every item.
struct Keys {
    py::str text{"text"}, bbox{"bbox"}, origin{"origin"}, font{"font"}, size{"size"}, ascender{"ascender"},
        descender{"descender"}, color{"color"}, flags{"flags"}, chars{"chars"}, c{"c"}, u{"u"}, bidi{"bidi"},
        wmode{"wmode"}, type{"type"}, lines{"lines"}, dir{"dir"}, spans{"spans"};
};

void set(py::dict& d, const py::str& key, py::handle value) {
    if (PyDict_SetItem(d.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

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

py::dict span_dict(const CorSpan& span, const CorPage& page, const PageMatrix& m, bool raw, const Keys& k) {
    std::string text;
    text.reserve(span.chars.size() * 2);
    for (const CorChar* c : span.chars) append_codepoint_utf8(text, static_cast<uint32_t>(c->cp));
    const py::int_ flags(span_flags(span));
    const CorChar& first = *span.chars.front();

    py::dict d;
    set(d, k.text, py::str(text));
    set(d, k.bbox, box(transform_rect(span.bbox, m)));
    set(d, k.origin, pair(map_point(m, first.origin[0], first.origin[1])));
    set(d, k.font, font_name(page.font_name(span.font)));
    set(d, k.size, py::float_(span.size));
    set(d, k.ascender, py::float_(span.ascender));
    set(d, k.descender, py::float_(span.descender));
    set(d, k.color, py::int_(span.color));
    set(d, k.flags, flags);
    if (raw) {
        const py::int_ wmode(span.wmode);
        py::list chars(span.chars.size());
        for (size_t i = 0; i < span.chars.size(); ++i) {
            const CorChar* c = span.chars[i];
            py::dict cd;
            set(cd, k.c, py::str(codepoint_to_utf8(static_cast<uint32_t>(c->cp))));
            set(cd, k.u, py::int_(c->cp));
            set(cd, k.origin, pair(map_point(m, c->origin[0], c->origin[1])));
            set(cd, k.bbox, box(transform_rect(quad_bbox(c->quad), m)));
            set(cd, k.bidi, py::int_(c->bidi));
            set(cd, k.wmode, wmode);
            set(cd, k.flags, flags);
            chars[i] = std::move(cd);
        }
        set(d, k.chars, chars);
    }
    return d;
}

py::dict block_dict(const CorBlock& block, const CorPage& page, const PageMatrix& m, bool raw, const Keys& k) {
    py::list lines;
    if (block.type == kCorBlockText) {
        for (const CorLine& line : block.lines) {
            py::list spans;
            for (const CorSpan& span : group_line_spans(line)) spans.append(span_dict(span, page, m, raw, k));
            py::dict ld;
            set(ld, k.bbox, box(transform_rect(line.bbox, m)));
            set(ld, k.wmode, py::int_(line.wmode));
            set(ld, k.dir, pair(map_direction(m, line.dir[0], line.dir[1])));
            set(ld, k.spans, spans);
            lines.append(std::move(ld));
        }
    }
    py::dict d;
    set(d, k.type, py::int_(block.type == kCorBlockText ? 0 : 1));
    set(d, k.bbox, box(transform_rect(block.bbox, m)));
    set(d, k.lines, lines);
    return d;
}

}  // namespace

py::dict page_dict(const BuiltPage& built, int page_index, bool sort, bool raw) {
    const PageMatrix m = build_page_matrix(built.geometry);
    const Rect size = transform_rect(built.geometry.crop, m);
    float width = size.x1 - size.x0, height = size.y1 - size.y0;
    if (!(width > 0.0f)) width = 0.0f;
    if (!(height > 0.0f)) height = 0.0f;

    const Keys keys;
    py::list blocks;
    for (const CorBlock* block : ordered_blocks(built.page, m, sort)) blocks.append(block_dict(*block, built.page, m, raw, keys));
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
