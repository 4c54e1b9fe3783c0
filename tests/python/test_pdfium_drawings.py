"""Document.get_drawings: the drawing dicts, their key order and the empty-list failures."""
import pytest

import corvane_core
from pdf_builder import build_pdf, simple_page_objects

pytestmark = pytest.mark.skipif(not hasattr(corvane_core.Document, "get_drawings"),
                                reason="get_drawings is not registered in this build")

IDENTITY = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)


def page_pdf(content, gstates="", pages=1):
    objs = simple_page_objects(pages=pages, content=content)
    if gstates:
        objs[3] = objs[3].replace("/Resources << ", f"/Resources << /ExtGState << {gstates} >> ")
    return build_pdf(objs)


def drawings(content, gstates="", page_index=0):
    return corvane_core.Document(page_pdf(content, gstates)).get_drawings(page_index)


def stroke_dict(width=1.0, cap=0, join=0, phase=0.0, dashes=()):
    return {"line_width": width, "start_cap": cap, "dash_cap": cap, "end_cap": cap,
            "line_join": join, "miter_limit": 10.0, "dash_phase": phase, "dashes": list(dashes)}


def test_stroked_line():
    items = drawings(b"0 0 1 RG 2 w 10 20 m 110 120 l S")
    assert len(items) == 1
    item = items[0]
    assert list(item) == ["type", "scissor_clip", "stroke_color", "ctm", "path", "stroke"]
    assert item["type"] == "stroke"
    assert item["stroke_color"] == {"components": [0.0, 0.0, 1.0], "alpha": 1.0}
    assert list(item["stroke_color"]) == ["components", "alpha"]
    assert item["ctm"] == IDENTITY
    assert item["path"] == [{"cmd": 0, "pts": [(10.0, 772.0)]}, {"cmd": 1, "pts": [(110.0, 672.0)]}]
    assert list(item["path"][0]) == ["cmd", "pts"]
    assert item["stroke"] == stroke_dict(width=2.0)
    assert list(item["stroke"]) == list(stroke_dict())
    x0, y0, x1, y1 = item["scissor_clip"]
    assert isinstance(item["scissor_clip"], tuple)
    assert x0 <= 10 and x1 >= 110 and y0 <= 672 and y1 >= 772 and y0 < y1


def test_filled_rectangle():
    (item,) = drawings(b"1 0.5 0 rg 100 600 100 50 re f")
    assert list(item) == ["type", "scissor_clip", "fill_color", "ctm", "path"]
    assert item["type"] == "fill"
    assert item["scissor_clip"] == (100.0, 142.0, 200.0, 192.0)
    assert item["fill_color"] == {"components": [1.0, pytest.approx(128 / 255), 0.0], "alpha": 1.0}
    # PDFium closes a rectangle with a line back to its start that carries the close flag.
    assert item["path"] == [
        {"cmd": 0, "pts": [(100.0, 192.0)]},
        {"cmd": 1, "pts": [(200.0, 192.0)]},
        {"cmd": 1, "pts": [(200.0, 142.0)]},
        {"cmd": 1, "pts": [(100.0, 142.0)]},
        {"cmd": 1, "pts": [(100.0, 192.0)]},
        {"cmd": 4, "pts": []},
    ]


def test_bezier_with_close_filled_and_stroked():
    fill, stroke = drawings(b"1 0 0 rg 0 0 1 RG 10 10 m 20 30 40 50 60 10 c h B")
    assert (fill["type"], stroke["type"]) == ("fill", "stroke")
    expected_path = [
        {"cmd": 0, "pts": [(10.0, 782.0)]},
        {"cmd": 3, "pts": [(20.0, 762.0), (40.0, 742.0), (60.0, 782.0)]},
        {"cmd": 1, "pts": [(10.0, 782.0)]},
        {"cmd": 4, "pts": []},
    ]
    assert fill["path"] == expected_path and stroke["path"] == expected_path
    assert fill["ctm"] == stroke["ctm"] and fill["scissor_clip"] == stroke["scissor_clip"]
    assert "stroke_color" not in fill and "stroke" not in fill
    assert "fill_color" not in stroke
    assert stroke["stroke"] == stroke_dict()


@pytest.mark.parametrize("ops,cap,join", [
    (b"1 J 2 j", 1, 2),
    (b"2 J 1 j", 2, 1),
    (b"0 J 0 j", 0, 0),
    (b"7 J 9 j", 0, 0),  # values outside 1 and 2 are reported as 0
])
def test_dashes_caps_and_joins(ops, cap, join):
    (item,) = drawings(b"[3 5] 2 d 4 w " + ops + b" 0 1 0 RG 10 10 m 50 50 l S")
    assert item["stroke"] == stroke_dict(width=4.0, cap=cap, join=join, phase=2.0, dashes=[3.0, 5.0])


@pytest.mark.parametrize("content,gstates,types", [
    (b"/G0 gs 1 0 0 rg 0 0 0 RG 10 10 50 50 re B", "/G0 << /ca 0 >>", ["stroke"]),
    (b"/G0 gs 1 0 0 rg 10 10 50 50 re f", "/G0 << /ca 0 >>", []),
    (b"/G0 gs 0 0 0 RG 10 10 m 50 50 l S", "/G0 << /CA 0 >>", []),
    (b"/G0 gs 1 0 0 rg 10 10 50 50 re f", "/G0 << /ca 0.5 >>", ["fill"]),
    (b"10 10 50 50 re n", "", []),
    (b"BT ET", "", []),
])
def test_transparent_and_unpainted_paths(content, gstates, types):
    items = drawings(content, gstates)
    assert [i["type"] for i in items] == types
    if types == ["fill"]:
        assert items[0]["fill_color"]["alpha"] == pytest.approx(128 / 255)


def test_matrix_is_reported_unflipped_and_points_are_in_page_space():
    (item,) = drawings(b"q 2 0 0 3 10 20 cm 0 g 0 0 m 10 0 l S Q")
    assert item["ctm"] == (2.0, 0.0, 0.0, 3.0, 10.0, 20.0)
    assert item["path"] == [{"cmd": 0, "pts": [(10.0, 772.0)]}, {"cmd": 1, "pts": [(30.0, 772.0)]}]
    x0, y0, x1, y1 = item["scissor_clip"]
    assert x0 <= 10 and x1 >= 30 and y0 <= 772 <= y1


def test_out_of_range_is_refused_and_unreadable_gives_empty_list(tmp_path):
    doc = corvane_core.Document(page_pdf(b"0 g 10 10 50 50 re f"))
    for page in (-1, 1):
        with pytest.raises(RuntimeError, match="page_index out of range"):
            doc.get_drawings(page)
    assert len(doc.get_drawings()) == 1
    # Our reader opens it; PDFium refuses a file without its header.
    headless = page_pdf(b"0 g 10 10 50 50 re f").replace(b"%PDF-", b"%XYZ-", 1)
    assert corvane_core.Document(headless).get_drawings(0) == []


def test_bytes_and_path_documents_list_the_same(tmp_path, monkeypatch):
    pdf = page_pdf(b"1 0 0 rg 100 600 100 50 re f 0 G 1 1 m 5 5 l S")
    path = tmp_path / "f.pdf"
    path.write_bytes(pdf)
    # A file named like the memory label must not be read for a bytes document.
    monkeypatch.chdir(tmp_path)
    (tmp_path / "<memory>").write_bytes(page_pdf(b""))
    from_bytes = corvane_core.Document(pdf).get_drawings(0)
    assert len(from_bytes) == 2
    assert from_bytes == corvane_core.Document(str(path)).get_drawings(0)


@pytest.mark.parametrize("rotate", [0, 90, 180, 270])
@pytest.mark.parametrize("crop", ["", "/CropBox [50 40 562 752]"])
@pytest.mark.parametrize("box", [b"100 600 120 50 re f", b"q 2 0 0 0.5 100 600 cm 0 0 60 100 re f Q"])
def test_drawings_share_the_displayed_page_space_of_render_and_dict(rotate, crop, box):
    # A red box with a word just above it: the rendered page (what is displayed), get_dict and
    # get_drawings must all put the box at the same place, drawn with a matrix of its own or not.
    content = b"1 0 0 rg " + box + b" 0 g BT /F1 12 Tf 100 660 Td (Mark) Tj ET"
    objs = simple_page_objects(content=content, extra_page=f"/Rotate {rotate} {crop} ")
    doc = corvane_core.Document(build_pdf(objs))
    image = doc.render_page(0, 1.0)
    w, h, stride, samples = image["width"], image["height"], image["stride"], image["samples"]
    red = [(x, y) for y in range(h) for x in range(w)
           if samples[y * stride + 4 * x] > 200 and samples[y * stride + 4 * x + 1] < 60]
    shown = (min(x for x, _ in red), min(y for _, y in red), max(x for x, _ in red) + 1, max(y for _, y in red) + 1)

    (item,) = doc.get_drawings(0)
    assert item["scissor_clip"] == pytest.approx(shown, abs=1.0)
    xs = [p[0] for e in item["path"] for p in e["pts"]]
    ys = [p[1] for e in item["path"] for p in e["pts"]]
    assert (min(xs), min(ys), max(xs), max(ys)) == pytest.approx(shown, abs=1.0)
    assert doc.page_rect(0)[2:] == pytest.approx([w, h], abs=1.0)

    # The word sits on the side of the box that the rotation turns "above" into.
    span = doc.get_dict(0)["blocks"][0]["lines"][0]["spans"][0]
    x0, y0, x1, y1 = span["bbox"]
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    bx0, by0, bx1, by1 = item["scissor_clip"]
    side = {0: cy < by0, 90: cx > bx1, 180: cy > by1, 270: cx < bx0}[rotate]
    assert side, (span["bbox"], item["scissor_clip"])
