"""Page outputs of Document on small built PDFs: plain text, dict, rawdict, blocks, images, JSON,
the all-pages calls and the font names."""
import base64
import gc
import io
import json
import math
import os
import random
import signal
import sys
import threading
import warnings
import weakref
import zlib

import pytest

import corvane_core
from pdf_builder import Stream, build_pdf, simple_page_objects

HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
TIMES = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"


def page_pdf(content: bytes, resources: str, extra_objs=None, page_extra="", media="0 0 612 792") -> bytes:
    """One page (object 3) with content stream 4; further objects from 5 on."""
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: f"<< /Type /Page /Parent 2 0 R /MediaBox [{media}] /Contents 4 0 R /Resources {resources} {page_extra}>>",
            4: Stream("", content)}
    objs.update(extra_objs or {})
    return build_pdf(objs)


def rgb_image(width=100, height=50):
    data = bytes((i * 7) % 256 for i in range(width * height * 3))
    dict_text = (f"/Type /XObject /Subtype /Image /Width {width} /Height {height} /BitsPerComponent 8 "
                 "/ColorSpace /DeviceRGB")
    return Stream(dict_text, data, flate=True), data


@pytest.fixture(scope="module")
def hello():
    return corvane_core.Document(build_pdf(simple_page_objects(2)))


@pytest.fixture(scope="module")
def mixed():
    """Helvetica text, a 100 x 50 RGB image, then Times text inside a form XObject."""
    image, _ = rgb_image()
    return corvane_core.Document(page_pdf(
        b"BT /F1 12 Tf 72 720 Td (Hi) Tj ET q 100 0 0 50 72 600 cm /Im1 Do Q /Fm1 Do",
        "<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R /Fm1 7 0 R >> >>",
        {5: HELVETICA, 6: image,
         7: Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F2 8 0 R >> >>",
                   b"BT /F2 10 Tf 300 300 Td (Form) Tj ET"),
         8: TIMES}))


def test_plain_text_and_extract_text(hello, mixed):
    assert hello.get_text_plain(0) == "Hello"
    assert hello.get_text_plain(page_index=1, sort=True) == "Hello"
    assert hello.extract_text(0) == "Hello"
    # The image block ends the first text block; text of the form follows.
    assert mixed.get_text_plain(0) == "Hi\nForm"
    # The extractor's own writer separates every block, the image block included.
    assert mixed.extract_text(0) == "Hi\n\nForm"


def test_dict_keys_values_and_mapping(hello):
    d = hello.get_dict(0)
    assert list(d) == ["page_num", "width", "height", "blocks"]
    assert (d["page_num"], d["width"], d["height"]) == (0, 612.0, 792.0)
    block = d["blocks"][0]
    assert list(block) == ["type", "bbox", "lines"] and block["type"] == 0
    line = block["lines"][0]
    assert list(line) == ["bbox", "wmode", "dir", "spans"]
    assert line["dir"] == (1.0, 0.0) and line["wmode"] == 0
    span = line["spans"][0]
    assert list(span) == ["text", "bbox", "origin", "font", "size", "ascender", "descender", "color", "flags"]
    assert span["text"] == "Hello" and span["font"] == "Helvetica" and span["size"] == 12.0
    # Baseline at user-space y 720 on a 792 high page: 72 from the top.
    assert span["origin"] == (72.0, 72.0)
    assert span["bbox"][1] < 72.0 < span["bbox"][3]
    assert isinstance(span["bbox"], tuple) and len(span["bbox"]) == 4

    raw = hello.get_rawdict(0)
    rspan = raw["blocks"][0]["lines"][0]["spans"][0]
    assert list(rspan)[-1] == "chars"
    chars = rspan["chars"]
    assert "".join(c["c"] for c in chars) == "Hello"
    assert list(chars[0]) == ["c", "u", "origin", "bbox", "bidi", "wmode", "flags"]
    assert chars[0]["u"] == ord("H") and chars[0]["origin"] == (72.0, 72.0)
    assert chars[1]["origin"][0] > chars[0]["origin"][0]

    blocks = hello.get_blocks(0)
    assert blocks == [{"bbox": block["bbox"], "text": "Hello\n", "block_no": 0, "type": 0}]


def test_two_fonts_give_two_spans_and_font_names():
    doc = corvane_core.Document(page_pdf(
        b"BT /F1 12 Tf 72 720 Td (Sans) Tj /F2 12 Tf ( Serif) Tj ET",
        "<< /Font << /F1 5 0 R /F2 6 0 R >> >>", {5: HELVETICA, 6: TIMES}))
    spans = doc.get_dict(0)["blocks"][0]["lines"][0]["spans"]
    assert [s["font"] for s in spans] == ["Helvetica", "Times-Roman"]
    assert spans[0]["flags"] & 4 == 0 and spans[1]["flags"] & 4 == 4
    assert "".join(s["text"] for s in spans) == "Sans Serif"
    assert doc.get_page_font_basenames(0) == {"F1": "Helvetica", "F2": "Times-Roman"}
    assert doc.get_page_font_basenames(page_index=0) == doc.get_page_font_basenames()


def test_rawdict_characters_repeated_in_two_styles_keep_their_own_values():
    # Characters of one code point repeat within a span and across spans of another style: each
    # dict holds its own place and its own span's style, agrees with the JSON page's characters,
    # and changing one leaves the others as they were.
    doc = corvane_core.Document(page_pdf(
        b"BT /F1 12 Tf 72 720 Td (lol) Tj /F2 12 Tf (lol) Tj ET",
        "<< /Font << /F1 5 0 R /F2 6 0 R >> >>", {5: HELVETICA, 6: TIMES}))
    spans = doc.get_rawdict(0)["blocks"][0]["lines"][0]["spans"]
    assert [s["text"] for s in spans] == ["lol", "lol"] and spans[0]["flags"] != spans[1]["flags"]
    chars = [c for s in spans for c in s["chars"]]
    assert [c["flags"] for c in chars] == [spans[0]["flags"]] * 3 + [spans[1]["flags"]] * 3
    xs = [c["origin"][0] for c in chars]
    assert xs == sorted(xs) and len(set(xs)) == 6
    assert [c["bbox"][0] for c in chars] == sorted(c["bbox"][0] for c in chars)
    json_chars = [c for s in json.loads(doc.get_json(0, include_chars=True))["blocks"][0]["lines"][0]["spans"]
                  for c in s["chars"]]
    assert [{**c, "origin": tuple(c["origin"]), "bbox": tuple(c["bbox"])} for c in json_chars] == chars
    before = [dict(c) for c in chars]
    chars[0]["c"], chars[0]["origin"] = "x", None
    assert chars[1:] == before[1:]
    assert doc.get_rawdict(0)["blocks"][0]["lines"][0]["spans"][0]["chars"][0]["c"] == "l"


def test_result_dicts_grow_shrink_and_copy_as_dicts_built_by_insertion():
    # Every dict of a result is made by copying another one's table: each must own its table and
    # its references, so that growing, shrinking and copying it behave as for a dict built key by
    # key, and leave the dicts it was made like as they were.
    doc = corvane_core.Document(page_pdf(b"BT /F1 12 Tf 72 720 Td (abab) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                                         {5: HELVETICA}))
    page = doc.get_rawdict(0)
    block = page["blocks"][0]
    line = block["lines"][0]
    span = line["spans"][0]
    chars = span["chars"]
    for d in (block, line, span, *chars):
        others = [(c, dict(c)) for c in chars if c is not d]
        built = {}
        for k, v in d.items():
            built[k] = v
        assert sys.getsizeof(d) == sys.getsizeof(built)
        copy = d.copy()
        for i in range(20):
            d[f"extra{i}"] = float(i)
            built[f"extra{i}"] = float(i)
        assert d == built and list(d) == list(built) and sys.getsizeof(d) == sys.getsizeof(built)
        assert d.popitem() == built.popitem()
        for k in copy:
            del d[k], built[k]
        assert d == built and list(d) == list(built)
        assert all(c == before for c, before in others)
    del page, block, line, span, chars
    gc.collect()
    assert doc.get_rawdict(0)["blocks"][0]["lines"][0]["spans"][0]["text"] == "abab"


@pytest.mark.parametrize("call", ["get_dict", "get_rawdict", "get_blocks"])
def test_results_give_back_the_references_to_their_keys(call):
    # Every dict of a result holds a reference to each of its keys, the same str objects across
    # results: one not taken frees a key still in use, one not given back keeps it for good.
    doc = corvane_core.Document(page_pdf(b"BT /F1 12 Tf 72 720 Td (abab) Tj 0 -14 Td (ba) Tj ET",
                                         "<< /Font << /F1 5 0 R >> >>", {5: HELVETICA}))
    result = getattr(doc, call)(0)
    # Keys the interpreter keeps for good count no references; which it keeps depends on what
    # else was loaded. The page's own keys are made anew for each result.
    keys = sorted({k for d in _dicts(result)[1:] for k in d if sys.getrefcount(k) < 1 << 30})
    if not keys:
        pytest.skip("the interpreter keeps every key of the result's dicts for good")
    del result
    gc.collect()
    before = [sys.getrefcount(k) for k in keys]
    for _ in range(3):
        result = getattr(doc, call)(0)
        held = sum(any(k is key for key in keys) for d in _dicts(result)[1:] for k in d)
        assert sum(sys.getrefcount(k) for k in keys) - sum(before) == held
        del result
        gc.collect()
        assert [sys.getrefcount(k) for k in keys] == before


def _dicts(result):
    """The dicts of a page result or of a list of blocks, outermost first."""
    out = []

    def walk(value):
        if isinstance(value, dict):
            out.append(value)
            value = list(value.values())
        if isinstance(value, list):
            for item in value:
                walk(item)

    walk(result if isinstance(result, dict) else {"blocks": result})
    return out


class _Marker:
    pass


@pytest.mark.parametrize("call", ["get_dict", "get_rawdict"])
def test_cycles_made_through_result_dicts_are_collected(hello, call):
    # A caller may link a result back into itself; the collector must see every dict that holds a
    # list (block, line, span), or such a cycle and all it reaches would never be freed.
    keys = ["lines", "spans", "chars"] if call == "get_rawdict" else ["lines", "spans"]
    for depth, key in enumerate(keys):
        holder = getattr(hello, call)(0)["blocks"][0]  # a block holds its lines, a line its spans...
        for outer in keys[:depth]:
            holder = holder[outer][0]
        marker = _Marker()
        gone = weakref.ref(marker)
        holder[key].append(holder)
        holder[key].append(marker)
        del holder, marker
        gc.collect()
        assert gone() is None, (call, key)


def test_words_set_apart_by_kerning_are_one_span():
    # Words placed as TeX places them, without space characters: the spaces the layout inserts
    # join the span around them, so a line of one style is one span; a change of font at an
    # inserted space leaves the space in the span before it.
    doc = corvane_core.Document(page_pdf(
        b"BT /F1 12 Tf 72 720 Td [(Creating)-333(R)-333(packages)] TJ ET "
        b"BT /F1 12 Tf 72 700 Td [(Sans)-333] TJ /F2 12 Tf (Serif) Tj ET",
        "<< /Font << /F1 5 0 R /F2 6 0 R >> >>", {5: HELVETICA, 6: TIMES}))
    for page in (doc.get_dict(0), json.loads(doc.get_json(0))):
        lines = [line for block in page["blocks"] for line in block["lines"]]
        assert [[(s["font"], s["text"]) for s in line["spans"]] for line in lines] == [
            [("Helvetica", "Creating R packages")], [("Helvetica", "Sans "), ("Times-Roman", "Serif")]]


def test_rotated_page():
    doc = corvane_core.Document(page_pdf(b"BT /F1 12 Tf 72 720 Td (Up) Tj ET", f"<< /Font << /F1 5 0 R >> >>",
                                         {5: HELVETICA}, page_extra="/Rotate 90"))
    d = doc.get_dict(0)
    assert d["width"] == pytest.approx(792.0) and d["height"] == pytest.approx(612.0)
    line = d["blocks"][0]["lines"][0]
    dx, dy = line["dir"]
    assert abs(dx) < 1e-6 and dx != 0.0 and dy == pytest.approx(1.0)
    # Rotation 90: x' = y - y0, y' = x - x0.
    assert line["spans"][0]["origin"] == pytest.approx((720.0, 72.0), abs=1e-3)
    assert doc.get_text_plain(0) == "Up"


def test_images_list_and_image_blocks(mixed):
    _, data = rgb_image()
    images = mixed.get_images(0)
    assert len(images) == 1
    im = images[0]
    assert list(im) == ["id", "width", "height", "bpc", "colorspace", "filter", "stream"]
    assert (im["id"], im["width"], im["height"], im["bpc"]) == ("Im1", 100, 50, 8)
    assert (im["colorspace"], im["filter"]) == ("DeviceRGB", "FlateDecode")
    assert im["stream"] == data
    for page in (999, -1):
        with pytest.raises(RuntimeError, match="page_index out of range"):
            mixed.get_images(page)

    d = mixed.get_dict(0)
    assert [b["type"] for b in d["blocks"]] == [0, 1, 0]
    assert d["blocks"][1] == {"type": 1, "bbox": (72.0, 142.0, 172.0, 192.0), "lines": []}
    assert mixed.get_blocks(0)[1] == {"bbox": (72.0, 142.0, 172.0, 192.0), "text": "", "block_no": 1, "type": 1}

    blocks = json.loads(mixed.get_images_json(0))
    assert len(blocks) == 1
    assert list(blocks[0]) == ["bbox", "color_space", "ext", "height", "image", "type", "width"]
    assert blocks[0]["image"].startswith("data:image/png;base64,") and blocks[0]["width"] == 100
    page = json.loads(mixed.get_json(0))
    assert page["blocks"][1] == blocks[0]


def test_image_inside_a_form_is_listed():
    image, data = rgb_image(4, 2)
    doc = corvane_core.Document(page_pdf(
        b"/Fm1 Do", "<< /XObject << /Fm1 5 0 R >> >>",
        {5: Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Im9 6 0 R >> >>",
                   b"q 10 0 0 10 0 0 cm /Im9 Do Q"),
         6: image}))
    images = doc.get_images(0)
    assert len(images) == 1 and images[0]["stream"] == data and "Im9" in images[0]["id"]
    assert doc.get_page_font_basenames(0) == {}


def test_json_text_forms(hello):
    text = hello.get_json(0)
    assert " " not in text.replace("Hello", "")
    page = json.loads(text)
    assert list(page) == ["blocks", "height", "page_num", "width"]
    span = page["blocks"][0]["lines"][0]["spans"][0]
    assert list(span)[0] == "ascender" and list(span)[-1] == "text" and "chars" not in span
    assert json.loads(hello.get_json(0, True))["blocks"][0]["lines"][0]["spans"][0]["chars"][0]["u"] == 72
    assert hello.get_json(0, include_chars=True) == hello.get_json(0, True)
    assert hello.get_images_json(0) == "[]"
    empty = corvane_core.Document(page_pdf(b"", "<< >>"))
    assert empty.get_json(0) == '{"blocks":[],"height":792.0,"page_num":0,"width":612.0}'


def as_json_values(value):
    """A Python page result as json.loads gives back its JSON: tuples as lists, keys sorted."""
    if isinstance(value, dict):
        return {k: as_json_values(value[k]) for k in sorted(value)}
    if isinstance(value, (list, tuple)):
        return [as_json_values(v) for v in value]
    return value


def without_chars(value):
    if isinstance(value, dict):
        return {k: without_chars(v) for k, v in value.items() if k != "chars"}
    if isinstance(value, list):
        return [without_chars(v) for v in value]
    return value


def test_dict_rawdict_blocks_and_json_show_one_page_alike():
    """The Python results and the JSON text are built apart from one page model. On a page whose
    fonts take turns, whose text maps to line and paragraph separators, to a character outside the
    BMP and to CJK, and whose media box is off the origin, they must show the same values."""
    widths = " ".join(["500"] * 95)
    entries = {0x41: "0041", 0x42: "2028", 0x44: "D83DDE00", 0x45: "00E9", 0x47: "2029", 0x48: "4E2D"}
    cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
            f"1 begincodespacerange <00> <FF> endcodespacerange {len(entries)} beginbfchar\n"
            + "\n".join(f"<{c:02X}> <{u}>" for c, u in entries.items())
            + "\nendbfchar endcmap CMapName currentdict /CMap defineresource pop end end")
    doc = corvane_core.Document(page_pdf(
        b"BT /F1 12 Tf 72 720 Td (ABDEGHA) Tj /F2 12 Tf (xy) Tj /F1 12 Tf (AE) Tj 0 -20 Td (HA) Tj ET "
        b"BT /F2 9 Tf 300 100 Td (Low) Tj ET",
        "<< /Font << /F1 5 0 R /F2 7 0 R >> >>",
        {5: f"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
            f"/Widths [{widths}] /ToUnicode 6 0 R >>",
         6: Stream("", cmap.encode()), 7: TIMES},
        media="-100 -50 512 742"))
    spans = doc.get_rawdict(0)["blocks"][0]["lines"][0]["spans"]
    assert [(s["font"], s["text"]) for s in spans] == [
        ("Helvetica", "A\n\U0001F600\u00e9\n\u4e2dA"), ("Times-Roman", "xy"), ("Helvetica", "A\u00e9")]
    # A character keeps its own code point; only the span's text reads the separators as "\n".
    assert [c["c"] for c in spans[0]["chars"]][:2] == ["A", "\u2028"]
    for sort in (False, True):
        raw = doc.get_rawdict(0, sort=sort)
        assert as_json_values(raw) == json.loads(doc.get_json(0, include_chars=True, sort=sort))
        assert as_json_values(doc.get_dict(0, sort=sort)) == json.loads(doc.get_json(0, sort=sort))
        assert doc.get_dict(0, sort=sort) == without_chars(raw)
        joined = ["".join("".join(s["text"] for s in line["spans"]) + "\n" for line in b["lines"]) for b in raw["blocks"]]
        assert [b["text"] for b in doc.get_blocks(0, sort=sort)] == joined
        assert [(b["bbox"], b["type"]) for b in doc.get_blocks(0, sort=sort)] == [(b["bbox"], b["type"]) for b in raw["blocks"]]


def test_font_names_on_a_page_of_many_fonts():
    # More fonts than a result keeps decoded names for; the order comes back to early and late ones.
    order = list(range(40)) + [0, 39, 1]
    content = b"BT 72 720 Td " + b" ".join(f"/F{i} 12 Tf (x) Tj".encode() for i in order) + b" ET"
    fonts = " ".join(f"/F{i} {5 + i} 0 R" for i in range(40))
    doc = corvane_core.Document(page_pdf(
        content, f"<< /Font << {fonts} >> >>",
        {5 + i: f"<< /Type /Font /Subtype /Type1 /BaseFont /{'Helvetica' if i % 2 else 'Times-Roman'}-X{i} >>"
         for i in range(40)}, media="0 0 2000 792"))
    expected = [f"{'Helvetica' if i % 2 else 'Times-Roman'}-X{i}" for i in order]
    for call in (doc.get_dict, doc.get_rawdict):
        assert [s["font"] for line in call(0)["blocks"][0]["lines"] for s in line["spans"]] == expected
    assert [s["font"] for line in json.loads(doc.get_json(0))["blocks"][0]["lines"] for s in line["spans"]] == expected


def test_sort_orders_blocks_top_down():
    doc = corvane_core.Document(page_pdf(
        b"BT /F1 12 Tf 72 100 Td (Bottom) Tj ET BT /F1 12 Tf 72 700 Td (Top) Tj ET",
        "<< /Font << /F1 5 0 R >> >>", {5: HELVETICA}))
    assert doc.get_text_plain(0) == "Bottom\nTop"
    assert doc.get_text_plain(0, sort=True) == "Top\nBottom"
    assert [b["block_no"] for b in doc.get_blocks(0, sort=True)] == [1, 0]
    assert [b["lines"][0]["spans"][0]["text"] for b in doc.get_dict(0, True)["blocks"]] == ["Top", "Bottom"]
    assert json.loads(doc.get_json(0, sort=True))["blocks"][0]["lines"][0]["spans"][0]["text"] == "Top"
    assert doc.get_all_text() == "Bottom\nTop"  # never sorted


@pytest.mark.parametrize("call", [
    lambda d, i: d.get_text_plain(i), lambda d, i: d.get_dict(i), lambda d, i: d.get_rawdict(i),
    lambda d, i: d.get_blocks(i), lambda d, i: d.extract_text(i), lambda d, i: d.get_json(i),
    lambda d, i: d.get_images_json(i), lambda d, i: d.get_page_font_basenames(i),
])
def test_page_index_out_of_range(hello, call):
    for bad in (-1, 2):
        with pytest.raises(RuntimeError, match="^page_index out of range$"):
            call(hello, bad)
    assert call(hello, 1) is not None  # still usable


def test_all_pages_match_single_pages():
    objs = simple_page_objects(3)
    objs[6] = Stream("", b"")  # the second page is empty
    doc = corvane_core.Document(build_pdf(objs))
    assert doc.get_all_text() == "Hello\f\fHello"
    for include_chars, sort in [(False, False), (True, True)]:
        expected = "[" + ",".join(doc.get_json(i, include_chars, sort) for i in range(3)) + "]"
        assert doc.get_all_dicts_json(include_chars=include_chars, sort=sort) == expected
    none = corvane_core.Document(build_pdf({1: "<< /Type /Catalog /Pages 2 0 R >>",
                                             2: "<< /Type /Pages /Kids [] /Count 0 >>"}))
    assert none.get_all_text() == "" and none.get_all_dicts_json() == "[]"


def test_all_pages_json_shows_each_page_its_images_as_alone():
    # Pages read on several threads share the images painted on many of them: a logo on every
    # page, one wrapped in a form on some, and an image of each odd page's own.
    logo, _ = rgb_image(40, 30)
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 5: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            6: logo, 7: rgb_image(20, 10)[0],
            8: Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im 6 0 R /Im2 7 0 R >> >>",
                      b"/Im Do /Im2 Do")}
    kids = []
    for i in range(30):
        page, content = 100 + 3 * i, 101 + 3 * i
        xobjects = "/Logo 6 0 R /Fm 8 0 R"
        shown = b"q 40 0 0 30 72 700 cm /Logo Do Q "
        if i % 3 == 0:
            shown += b"q 20 0 0 20 72 600 cm /Fm Do Q "
        if i % 2:
            objs[102 + 3 * i] = rgb_image(8 + i, 4)[0]
            xobjects += f" /Own {102 + 3 * i} 0 R"
            shown += b"q 8 0 0 4 72 500 cm /Own Do Q "
        objs[page] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {content} 0 R "
                      f"/Resources << /Font << /F1 5 0 R >> /XObject << {xobjects} >> >> >>")
        objs[content] = Stream("", shown + b"BT /F1 12 Tf 72 720 Td (Page %d) Tj ET" % i)
        kids.append(f"{page} 0 R")
    objs[2] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count 30 >>"
    doc = corvane_core.Document(build_pdf(objs))
    pages = [doc.get_json(i) for i in range(30)]
    assert doc.get_all_dicts_json() == "[" + ",".join(pages) + "]"
    logos = {json.loads(p)["blocks"][0]["image"] for p in pages}
    assert len(logos) == 1 and logos.pop().startswith("data:image/png;base64,")


@pytest.mark.parametrize("pages, big, dash", [(2, False, False), (3, True, False), (7, True, True)])
def test_all_pages_json_with_large_pictures_matches_single_pages(pages, big, dash):
    # A picture's data URI of more than 64 KiB goes into the all-pages str as a piece of its own,
    # between the parts of its page's JSON, and one of more than a megabyte is written in parts:
    # every page whole and in its place, separators only between pages, in a str of one-byte
    # characters or of the two-byte ones a page's text calls for. Two pages of small pictures stay
    # under a megabyte (no piece is written in parts).
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>",
            5: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
    kids = []
    for i in range(pages):
        page, content, image = 100 + 3 * i, 101 + 3 * i, 102 + 3 * i
        w, h = (640, 480) if big and i == 1 else (280, 260)
        noise = random.Random(i).randbytes(w * h * 3)  # does not compress: a URI of 4/3 its size
        objs[image] = Stream(f"/Type /XObject /Subtype /Image /Width {w} /Height {h} /BitsPerComponent 8 "
                             "/ColorSpace /DeviceRGB", noise, flate=True)
        shown = b"q 200 0 0 180 72 400 cm /Im Do Q BT /F1 12 Tf 72 720 Td (Page %d %s with a picture) Tj ET" % (
            i, b"\x97" if dash else b"-")
        if i % 3 == 1:
            shown += b" q 200 0 0 180 72 100 cm /Im Do Q"  # painted twice: one URI, written twice
        objs[page] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {content} 0 R "
                      f"/Resources << /Font << /F1 5 0 R >> /XObject << /Im {image} 0 R >> >> >>")
        objs[content] = Stream("", shown)
        kids.append(f"{page} 0 R")
    objs[2] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {pages} >>"
    doc = corvane_core.Document(build_pdf(objs))
    singles = [doc.get_json(i) for i in range(pages)]
    whole = doc.get_all_dicts_json()
    assert whole == "[" + ",".join(singles) + "]"
    assert (len(whole) > 1 << 20) == (pages > 2)
    Image = pytest.importorskip("PIL.Image")
    for i, page in enumerate(json.loads(whole)):
        uris = [b["image"] for b in page["blocks"] if b["type"] == 1]
        assert len(uris) == (2 if i % 3 == 1 else 1) and len(set(uris)) == 1
        assert len(uris[0]) > 1 << 16 and uris[0].startswith("data:image/png;base64,")
        shown = Image.open(io.BytesIO(base64.b64decode(uris[0].split(",", 1)[1])))
        w, h = (640, 480) if big and i == 1 else (280, 260)
        assert shown.size == (w, h) and shown.tobytes() == random.Random(i).randbytes(w * h * 3)
        assert f"Page {i} {'\u2014' if dash else '-'} with a picture" in whole
    largest = max(len(b["image"]) for page in json.loads(whole) for b in page["blocks"] if b["type"] == 1)
    assert (largest > 1 << 20) == big


@pytest.mark.parametrize("shown", [
    b"plain ASCII words",
    b"caf\xe9 cr\xe8me",             # Latin-1: a one-byte str
    b"em\x97dash \x93quoted\x94",    # U+2014, U+201C: a two-byte str
    b"face \x80 here",               # /Differences to u1F600: a four-byte str
])
@pytest.mark.parametrize("page_count", [10, 40, 240])
def test_large_all_pages_results_match_single_pages(shown, page_count):
    # The all-pages str is written by the calling thread alone up to 64 KiB (10 pages), past it by
    # more threads as it grows (40 pages: two; 240 pages, past a megabyte: every core): each kind
    # of str, every page in its place, separators between. (Pieces written in parts, each of more
    # than a megabyte, are the pictures' URIs of the JSON test above.)
    line = b"(" + shown + b" " * 3 + b"0123456789" * 6 + b") Tj T*\n"
    content = b"BT /F1 9 Tf 11 TL 20 780 Td\n" + line * 60 + b"ET"
    objs = simple_page_objects(page_count, content=content)
    font = max(objs)
    objs[font] = ("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
                  "/BaseEncoding /WinAnsiEncoding /Differences [128 /u1F600] >> >>")
    objs[5] = Stream("", b"BT /F1 9 Tf 20 780 Td (" + shown + b") Tj ET")  # pages need not be alike
    doc = corvane_core.Document(build_pdf(objs))
    pages = [doc.get_text_plain(i) for i in range(doc.page_count())]
    whole = doc.get_all_text()
    assert (len(whole.encode()) < 1 << 16, len(whole.encode()) > 1 << 20) == (page_count == 10, page_count == 240)
    assert whole == "\f".join(pages)
    assert doc.get_all_dicts_json() == "[" + ",".join(doc.get_json(i) for i in range(doc.page_count())) + "]"


@pytest.mark.parametrize("resource, base_font, shown", [
    (b"F1", b"Bad\xffName", "Bad\u00ffName"),           # not UTF-8: PDFDocEncoding
    (b"F1", b"Caf\xc3\xa9", "Caf\u00e9"),               # UTF-8 kept
    (b"F1", b"Times#20New#20Roman", "Times New Roman"),  # escapes decoded
    (b"F\xe9", b"Helvetica", "Helvetica"),             # the resource name itself is not UTF-8
])
def test_font_names_are_text_whatever_their_bytes(resource, base_font, shown):
    res = "<< /Font << /" + resource.decode("latin-1") + " 5 0 R >> >>"
    doc = corvane_core.Document(page_pdf(b"BT /" + resource + b" 12 Tf 72 720 Td (Hi) Tj ET", res,
                                         {5: b"<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font + b" >>"}))
    assert doc.get_text_plain(0) == "Hi"
    assert doc.get_dict(0)["blocks"][0]["lines"][0]["spans"][0]["font"] == shown
    assert json.loads(doc.get_json(0))["blocks"][0]["lines"][0]["spans"][0]["font"] == shown
    assert json.loads(doc.get_all_dicts_json())[0]["blocks"][0]["lines"][0]["spans"][0]["font"] == shown
    assert list(doc.get_page_font_basenames(0).values()) == [shown]
    assert list(doc.get_page_font_basenames(0)) == [resource.decode("utf-8", errors="strict")
                                                    if resource.isascii() else resource.decode("latin-1")]


def test_image_name_that_is_not_utf8():
    image, _ = rgb_image(2, 2)
    doc = corvane_core.Document(page_pdf(b"q 10 0 0 10 0 0 cm /Im\xff Do Q", b"<< /XObject << /Im\xff 5 0 R >> >>".decode("latin-1"),
                                         {5: image}))
    assert [im["id"] for im in doc.get_images(0)] == ["Im\u00ff"]
    assert json.loads(doc.get_images_json(0))[0]["width"] == 2


@pytest.mark.parametrize("color_space, filter_value, shown_cs, shown_filter", [
    (b"/Dev\x80ce", b"", "Dev\u2022ce", ""),                      # not UTF-8: PDFDocEncoding
    (b"/DeviceGr#61y", b"/Fl#61teDecode", "DeviceGray", "FlateDecode"),  # escapes decoded
    # A palette of bytes written as a literal string is shown as a hex string; printable ones stay.
    (b"[/Indexed /DeviceRGB 1 (\x00\xff\x80\x10 0)]", b"", "[/Indexed /DeviceRGB 1 <00ff80102030>]", ""),
    (b"[/Indexed /DeviceRGB 1 (ABCDEF)]", b"[/Fl#61teDecode]", "[/Indexed /DeviceRGB 1 (ABCDEF)]",
     "[/FlateDecode]"),
    (b"[/Indexed /Device\xffRGB 1 <00ff80102030>]", b"", "[/Indexed /Device\u00ffRGB 1 <00ff80102030>]", ""),
])
def test_image_colour_space_and_filter_are_text_whatever_their_bytes(color_space, filter_value, shown_cs,
                                                                      shown_filter):
    data = zlib.compress(bytes([0, 1])) if filter_value else bytes([0, 1])
    image = (b"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace " + color_space
             + (b" /Filter " + filter_value if filter_value else b"") + b" /Length %d >>\nstream\n" % len(data)
             + data + b"\nendstream")
    doc = corvane_core.Document(page_pdf(b"BT /F1 12 Tf 72 720 Td (Hi) Tj ET q 10 0 0 10 72 600 cm /Im1 Do Q",
                                         "<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >>",
                                         {5: HELVETICA, 6: image}))
    [im] = doc.get_images(0)
    assert (im["colorspace"], im["filter"]) == (shown_cs, shown_filter)
    [block] = json.loads(doc.get_images_json(0))
    assert block["color_space"] == shown_cs
    # (The stream decoder reads filter names as written: an escaped one decodes nothing.)
    assert block["image"].startswith("data:image/png;base64,") or filter_value
    assert json.loads(doc.get_json(0))["blocks"][0]["lines"][0]["spans"][0]["text"] == "Hi"
    assert json.loads(doc.get_all_dicts_json())[0]["blocks"][1]["color_space"] == shown_cs


def test_python_threads_share_one_document():
    doc = corvane_core.Document(build_pdf(simple_page_objects(6)))
    expected = [doc.get_dict(i) for i in range(6)]
    errors, results = [], {}

    def work(t):
        try:
            results[t] = [doc.get_dict(i) for i in range(6)] + [doc.get_all_text()]
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(t,)) for t in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    for r in results.values():
        assert r[:6] == expected and r[6] == "\f".join(["Hello"] * 6)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork")
def test_all_pages_in_a_child_forked_after_the_parent_read_them():
    # The all-pages calls keep worker threads between calls; a forked child has none of them and
    # must not wait for them (a child of multiprocessing's fork start method, say).
    data = build_pdf(simple_page_objects(6))
    expected = "\f".join(["Hello"] * 6)
    assert corvane_core.Document(data).get_all_text() == expected
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # fork of a process with threads
        pid = os.fork()
    if pid == 0:
        status = 1
        try:
            signal.alarm(30)
            status = 0 if corvane_core.Document(data).get_all_text() == expected else 1
        finally:
            os._exit(status)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status), f"child ended by signal {os.WTERMSIG(status)}"
    assert os.WEXITSTATUS(status) == 0
    assert corvane_core.Document(data).get_all_text() == expected


def test_instance_without_constructor_raises():
    d = corvane_core.Document.__new__(corvane_core.Document)
    for name in ["get_text_plain", "get_dict", "get_rawdict", "get_blocks", "extract_text", "get_images",
                 "get_all_text", "get_json", "get_images_json", "get_all_dicts_json", "get_page_font_basenames"]:
        with pytest.raises(RuntimeError, match="Invalid document"):
            getattr(d, name)()
