"""Document.insert_rects_to_pages_json: rectangles drawn where asked, in the colour asked, in a
file that other tools accept; job errors reach Python as RuntimeError."""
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
    ('{"x": []}', "stoi"),
    ("5", "stoi"),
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


def test_unconstructed_document_is_refused():
    with pytest.raises(RuntimeError, match="Invalid document"):
        corvane_core.Document.__new__(corvane_core.Document).insert_rects_to_pages_json("{}")
