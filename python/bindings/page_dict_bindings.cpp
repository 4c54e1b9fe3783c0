// get_dict, get_rawdict and get_blocks: the page model as Python dicts, every coordinate mapped
// into the top-down page space.
#include <Python.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/gil_safe_call_once.h>

#include "layout/utf8.h"
#include "python/bindings/dict_shape.h"
#include "python/bindings/object_pool.h"
#include "python/bindings/page_output_bindings.h"
#include "python/line_spans.h"
#include "layout/page_matrix.h"
#include "python/point_mapping.h"
#include "python/reading_order.h"

namespace py = pybind11;
using namespace CorExtract;

namespace {

// Font names come from PDF names and need not be UTF-8; a name that is not is shown with
// replacement characters rather than losing the whole page. A page uses a handful of fonts over
// many spans, so each of the page's names is decoded once per result, when first shown.
class FontNames {
public:
    explicit FontNames(const CorPage& page) : page_(page), made_(page.fonts.size()) {}

    // A new reference to the str of the page's font `id`.
    PyObject* get(uint32_t id) {
        if (id < made_.size() && made_[id]) return py::object(made_[id]).release().ptr();
        const std::string& font = page_.font_name(id);
        const size_t len = std::min(font.size(), std::strlen(font.c_str()));
        py::object s = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeUTF8(font.data(), static_cast<Py_ssize_t>(len), "replace"));
        if (!s) throw py::error_already_set();
        if (id < made_.size()) made_[id] = s;
        return s.release().ptr();
    }

private:
    const CorPage& page_;
    std::vector<py::object> made_;  // by font id
};

// A tuple of floats. The cycle collector is told to skip it, as it would find on its first pass
// that the tuple can hold no cycle; a dict holding only such values then stays untracked too, so
// the collections that thousands of new dicts set off have far fewer objects to visit.
template <size_t N>
PyObject* float_tuple(ObjectPool& floats, const std::array<float, N>& values) {
    py::object t = py::reinterpret_steal<py::object>(PyTuple_New(static_cast<Py_ssize_t>(N)));
    if (!t) throw py::error_already_set();
    for (size_t i = 0; i < N; ++i) PyTuple_SET_ITEM(t.ptr(), static_cast<Py_ssize_t>(i), floats.get_float(values[i]));
    PyObject_GC_UnTrack(t.ptr());
    return t.release().ptr();
}

PyObject* box(ObjectPool& floats, const Rect& r) { return float_tuple<4>(floats, {r.x0, r.y0, r.x1, r.y1}); }

PyObject* pair(ObjectPool& floats, const std::array<float, 2>& p) { return float_tuple<2>(floats, p); }

// The span's text: the characters append_codepoint_utf8 would write, put straight into a str.
PyObject* span_text(std::span<const CorChar> chars) {
    Py_ssize_t n = 0;
    Py_UCS4 maxchar = 0;
    for (const CorChar& c : chars) {
        const uint32_t u = text_code_point(static_cast<uint32_t>(c.cp));
        if (u == 0) continue;
        ++n;
        maxchar = std::max<Py_UCS4>(maxchar, u);
    }
    PyObject* s = PyUnicode_New(n, maxchar);
    if (!s) throw py::error_already_set();
    const int kind = PyUnicode_KIND(s);
    void* data = PyUnicode_DATA(s);
    Py_ssize_t i = 0;
    for (const CorChar& c : chars) {
        const uint32_t u = text_code_point(static_cast<uint32_t>(c.cp));
        if (u != 0) PyUnicode_WRITE(kind, data, i++, u);
    }
    return s;
}

// The character's "c": the character itself, or "" for a code point that is never written.
PyObject* char_string(int32_t cp) {
    const uint32_t u = static_cast<uint32_t>(cp);
    return is_written_code_point(u) ? PyUnicode_FromOrdinal(static_cast<int>(u)) : PyUnicode_New(0, 0);
}

// The values a character's dict shares with characters elsewhere on the page, packed as one
// pool key: the code point, the bidi value (0..255), the writing mode (0 or 1) and the style
// flags (0..31). None for values outside those ranges, whose dicts are built each time.
std::optional<uint64_t> char_key(int32_t cp, int32_t bidi, int32_t wmode, long flags) {
    if (bidi < 0 || bidi > 255 || (wmode != 0 && wmode != 1) || flags < 0 || flags > 31) return std::nullopt;
    return (uint64_t{static_cast<uint32_t>(cp)} << 32) | (static_cast<uint64_t>(bidi) << 8) |
           (static_cast<uint64_t>(wmode) << 5) | static_cast<uint64_t>(flags);
}

// The dict shapes of the page results. Made once per process, as interning their keys costs
// more than the whole result of a small page; never destroyed, as a static's destructor would
// run after the interpreter has gone.
struct Shapes {
    DictShape<3> block{{"type", "bbox", "lines"}};
    DictShape<4> line{{"bbox", "wmode", "dir", "spans"}};
    DictShape<9> span{{"text", "bbox", "origin", "font", "size", "ascender", "descender", "color", "flags"}};
    DictShape<10> raw_span{{"text", "bbox", "origin", "font", "size", "ascender", "descender", "color", "flags", "chars"}};
    DictShape<7> character{{"c", "u", "origin", "bbox", "bidi", "wmode", "flags"}};
    DictShape<4> flat_block{{"bbox", "text", "block_no", "type"}};
};

const Shapes& shapes() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<Shapes> store;
    return store.call_once_and_store_result([] { return Shapes(); }).get_stored();
}

// Everything one page result reuses across its dicts: the floats, characters and font names
// made so far.
class PageResult {
public:
    PageResult(const CorPage& page, const PageMatrix& m, bool raw) : m_(m), raw_(raw), fonts_(page) {}

    py::dict block(const CorBlock& b) {
        py::list lines(b.type == kCorBlockText ? b.lines.size() : 0);
        if (b.type == kCorBlockText) {
            for (size_t i = 0; i < b.lines.size(); ++i) PyList_SET_ITEM(lines.ptr(), i, line(b.lines[i]).release().ptr());
        }
        DictValues<3> v;
        v.set(kBlockType, PyLong_FromLong(b.type == kCorBlockText ? 0 : 1));
        v.set(kBlockBbox, box(floats_, transform_rect(b.bbox, m_)));
        v.set(kBlockLines, lines.release().ptr());
        return shapes_.block.make(v);
    }

private:
    enum { kBlockType, kBlockBbox, kBlockLines };
    enum { kLineBbox, kLineWmode, kLineDir, kLineSpans };
    enum { kSpanText, kSpanBbox, kSpanOrigin, kSpanFont, kSpanSize, kSpanAscender, kSpanDescender, kSpanColor,
           kSpanFlags, kSpanChars };
    enum { kCharC, kCharU, kCharOrigin, kCharBbox, kCharBidi, kCharWmode, kCharFlags };

    py::dict line(const CorLine& l) {
        const std::vector<CorSpan> spans = group_line_spans(l, boxes_);
        py::list list(spans.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            py::dict d = raw_ ? span(shapes_.raw_span, spans[i]) : span(shapes_.span, spans[i]);
            PyList_SET_ITEM(list.ptr(), i, d.release().ptr());
        }
        DictValues<4> v;
        v.set(kLineBbox, box(floats_, transform_rect(l.bbox, m_)));
        v.set(kLineWmode, PyLong_FromLong(l.wmode));
        v.set(kLineDir, pair(floats_, map_direction(m_, l.dir[0], l.dir[1])));
        v.set(kLineSpans, list.release().ptr());
        return shapes_.line.make(v);
    }

    // A span of the shape's keys: those of a dict's span, and its characters as well in a
    // rawdict's.
    template <size_t N>
    py::dict span(const DictShape<N>& shape, const CorSpan& s) {
        const CorChar& first = s.chars.front();
        const long flags = span_flags(s);
        DictValues<N> v;
        v.set(kSpanText, span_text(s.chars));
        v.set(kSpanBbox, box(floats_, transform_rect(s.bbox, m_)));
        v.set(kSpanOrigin, pair(floats_, map_point(m_, first.origin[0], first.origin[1])));
        v.set(kSpanFont, fonts_.get(s.font));
        v.set(kSpanSize, floats_.get_float(s.size));
        v.set(kSpanAscender, floats_.get_float(s.ascender));
        v.set(kSpanDescender, floats_.get_float(s.descender));
        v.set(kSpanColor, PyLong_FromUnsignedLong(s.color));
        v.set(kSpanFlags, PyLong_FromLong(flags));
        if constexpr (N > kSpanChars) {
            py::list chars(s.chars.size());
            for (size_t i = 0; i < s.chars.size(); ++i) {
                PyList_SET_ITEM(chars.ptr(), i, char_dict(s.chars[i], s.boxes[i], s.wmode, flags));
            }
            v.set(kSpanChars, chars.release().ptr());
        }
        return shape.make(v);
    }

    // A new reference to the dict of character c. Characters of one code point, bidi value and
    // style differ only in origin and bbox, so after the first of them each is a copy of the last
    // dict made with the same other five values, with those two replaced. Made once per
    // character, so everything it calls of its own is inlined: the calls cost more than the
    // mapping and the float lookups they wrap.
    [[gnu::flatten]] PyObject* char_dict(const CorChar& c, const Rect& quad_box, int32_t wmode, long flags) {
        DictValues<7> v;
        v.set(kCharOrigin, pair(floats_, map_point(m_, c.origin[0], c.origin[1])));
        v.set(kCharBbox, box(floats_, transform_rect(quad_box, m_)));
        const std::optional<uint64_t> key = char_key(c.cp, c.bidi, wmode, flags);
        if (PyObject* like = key ? char_dicts_.find(*key) : nullptr) {
            return shapes_.character.copy(like, v).release().ptr();
        }
        const uint32_t cp = static_cast<uint32_t>(c.cp);
        v.set(kCharC, char_strings_.get(cp, [&] { return char_string(c.cp); }));
        v.set(kCharU, code_points_.get(cp, [&] { return PyLong_FromLong(c.cp); }));
        v.set(kCharBidi, PyLong_FromLong(c.bidi));
        v.set(kCharWmode, PyLong_FromLong(wmode));
        v.set(kCharFlags, PyLong_FromLong(flags));
        py::dict made = shapes_.character.make(v);
        if (key) char_dicts_.put(*key, made.ptr());
        return made.release().ptr();
    }

    const PageMatrix& m_;
    const bool raw_;
    const Shapes& shapes_ = shapes();
    ObjectPool floats_;
    ObjectPool char_strings_;
    ObjectPool code_points_;
    ObjectPool char_dicts_;  // by char_key
    FontNames fonts_;
    std::vector<Rect> boxes_;  // of the characters of the line being made
};

}  // namespace

py::dict page_dict(const BuiltPage& built, int page_index, bool sort, bool raw) {
    const PageMatrix m = build_page_matrix(built.geometry);
    const Rect size = transform_rect(built.geometry.crop, m);
    float width = size.x1 - size.x0, height = size.y1 - size.y0;
    if (!(width > 0.0f)) width = 0.0f;
    if (!(height > 0.0f)) height = 0.0f;

    PageResult result(built.page, m, raw);
    const std::vector<const CorBlock*> ordered = ordered_blocks(built.page, m, sort);
    py::list blocks(ordered.size());
    for (size_t i = 0; i < ordered.size(); ++i) PyList_SET_ITEM(blocks.ptr(), i, result.block(*ordered[i]).release().ptr());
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

    enum { kBbox, kText, kBlockNo, kType };
    const DictShape<4>& shape = shapes().flat_block;
    ObjectPool floats;
    py::list out(seq.size());
    for (size_t i = 0; i < seq.size(); ++i) {
        const auto& [block, index] = seq[i];
        std::string text;
        if (block->type == kCorBlockText) {
            // A line's spans cover all its characters in order, so the line's text is theirs.
            for (const CorLine& line : block->lines) {
                text.reserve(text.size() + line.chars.size() * 2 + 1);
                for (const CorChar& c : line.chars) append_codepoint_utf8(text, static_cast<uint32_t>(c.cp));
                text += '\n';
            }
        }
        DictValues<4> v;
        v.set(kBbox, box(floats, transform_rect(block->bbox, m)));
        v.set(kText, py::str(text).release().ptr());
        v.set(kBlockNo, PyLong_FromSize_t(index));
        v.set(kType, PyLong_FromLong(block->type == kCorBlockText ? 0 : 1));
        PyList_SET_ITEM(out.ptr(), i, shape.make(v).release().ptr());
    }
    return out;
}
