"""Reading valid but less common PDF syntax right: keys among a dictionary's own, strings and
comments inside dictionaries, stream lengths that lie, page boxes and rotation, form resources,
fonts written inline."""
import json
import os
import subprocess

import pytest

import corvane_core
from pdf_builder import Stream, build_pdf

FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures")


def fixture(name):
    return corvane_core.Document(os.path.join(FIXTURES, name))


def image_sizes(doc, page=0):
    return [(b["width"], b["height"]) for b in json.loads(doc.get_json(page))["blocks"] if b["type"] == 1]


def one_page(page_entries: str, content: bytes, extra=None, font="<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"):
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: f"<< /Type /Page /Parent 2 0 R {page_entries} >>", 4: Stream("", content)}
    if font:
        objs[5] = font
    objs.update(extra or {})
    return build_pdf(objs)


@pytest.mark.parametrize("name, text, images", [
    # The annotation's /Contents string comes first in the page dictionary.
    ("annotation-contents-before-page-contents.pdf", "Hello", []),
    # Corners given upper-right first.
    ("inverted-mediabox.pdf", "Hello", []),
    # A form without /Resources paints a form named in its painter's resources.
    ("form-without-resources.pdf", "Hello", []),
    # An image drawn inside a form, named in the form's resources only ...
    ("form-image.pdf", "", [(4, 3)]),
    # ... or also, for another image, in the page's.
    ("form-image-shadowed-by-page-image.pdf", "", [(4, 3)]),
    # The page's font stands in an object stream that the damaged cross-reference stream leaves
    # out, and that the header scan places: read before any read had loaded that stream, the font
    # was no object (the text read as two-byte codes of no font); a rewrite of the file read it.
    ("objstm_objects_the_xref_stream_leaves_out.pdf", "Look! A signature field:", []),
])
def test_reading_fixtures(name, text, images):
    doc = fixture(name)
    assert doc.get_text_plain(0).strip() == text
    assert image_sizes(doc) == images
    assert doc.page_rect(0) == [0.0, 0.0, 612.0, 792.0]


def test_inverted_box_keeps_text_on_the_page():
    line = json.loads(fixture("inverted-mediabox.pdf").get_json(0))["blocks"][0]["bbox"]
    assert 0 <= line[0] < line[2] <= 612 and 0 <= line[1] < line[3] <= 792
    assert abs(line[3] - (792 - 342)) < 4  # baseline 342 up from the bottom


@pytest.mark.parametrize("annotation", [
    "/Contents (see a >> b)",
    "/Contents (a \\) >> [ ] /MediaBox [0 0 1 1])",
    "/Contents <3e3e>",
])
def test_page_dictionary_holding_closing_brackets_in_a_string(annotation):
    pdf = one_page(f"/Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] {annotation} >>] "
                   "/MediaBox [0 0 300 400] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R",
                   b"BT /F1 12 Tf 72 300 Td (Hello) Tj ET")
    doc = corvane_core.Document(pdf)
    assert doc.page_rect(0) == [0.0, 0.0, 300.0, 400.0]
    assert doc.get_text_plain(0).strip() == "Hello"


@pytest.mark.parametrize("box, rect", [
    ("/MediaBox [0 0 % width and height follow\n300 400]", [0.0, 0.0, 300.0, 400.0]),
    ("/MediaBox [300 400 0 0]", [0.0, 0.0, 300.0, 400.0]),
    ("/MediaBox [0 0 300 400] /Rotate 6 0 R", [0.0, 0.0, 400.0, 300.0]),
    ("/MediaBox 7 0 R /Rotate 6 0 R", [0.0, 0.0, 400.0, 300.0]),
])
def test_page_boxes_and_rotation(box, rect):
    doc = corvane_core.Document(one_page(f"{box} /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R",
                                         b"BT /F1 12 Tf 72 300 Td (Hello) Tj ET",
                                         {6: "90", 7: "[300 400 0 0]"}))
    assert doc.page_rect(0) == pytest.approx(rect)
    assert doc.get_text_plain(0).strip() == "Hello"


def stream_with_length(length_entry: str, data: bytes) -> bytes:
    return f"<< {length_entry} >>\nstream\n".encode() + data + b"\nendstream"


@pytest.mark.parametrize("length_entry", ["", "/Length 10", "/Length 999999", "/Length 9 0 R", "/Length (x)"])
def test_stream_length_that_lies(length_entry):
    # Two pages; the first content stream's /Length is absent, short, long or unusable.
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
            3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
            4: stream_with_length(length_entry, b"BT /F1 12 Tf 72 720 Td (PageOne) Tj 0 -20 Td (LineTwo) Tj ET"),
            5: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            6: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 7 0 R >>",
            7: Stream("", b"BT /F1 12 Tf 72 720 Td (PageTwo) Tj ET"),
            9: "4"}
    doc = corvane_core.Document(build_pdf(objs))
    assert doc.get_text_plain(0).split() == ["PageOne", "LineTwo"]
    assert doc.get_text_plain(1).split() == ["PageTwo"]


def test_many_streams_without_length_stay_small():
    # Each stream used to run to the end of the file: quadratic in memory and time.
    n = 3000
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
               f"/Contents [{' '.join(f'{10 + i} 0 R' for i in range(n))}] >>",
            5: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    for i in range(n):
        x, y = 20 + (i % 50) * 11, 20 + (i // 50) * 12
        objs[10 + i] = stream_with_length("", f"BT /F1 10 Tf {x} {y} Td (x) Tj ET".encode() + b" " * 100)
    doc = corvane_core.Document(build_pdf(objs))
    assert doc.get_text_plain(0).count("x") == n


def test_fonts_written_inline_under_font():
    font = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 72 /LastChar 72 /Widths [900] >>"
    doc = corvane_core.Document(one_page(f"/MediaBox [0 0 612 792] /Resources << /Font << /F1 {font} >> >> /Contents 4 0 R",
                                         b"BT /F1 10 Tf 72 720 Td (HH) Tj ET", font=None))
    chars = doc.get_rawdict(0)["blocks"][0]["lines"][0]["spans"][0]["chars"]
    assert [c["c"] for c in chars] == ["H", "H"]
    assert abs((chars[1]["origin"][0] - chars[0]["origin"][0]) - 9.0) < 1e-3  # the inline /Widths
    assert doc.get_page_font_basenames(0) == {"F1": "Courier"}


@pytest.mark.parametrize("base_font, read_as", [
    # NUL is white space: the name is empty, and the bytes after it name nothing.
    ("/\0\0Times-Bold", None),
    # A comment ends the name before it.
    ("/Times-Bold%Roman\n", "/Times-Bold"),
])
def test_a_font_name_ends_where_a_name_token_ends(base_font, read_as):
    def advances(name):
        font = "<< /Type /Font /Subtype /Type1" + (f" /BaseFont {name}" if name else "") + " >>"
        doc = corvane_core.Document(one_page("/MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
                                             "/Contents 4 0 R", b"BT /F1 24 Tf 72 300 Td (KEPT) Tj ET", font=font))
        chars = doc.get_rawdict(0)["blocks"][0]["lines"][0]["spans"][0]["chars"]
        return [round(b["origin"][0] - a["origin"][0], 3) for a, b in zip(chars, chars[1:])]

    # Times-Bold's K is wider than the default font's: the test tells the two readings apart.
    assert advances("/Times-Bold") != advances(None)
    assert advances(base_font) == advances(read_as)


@pytest.mark.parametrize("descendant", [
    "[<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
    "/Supplement 0 >> /DW 1000 /W [72 [250]] >>]",
    "[8 0 R]",
])
def test_type0_font_with_inline_descendant(descendant):
    font = ("<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /ToUnicode 6 0 R "
            f"/DescendantFonts {descendant} >>")
    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
            b"endcodespacerange 1 beginbfchar <0048> <0048> endbfchar endcmap end end")
    extra = {6: Stream("", cmap),
             8: "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /CIDSystemInfo << /Registry (Adobe) "
                "/Ordering (Identity) /Supplement 0 >> /DW 1000 /W [72 [250]] >>"}
    doc = corvane_core.Document(one_page("/MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R",
                                         b"BT /F1 10 Tf 72 720 Td <00480048> Tj ET", extra, font=font))
    chars = doc.get_rawdict(0)["blocks"][0]["lines"][0]["spans"][0]["chars"]
    assert [c["c"] for c in chars] == ["H", "H"]
    assert abs((chars[1]["origin"][0] - chars[0]["origin"][0]) - 2.5) < 1e-3  # /W, not the default


@pytest.mark.skipif(not hasattr(corvane_core.Document, "insert_rects_to_pages_json"), reason="no editing")
def test_rectangle_insertion_beside_an_annotation_contents_string():
    src = open(os.path.join(FIXTURES, "annotation-contents-before-page-contents.pdf"), "rb").read()
    out = corvane_core.Document(src).insert_rects_to_pages_json(
        '{"0": [{"rect": [10, 10, 50, 50], "color": [255, 0, 0], "pad": 0}]}')
    assert out.startswith(src)
    reread = corvane_core.Document(out)
    assert reread.get_text_plain(0).strip() == "Hello"
    assert len(reread.get_drawings(0)) >= 1
    # The annotation keeps its string, and the page names its content in an array now.
    tail = out[len(src):]
    assert b"/Contents (note)" in tail and b"/Contents [" in tail


@pytest.mark.skipif(not hasattr(corvane_core.Document, "redact_pages_bytes"), reason="no editing")
def test_redaction_writes_back_the_whole_page_dictionary(tmp_path):
    pdf = one_page("/Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (see a >> b) >>] "
                   "/MediaBox [0 0 300 400] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R",
                   b"BT /F1 12 Tf 20 300 Td (Hello World) Tj ET")
    doc = corvane_core.Document(pdf)
    chars = [c for s in doc.get_rawdict(0)["blocks"][0]["lines"][0]["spans"] for c in s["chars"]]
    hello = chars[:5]
    zone = (hello[0]["bbox"][0] + 0.5, hello[0]["bbox"][1], hello[-1]["bbox"][2] - 0.5, hello[0]["bbox"][3])
    out = tmp_path / "out.pdf"
    out.write_bytes(doc.redact_pages_bytes({0: [zone]}))
    written = out.read_bytes()  # one rewritten revision: the page dictionary as written anew
    assert b"/Contents (see a >> b)" in written and b"/MediaBox [0 0 300 400]" in written and b"/Resources" in written
    check = subprocess.run(["qpdf", "--check", str(out)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout
    assert "World" in text and "Hello" not in text
