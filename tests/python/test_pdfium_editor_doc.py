"""PdfiumEditorDoc: construction, import, clean-up, image insertion, page placement and saving."""
import os
import re
import shutil
import subprocess

import pytest

import corvane_core
from conftest import CORPUS
from pdf_builder import build_pdf, simple_page_objects

pytestmark = pytest.mark.skipif(not hasattr(corvane_core, "PdfiumEditorDoc"),
                                reason="PdfiumEditorDoc is not registered in this build")

Editor = getattr(corvane_core, "PdfiumEditorDoc", None)
RED = (255, 0, 0, 255)
WHITE = (255, 255, 255, 255)
CORPUS_FILE = os.path.join(CORPUS, "pdfs", "pysamples__pdflatex-4-pages.pdf")


def page_pdf(content=b"", pages=1, media="0 0 612 792"):
    return build_pdf(simple_page_objects(pages=pages, media=media, content=content))


def without_id(pdf: bytes) -> bytes:
    # PDFium gives every save a fresh second /ID string.
    return re.sub(rb"/ID\s*\[[^\]]*\]", b"/ID[]", pdf)


def render_pixel(pdf: bytes, x, y, page=0):
    r = corvane_core.Document(pdf).render_page(page)
    i = y * r["stride"] + x * 4
    return tuple(r["samples"][i:i + 4])


def red_rgba(w, h):
    return bytes([255, 0, 0, 255]) * (w * h)


def test_round_trip_with_corpus_pages_and_an_image(tmp_path):
    if not os.path.isfile(CORPUS_FILE):
        pytest.skip("corpus not available")
    doc = Editor()
    doc.import_pages(Editor(CORPUS_FILE), "")
    # x 100..300, y 500..600 in PDF space: 192..292 down from the top of an A4 page.
    doc.insert_image_rgba(0, 8, 4, red_rgba(8, 4), [100, 500, 300, 600])
    saved = doc.save()
    assert saved.startswith(b"%PDF-")

    out = tmp_path / "out.pdf"
    out.write_bytes(saved)
    if shutil.which("pdfinfo"):
        info = subprocess.run(["pdfinfo", str(out)], capture_output=True, text=True, check=True).stdout
        assert re.search(r"^Pages:\s+4$", info, re.M)
    if shutil.which("qpdf"):
        check = subprocess.run(["qpdf", "--check", str(out)], capture_output=True, text=True)
        assert check.returncode == 0, check.stdout + check.stderr
    assert corvane_core.Document(saved).page_count() == 4
    assert render_pixel(saved, 200, 842 - 550) == RED
    assert render_pixel(saved, 200, 842 - 490) != RED

    target = tmp_path / "saved.pdf"
    doc.save_to_file(str(target))
    assert without_id(target.read_bytes()) == without_id(doc.save())
    assert sorted(os.listdir(tmp_path)) == ["out.pdf", "saved.pdf"]


def test_constructors():
    assert Editor().save().startswith(b"%PDF-")
    with pytest.raises(RuntimeError, match="^FPDF_LoadMemDocument64 failed$"):
        Editor(b"not a pdf")
    with pytest.raises(RuntimeError, match="^FPDF_LoadDocument failed$"):
        Editor("/nonexistent/file.pdf")
    with pytest.raises(TypeError):
        Editor(5)


def test_import_pages_puts_pages_in_front():
    doc = Editor(page_pdf(pages=2))
    doc.import_pages(Editor(page_pdf(b"1 0 0 rg 0 0 612 792 re f")), "")
    saved = doc.save()
    assert corvane_core.Document(saved).page_count() == 3
    assert render_pixel(saved, 300, 300, 0) == RED
    assert render_pixel(saved, 300, 300, 1) == WHITE
    some = Editor()
    some.import_pages(Editor(page_pdf(pages=3)), "2-3")
    assert corvane_core.Document(some.save()).page_count() == 2
    with pytest.raises(RuntimeError, match="^FPDF_ImportPages failed$"):
        some.import_pages(Editor(page_pdf()), "9")


def test_clean_contents():
    doc = Editor(page_pdf(b"1 0 0 rg 0 0 612 792 re f"))
    with pytest.raises(RuntimeError, match="page_index out of range"):
        doc.clean_contents(3)  # no such page: nothing changes
    assert render_pixel(doc.save(), 300, 300) == RED
    doc.clean_contents(0)
    assert render_pixel(doc.save(), 300, 300) == WHITE


@pytest.mark.parametrize("args,message", [
    ((0, 3, 3, b"\xff" * 35, [0, 0, 10, 10]), "RGBA buffer too small"),
    ((0, 2**31 - 1, 2**31 - 1, b"\xff" * 16, [0, 0, 10, 10]), "RGBA buffer too small"),
    ((2, 1, 1, b"\xff" * 4, [0, 0, 10, 10]), "page_index out of range"),
    ((0, 0, 0, b"", [0, 0, 10, 10]), "Failed to create bitmap"),
    # Refused as show_pdf_page refuses them.
    ((0, 1, 1, b"\xff" * 4, [0, 0, float("nan"), 10]), "rect values must be finite"),
    ((0, 1, 1, b"\xff" * 4, [0, float("-inf"), 10, float("inf")]), "rect values must be finite"),
    ((0, 1, 1, b"\xff" * 4, [10, 0, 10, 10]), "rect must have a positive width and height"),
    ((0, 1, 1, b"\xff" * 4, [5, 5, 5, 5]), "rect must have a positive width and height"),
])
def test_insert_image_errors_leave_the_page_unchanged(args, message):
    doc = Editor(page_pdf())
    before = without_id(doc.save())
    with pytest.raises(RuntimeError) as e:
        doc.insert_image_rgba(*args)
    assert str(e.value) == message
    assert without_id(doc.save()) == before


def test_insert_image_rect_corners_in_any_order():
    # Two colours, left and right: an image placed from swapped corners is not mirrored.
    two = bytes([255, 0, 0, 255, 0, 0, 255, 255])
    saved = []
    for rect in ([100, 100, 300, 200], [300, 200, 100, 100], [300, 100, 100, 200]):
        doc = Editor(page_pdf())
        doc.insert_image_rgba(0, 2, 1, two, rect)
        saved.append(doc.save())
    for pdf in saved:
        assert render_pixel(pdf, 150, 792 - 150) == RED
        assert render_pixel(pdf, 250, 792 - 150) != RED


def test_closed_document():
    doc = Editor(page_pdf())
    other = Editor(page_pdf())
    doc.close()
    doc.close()
    for call in (lambda: doc.save(), lambda: doc.save_to_file("/tmp/x.pdf"),
                 lambda: doc.clean_contents(0),
                 lambda: doc.insert_image_rgba(0, 1, 1, b"\0" * 4, [0, 0, 1, 1]),
                 lambda: doc.import_pages(other, ""), lambda: other.import_pages(doc, ""),
                 lambda: doc.show_pdf_page(0, other, 0, [0, 0, 1, 1], False),
                 lambda: other.show_pdf_page(0, doc, 0, [0, 0, 1, 1], False)):
        with pytest.raises(RuntimeError, match="^Invalid document$"):
            call()


def test_binding_rules():
    doc = Editor(page_pdf())
    with pytest.raises(TypeError):
        doc.clean_contents(page_index=0)
    with pytest.raises(TypeError):
        doc.insert_image_rgba(0, 1, 1, b"\0" * 4, [0, 0, 1])  # three-number rectangle
    with pytest.raises(TypeError):
        doc.insert_image_rgba(0, 1, 1, bytearray(4), [0, 0, 1, 1])  # bytes only
    with pytest.raises(RuntimeError):
        doc.import_pages(None, "")
    with pytest.raises(RuntimeError):
        doc.show_pdf_page(0, None, 0, [0, 0, 1, 1], False)


def test_save_to_file_errors(tmp_path):
    doc = Editor(page_pdf())
    for bad in (str(tmp_path / "missing" / "x.pdf"), str(tmp_path), ""):
        with pytest.raises(RuntimeError, match="^Cannot open file for writing$"):
            doc.save_to_file(bad)
    assert os.listdir(tmp_path) == []


def test_show_pdf_page_places_and_scales_the_source_page():
    source = Editor(page_pdf(b"1 0 0 rg 0 0 200 100 re f", media="0 0 200 100"))
    stretched = Editor(page_pdf())
    stretched.show_pdf_page(0, source, 0, [100, 100, 300, 500], False)
    saved = stretched.save()
    assert render_pixel(saved, 200, 792 - 110) == RED
    assert render_pixel(saved, 200, 792 - 490) == RED
    assert render_pixel(saved, 90, 792 - 300) == WHITE

    kept = Editor(page_pdf())
    kept.show_pdf_page(0, source, 0, (100, 100, 300, 500), True)  # 200 x 100, centred
    saved = kept.save()
    assert render_pixel(saved, 200, 792 - 300) == RED
    assert render_pixel(saved, 200, 792 - 245) == WHITE
    assert render_pixel(saved, 200, 792 - 355) == WHITE


@pytest.mark.parametrize("args,message", [
    ((1, 0, [0, 0, 10, 10]), "page_index out of range"),
    ((0, 1, [0, 0, 10, 10]), "source page index out of range"),
    ((0, 0, [0, 0, float("nan"), 10]), "rect values must be finite"),
    ((0, 0, [0, 0, 0, 10]), "rect must have a positive width and height"),
])
def test_show_pdf_page_errors(args, message):
    doc = Editor(page_pdf())
    page, source_page, rect = args
    with pytest.raises(RuntimeError) as e:
        doc.show_pdf_page(page, Editor(page_pdf()), source_page, rect, False)
    assert str(e.value) == message
