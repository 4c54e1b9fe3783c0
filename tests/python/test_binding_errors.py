"""Errors a caller can act on: the right exception type with a message that says what was wrong,
the same rule for every member."""
import os

import pytest

import corvane_core
from pdf_builder import build_pdf, simple_page_objects

PDF = build_pdf(simple_page_objects(pages=2))
RECTS = {0: [(0, 0, 10, 10)]}


def test_paths_with_a_nul_byte_are_refused(tmp_path):
    os.chdir(tmp_path)
    (tmp_path / "in.pdf").write_bytes(PDF)
    doc = corvane_core.Document(PDF)
    editor = corvane_core.PdfiumEditorDoc(PDF)
    calls = [
        lambda: corvane_core.Document("in.pdf\x00.txt"),
        lambda: corvane_core.PdfiumEditorDoc("in.pdf\x00.txt"),
        lambda: doc.redact_pages("out.pdf\x00.txt", RECTS),
        lambda: doc.redact_rects("out.pdf\x00.txt", 0, RECTS[0]),
        lambda: editor.save_to_file("out.pdf\x00.txt"),
        lambda: doc.insert_text_to_pages_json("{}", "fonts\x00dir"),
    ]
    for call in calls:
        with pytest.raises(ValueError, match="NUL byte"):
            call()
    # The cut name was never written.
    assert sorted(os.listdir(tmp_path)) == ["in.pdf"]


def test_page_indexes_outside_the_document_are_refused():
    doc = corvane_core.Document(PDF)
    editor = corvane_core.PdfiumEditorDoc(PDF)
    for call in (doc.get_images, doc.get_drawings, editor.clean_contents):
        for page in (-1, 2, 99):
            with pytest.raises(RuntimeError, match="^page_index out of range$"):
                call(page)
    # In range they still answer.
    assert doc.get_images(1) == [] and doc.get_drawings(1) == [] and editor.clean_contents(1) is None


def test_missing_source_document_says_what_is_wrong():
    editor = corvane_core.PdfiumEditorDoc(PDF)
    with pytest.raises(RuntimeError, match="source document is None"):
        editor.import_pages(None, "")
    with pytest.raises(RuntimeError, match="source document is None"):
        editor.show_pdf_page(0, None, 0, (0, 0, 10, 10), True)


@pytest.mark.parametrize("data", [b"", b"%PDF", b"not a pdf at all", b"\x00" * 100, b"GIF89a" + bytes(50)],
                         ids=["empty", "header", "text", "zeros", "gif"])
def test_input_holding_no_pdf_is_refused_from_bytes_and_from_a_path(tmp_path, data):
    with pytest.raises(RuntimeError, match="^Cannot open PDF from bytes or xref not found$"):
        corvane_core.Document(data)
    path = tmp_path / "garbage.pdf"
    path.write_bytes(data)
    with pytest.raises(RuntimeError, match="^Cannot open PDF file or xref not found: .* holds no PDF$"):
        corvane_core.Document(str(path))
