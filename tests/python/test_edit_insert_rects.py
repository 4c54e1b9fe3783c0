"""Document.insert_rects_to_pages_json: rectangles drawn where asked, in the colour asked, in a
file that other tools accept; job errors reach Python as RuntimeError."""
import json
import os
import re
import shutil
import subprocess

import pytest

import corvane_core
from pdf_builder import build_pdf, simple_page_objects

pytestmark = pytest.mark.skipif(not hasattr(corvane_core.Document, "insert_rects_to_pages_json"),
                                reason="rectangle insertion is not registered in this build")


def pixel(render, x, y):
    at = y * render["stride"] + x * render["channels"]
    return tuple(render["samples"][at:at + 3])


def test_rectangle_is_drawn_in_its_colour_on_the_right_page(tmp_path):
    src = build_pdf(simple_page_objects(pages=2))
    doc = corvane_core.Document(src)
    out = doc.insert_rects_to_pages_json('{"1": [{"rect": [100, 100, 300, 200], "color": [255, 0, 0], "pad": 0}]}')
    assert out.startswith(src)
    edited = corvane_core.Document(out)
    assert edited.page_count() == 2
    # Unchanged text survives on both pages.
    assert "Hello" in edited.get_text_plain(0) and "Hello" in edited.get_text_plain(1)
    inside = pixel(edited.render_page(1), 200, 150)
    outside = pixel(edited.render_page(1), 50, 300)
    untouched = pixel(edited.render_page(0), 200, 150)
    assert inside[0] > 200 and inside[1] < 50 and inside[2] < 50
    assert outside == (255, 255, 255)
    assert untouched == (255, 255, 255)
    if shutil.which("qpdf"):
        path = tmp_path / "rects.pdf"
        path.write_bytes(out)
        check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
        assert check.returncode == 0, check.stdout + check.stderr


def test_empty_job_gives_empty_bytes_and_path_documents_work(tmp_path):
    path = tmp_path / "in.pdf"
    path.write_bytes(build_pdf(simple_page_objects()))
    doc = corvane_core.Document(str(path))
    assert doc.insert_rects_to_pages_json("{}") == b""
    assert doc.insert_rects_to_pages_json("null") == b""
    out = doc.insert_rects_to_pages_json('[[{"rect": [0, 0, 10, 10], "color": [0, 0, 0]}]]')
    assert out.startswith(path.read_bytes())


@pytest.mark.parametrize("job, tail", [
    ('[[{"rect": [1, 2, 3]}]]', "type must be number, but is null"),
    ('{"x": []}', "page key 'x' is not a whole decimal number"),
    ("5", "the job is a number, not an object of page numbers or an array of pages"),
    ('[[{"rect": [1, 2, 3, 4], "color": [0, 0, "red"]}]]', "type must be number, but is string"),
    ('[[7]]', "cannot use operator[] with a string argument with number"),
    ("[", "syntax error"),
])
def test_job_errors(job, tail):
    doc = corvane_core.Document(build_pdf(simple_page_objects()))
    with pytest.raises(RuntimeError) as err:
        doc.insert_rects_to_pages_json(job)
    message = str(err.value)
    assert message.startswith("JSON parse error: ")
    assert tail in message


def red_box(render):
    """Bounding box, in pixels, of the red pixels of a render."""
    s, ch = render["stride"], render["channels"]
    xs, ys = [], []
    for y in range(render["height"]):
        row = render["samples"][y * s:y * s + render["width"] * ch]
        for x in range(render["width"]):
            if row[x * ch] > 200 and row[x * ch + 1] < 50:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


@pytest.mark.parametrize("rect", [[72, 100, 300, 130], [300, 130, 72, 100], [72, 130, 300, 100]])
def test_the_pad_widens_the_rectangle_whichever_corners_are_given(rect):
    doc = corvane_core.Document(build_pdf(simple_page_objects(content=b"")))
    out = doc.insert_rects_to_pages_json(json.dumps({"0": [{"rect": rect, "color": [255, 0, 0]}]}))
    assert red_box(corvane_core.Document(out).render_page(0)) == (70, 98, 302, 132)  # 232 x 34


@pytest.mark.parametrize("task, reason", [
    ({"rect": [100, 100, 200, 200], "pad": -1000}, r"rect \[1100, 1100, -800, -800\] has no area"),
    ({"rect": [100, 100, 200, 200], "pad": -50}, "rect .* has no area"),
    ({"rect": [100, 100, 100, 200], "pad": 0}, "rect .* has no area"),
    ({"rect": [100, 100, 1e300, 200]}, "rect .* is not finite"),
    ({"rect": [100, 100, 200, 200], "pad": 1e300}, "rect .* is not finite"),
])
def test_rectangles_that_cannot_be_drawn_are_refused(task, reason):
    doc = corvane_core.Document(build_pdf(simple_page_objects()))
    job = {"0": [{"rect": [1, 1, 5, 5], "color": [0, 0, 0]}, {"color": [0, 0, 0], **task}]}
    with pytest.raises(ValueError, match="^rectangle task 1 of page 0: " + reason):
        doc.insert_rects_to_pages_json(json.dumps(job))


def test_unconstructed_document_is_refused():
    with pytest.raises(RuntimeError, match="Invalid document"):
        corvane_core.Document.__new__(corvane_core.Document).insert_rects_to_pages_json("{}")


# Page contents that leave the graphics state otherwise than they found it. The rectangle must be
# drawn where asked, in the page's first state, and the content must read as before: a Q with
# nothing saved is ignored by viewers, and inside the q that encloses the content it restored that
# q's state instead (the text after it moved); a q, a text object or a marked-content sequence
# left open reached the rectangle (drawn 300 pt off, outside the page).
UNBALANCED = {
    "a Q that restores nothing": b"1 0 0 1 100 100 cm Q BT /F1 24 Tf 72 300 Td (KEPT) Tj ET",
    # Q's inside a string and an inline image's data are no operators and stay as they are.
    "a Q that restores nothing, Q's that are data": (
        b"1 0 0 1 100 100 cm Q BI /W 2 /H 1 /BPC 8 /CS /G ID Q\x80 EI BT /F1 24 Tf 72 300 Td (Q KEPT Q) Tj ET Q Q"),
    # An operator still: the string before it is no operand of the Tj after it.
    "a Q that restores nothing between an operand and its operator": (
        b"1 0 0 1 100 100 cm BT /F1 24 Tf 72 300 Td (KEPT) Tj (SHOWN NOWHERE) Q Tj ET"),
    "a q left open": b"BT /F1 24 Tf 72 300 Td (KEPT) Tj ET 1 0 0 1 300 300 cm q 1 0 0 1 5 5 cm q",
    "a text object left open": b"1 0 0 1 300 300 cm q BT /F1 24 Tf 72 0 Td (KEPT) Tj",
    "a marked-content sequence left open": b"/Span BMC 1 0 0 1 300 300 cm q BT /F1 24 Tf 72 0 Td (KEPT) Tj ET",
}


@pytest.mark.parametrize("case", list(UNBALANCED))
def test_unbalanced_content_keeps_its_place_and_the_rectangle_its_own(case):
    pdfium = pytest.importorskip("pypdfium2")
    src = build_pdf(simple_page_objects(content=UNBALANCED[case]))
    out = corvane_core.Document(src).insert_rects_to_pages_json(
        '{"0": [{"rect": [20, 20, 60, 60], "color": [255, 0, 0], "pad": 0}]}')
    assert out.startswith(src)

    def boxes(pdf):
        ours = [(c["c"], tuple(round(v, 2) for v in c["bbox"])) for b in corvane_core.Document(pdf).get_rawdict(0)["blocks"]
                for l in b.get("lines", []) for s in l["spans"] for c in s["chars"]]
        text_page = pdfium.PdfDocument(pdf)[0].get_textpage()
        theirs = [tuple(round(v, 2) for v in text_page.get_charbox(i)) for i in range(text_page.count_chars())]
        return ours, theirs

    assert boxes(out) == boxes(src)
    assert "KEPT" in corvane_core.Document(out).get_text_plain(0)
    render = corvane_core.Document(out).render_page(0)
    assert pixel(render, 40, 40) == (255, 0, 0)
    assert pixel(render, 80, 80) == (255, 255, 255)


def test_content_nested_past_what_the_reader_saves_is_refused():
    # One q more around it, the deepest q of the content would be counted, not saved, and the Q
    # that matches it would restore nothing: the page would read otherwise, so no update is made.
    src = build_pdf(simple_page_objects(content=b"q " * 1024 + b"BT /F1 24 Tf 72 300 Td (KEPT) Tj ET" + b" Q" * 1024))
    with pytest.raises(RuntimeError, match="page 0: its content saves the graphics state 1024 deep"):
        corvane_core.Document(src).insert_rects_to_pages_json('{"0": [{"rect": [20, 20, 60, 60], "color": [255, 0, 0]}]}')
    ok = build_pdf(simple_page_objects(content=b"q " * 1023 + b"BT /F1 24 Tf 72 300 Td (KEPT) Tj ET" + b" Q" * 1023))
    assert corvane_core.Document(ok).insert_rects_to_pages_json('{"0": [{"rect": [20, 20, 60, 60], "color": [255, 0, 0]}]}')



# How a page names its content streams. The wrappers and the new stream go where the reader's list
# ends: a "]" inside a string of the list is none (the new streams went into the string, undrawn).
# A null, which names no content, was refused; the new stream takes its place.
CONTENTS_VALUES = {
    "a list holding a string with ]": ("[4 0 R (]) ]", None),
    "an array object holding a string with ]": ("9 0 R", "[4 0 R (]) ]"),
    "null": ("null", None),
}
PAGE_NAMING_CONTENTS = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                        "/Resources << /Font << /F1 5 0 R >> >> /Contents {} >>")


@pytest.mark.parametrize("restores_nothing", [False, True], ids=["balanced", "a Q that restores nothing"])
@pytest.mark.parametrize("case", list(CONTENTS_VALUES))
def test_new_content_is_listed_where_the_reader_reads_the_list(case, restores_nothing):
    value, array = CONTENTS_VALUES[case]
    objs = simple_page_objects(content=(b"Q " if restores_nothing else b"") + b"BT /F1 24 Tf 72 300 Td (KEPT) Tj ET")
    objs[3] = PAGE_NAMING_CONTENTS.format(value)
    if array:
        objs[9] = array
    src = build_pdf(objs)

    def chars(pdf):
        return [(c["c"], tuple(round(v, 2) for v in c["bbox"])) for b in corvane_core.Document(pdf).get_rawdict(0)["blocks"]
                for l in b.get("lines", []) for s in l["spans"] for c in s["chars"]]

    out = corvane_core.Document(src).insert_rects_to_pages_json(
        '{"0": [{"rect": [20, 20, 60, 60], "color": [255, 0, 0], "pad": 0}]}')
    assert out.startswith(src)
    assert chars(out) == chars(src)
    assert pixel(corvane_core.Document(out).render_page(0), 40, 40) == (255, 0, 0)


def test_an_array_of_content_streams_shared_by_pages_gets_no_other_pages_content():
    # Both pages name array object 9. The wrappers went into it: a rectangle asked on page 0 was
    # drawn on page 1 too, and with one asked on each page, page 0 showed page 1's.
    objs = simple_page_objects(pages=2, content=b"BT /F1 24 Tf 72 300 Td (KEPT) Tj ET")
    objs[3] = objs[3].replace("/Contents 4 0 R", "/Contents 9 0 R")
    objs[5] = objs[5].replace("/Contents 6 0 R", "/Contents 9 0 R")
    objs[9] = "[4 0 R]"
    src = build_pdf(objs)
    first = {"rect": [20, 20, 60, 60], "color": [255, 0, 0], "pad": 0}
    second = {"rect": [100, 100, 140, 140], "color": [255, 0, 0], "pad": 0}
    for job, drawn in [({"0": [first]}, [[(40, 40)], []]), ({"0": [first], "1": [second]}, [[(40, 40)], [(120, 120)]])]:
        out = corvane_core.Document(src).insert_rects_to_pages_json(json.dumps(job))
        doc = corvane_core.Document(out)
        for page in range(2):
            render = doc.render_page(page)
            red = [at for at in [(40, 40), (120, 120)] if pixel(render, *at) == (255, 0, 0)]
            assert red == drawn[page], (job, page)
            assert "KEPT" in doc.get_text_plain(page)


@pytest.mark.parametrize("value, array, said", [
    ("[4 0 R /Stray [1 2]", None, "the array of its content streams never closes"),
    ("[4 0 R", None, "the array of its content streams never closes"),
    ("9 0 R", "[4 0 R", "the array of its content streams, object 9, never closes"),
])
def test_a_list_of_content_streams_that_never_closes_is_refused(value, array, said):
    # The reader reads such a list up to some later "]", or not at all: what is added to it is read
    # otherwise, or the page is not written. Replacing only its first token (as a page whose
    # content was written anew did) lost the page's text.
    for content in [b"BT /F1 24 Tf 72 300 Td (KEPT) Tj ET", b"Q BT /F1 24 Tf 72 300 Td (KEPT) Tj ET"]:
        objs = simple_page_objects(content=content)
        objs[3] = PAGE_NAMING_CONTENTS.format(value)
        if array:
            objs[9] = array
        with pytest.raises(RuntimeError, match="^page 0: " + re.escape(said)):
            corvane_core.Document(build_pdf(objs)).insert_rects_to_pages_json(
                '{"0": [{"rect": [20, 20, 60, 60], "color": [255, 0, 0]}]}')

def test_a_page_whose_header_names_another_object_keeps_its_own_number():
    # Page 3's header says "7 0 obj", the font's number; the page tree names it 3 and the reader
    # reads it there. The update wrote the edited page back as object 7, in the font's place: both
    # pages lost their font and every glyph moved.
    objs = simple_page_objects(pages=2, content=b"BT /F1 24 Tf 72 300 Td (KEPTWORD) Tj ET")
    objs[7] = ("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
               "/Widths [" + " ".join(["1000"] * 95) + "] >>")
    src = build_pdf(objs).replace(b"\n3 0 obj\n", b"\n7 0 obj\n", 1)

    def boxes(pdf):
        doc = corvane_core.Document(pdf)
        return [[tuple(round(v, 2) for v in c["bbox"]) for b in doc.get_rawdict(p)["blocks"]
                 for l in b.get("lines", []) for s in l["spans"] for c in s["chars"]] for p in range(doc.page_count())]

    before = boxes(src)
    assert before[0][1][0] == 96.0  # one em per glyph: the font is read
    out = corvane_core.Document(src).insert_rects_to_pages_json('{"0": [{"rect": [20, 20, 60, 60], "color": [255, 0, 0]}]}')
    assert boxes(out) == before


@pytest.mark.parametrize("tail", [b"(never closed", b"<4142", b"[1 2", b"<< /A 1", b"BI /W 1 /H 1 /BPC 8 /CS /G ID x"])
def test_content_ending_inside_a_value_is_refused(tail):
    # Whatever follows such content is read into the value: the rectangle (and inserted text)
    # would never be drawn, and the update reported success.
    src = build_pdf(simple_page_objects(content=b"BT /F1 24 Tf 72 300 Td (KEPT) Tj ET " + tail))
    with pytest.raises(RuntimeError, match="page 0: its content ends inside a string, array, dictionary or inline image"):
        corvane_core.Document(src).insert_rects_to_pages_json('{"0": [{"rect": [20, 20, 60, 60], "color": [255, 0, 0]}]}')


def test_an_object_whose_header_generation_overflows_is_placed_as_generation_0():
    # "4 07777777777777777777777777 obj": the reader takes the page's content as generation 0 (the
    # cross-reference stream is unreadable, the object is placed by its header); the update placed
    # it again with the overflowed digits read as a negative generation, an entry that names no
    # object, and the page lost its text.
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "content_header_generation_overflows.pdf")
    src = open(path, "rb").read()
    assert corvane_core.Document(src).get_text_plain(0).strip() == "Hello"
    out = corvane_core.Document(src).insert_rects_to_pages_json('{"0": [{"rect": [20, 20, 60, 60], "color": [255, 0, 0]}]}')
    assert corvane_core.Document(out).get_text_plain(0).strip() == "Hello"
    assert b" -" not in out[len(src):].split(b"xref", 1)[1].split(b"trailer")[0]
