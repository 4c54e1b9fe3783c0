"""The doc strings tell the truth: every member has one, the keys a member returns are the keys
its doc string names, and each exception a doc string promises is the one the call raises."""
import os
import re

import pytest

import corvane_core
from pdf_builder import build_pdf, simple_page_objects

Document, Editor = corvane_core.Document, corvane_core.PdfiumEditorDoc
PageIndexError = corvane_core.PageIndexError
DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu"
PDF = build_pdf(simple_page_objects(pages=2, content=b"q 1 0 0 RG 72 600 100 50 re S Q "
                                                     b"BT /F1 24 Tf 72 720 Td (Hello World) Tj ET"))


def doc_text(member):
    """__doc__ without the signature lines the binding library writes."""
    sig = re.compile(r"^(\d+\. )?\w+\(.*\) -> .*$|^\w+\(\*args, \*\*kwargs\)$|^Overloaded function\.$")
    return "\n".join(line for line in (member.__doc__ or "").splitlines() if not sig.match(line)).strip()


def members():
    for cls in (Document, Editor):
        for name, member in vars(cls).items():
            if callable(member) and (name == "__init__" or not name.startswith("_")):
                yield f"{cls.__name__}.{name}", member
    yield "measure_text_width", corvane_core.measure_text_width


def test_every_member_and_class_has_a_doc_text_and_the_module_keeps_its_own():
    missing = [name for name, member in members() if len(doc_text(member)) < 20]
    assert not missing
    assert corvane_core.__doc__ == "CorvanE Python bridge (Pybind11)"
    assert Document.clear_page_cache.__doc__.endswith("Clear document cache to release memory after processing a page.\n")
    for cls in (Document, Editor):
        assert len(cls.__doc__) > 40
    # Constructors name their parameters but stay positional, as every editor member does.
    assert "data: collections.abc.Buffer, /" in Document.__init__.__doc__
    assert "path: str | os.PathLike[str] | os.PathLike[bytes], /" in Document.__init__.__doc__
    with pytest.raises(TypeError):
        Document(data=PDF)
    with pytest.raises(TypeError):
        Editor(PDF).clean_contents(page_index=0)


def keys_of(value):
    """Every dict key met anywhere in value."""
    if isinstance(value, dict):
        return set(value) | {k for v in value.values() for k in keys_of(v)}
    if isinstance(value, (list, tuple)):
        return {k for v in value for k in keys_of(v)}
    return set()


@pytest.mark.parametrize("member, call", [
    ("get_dict", lambda d, tmp: d.get_dict(0)),
    ("get_rawdict get_dict", lambda d, tmp: d.get_rawdict(0)),
    ("get_blocks", lambda d, tmp: d.get_blocks(0)),
    ("get_drawings", lambda d, tmp: d.get_drawings(0)),
    ("render_page", lambda d, tmp: d.render_page(0, 0.25)),
    ("redact_rects", lambda d, tmp: d.redact_rects(str(tmp / "out.pdf"), 0, [(70, 60, 200, 100)])),
])
def test_doc_strings_name_every_key_the_member_returns(tmp_path, member, call):
    keys = keys_of(call(Document(PDF), tmp_path))
    assert keys
    text = "".join(doc_text(getattr(Document, name)) for name in member.split())
    assert not [k for k in keys if f'"{k}"' not in text]


def test_get_json_doc_names_the_keys_of_the_json_layout():
    import json
    keys = keys_of(json.loads(Document(PDF).get_json(0, include_chars=True)))
    text = doc_text(Document.get_json) + doc_text(Document.get_rawdict) + doc_text(Document.get_dict)
    assert not [k for k in keys if f'"{k}"' not in text]


def bad_calls(tmp):
    doc, editor = Document(PDF), Editor(PDF)
    locked = Document(build_pdf(simple_page_objects(), trailer_extra="/Encrypt << /Filter /Standard /V 1 >> "))
    rect_job = '{"9": [{"rect": [0, 0, 10, 10], "color": [0, 0, 0]}]}'
    return [
        ("Document.__init__", lambda: Document(b"not a pdf"), RuntimeError, "Cannot open PDF from bytes or xref not found"),
        # The system's own messages (test_document checks the path they name).
        ("Document.__init__", lambda: Document(str(tmp / "missing.pdf")), FileNotFoundError, ""),
        ("Document.__init__", lambda: Document(tmp), IsADirectoryError, ""),
        ("Document.__init__", lambda: Document(__file__), RuntimeError, "Cannot open PDF file or xref not found: "),
        ("Document.__init__", lambda: Document("a\0b"), ValueError, "path contains a NUL byte"),
        *[(f"Document.{m}", lambda m=m: getattr(doc, m)(2), PageIndexError, "page_index out of range")
          for m in ("page_rect", "get_text_plain", "get_dict", "get_rawdict", "get_blocks", "extract_text",
                    "get_images", "get_json", "get_images_json", "get_page_font_basenames", "get_drawings")],
        ("Document.render_page", lambda: doc.render_page(0, 0), RuntimeError, "scale must be > 0"),
        ("Document.render_page", lambda: doc.render_page(5), PageIndexError, "page_index out of range"),
        ("Document.redact_pages_bytes", lambda: doc.redact_pages_bytes({}), RuntimeError,
         "page_rects_map is empty: no page to redact"),
        ("Document.redact_pages_bytes", lambda: doc.redact_pages_bytes({7: [(0, 0, 1, 1)]}), PageIndexError,
         "page_index out of range: "),
        ("Document.redact_pages", lambda: doc.redact_pages(str(tmp / "no" / "x.pdf"), {0: [(0, 0, 1, 1)]}),
         RuntimeError, "the redacted document could not be written to "),
        ("Document.redact_rects", lambda: doc.redact_rects(str(tmp / "x.pdf"), 3, []), PageIndexError,
         "page_index out of range"),
        ("Document.insert_text_to_pages_json", lambda: doc.insert_text_to_pages_json("{"), RuntimeError,
         "JSON parse error: "),
        ("Document.insert_text_to_pages_fit_spacing_json",
         lambda: doc.insert_text_to_pages_fit_spacing_json('{"0": [{"text": "x"}]}'), RuntimeError,
         "JSON parse error: "),
        ("Document.insert_rects_to_pages_json", lambda: doc.insert_rects_to_pages_json(rect_job), PageIndexError,
         "page_index out of range"),
        ("Document.insert_rects_to_pages_json",
         lambda: locked.insert_rects_to_pages_json(rect_job.replace("9", "0")), RuntimeError, "cannot edit an encrypted document"),
        ("Document.redact_pages_bytes", lambda: locked.redact_pages_bytes({0: [(0, 0, 1, 1)]}), RuntimeError,
         "Cannot redact an encrypted document"),
        ("PdfiumEditorDoc.__init__", lambda: Editor(b"not a pdf"), RuntimeError, "FPDF_LoadMemDocument64 failed"),
        ("PdfiumEditorDoc.__init__", lambda: Editor(str(tmp / "missing.pdf")), RuntimeError, "FPDF_LoadDocument failed"),
        ("PdfiumEditorDoc.clean_contents", lambda: editor.clean_contents(2), PageIndexError, "page_index out of range"),
        ("PdfiumEditorDoc.import_pages", lambda: editor.import_pages(None, ""), RuntimeError,
         "source document is None, expected a PdfiumEditorDoc"),
        ("PdfiumEditorDoc.save_to_file", lambda: editor.save_to_file(str(tmp / "no" / "x.pdf")), RuntimeError,
         "Cannot open file for writing"),
        ("PdfiumEditorDoc.insert_image_rgba", lambda: editor.insert_image_rgba(0, 2, 2, b"\0" * 15, (0, 0, 9, 9)),
         RuntimeError, "RGBA buffer too small"),
        ("PdfiumEditorDoc.show_pdf_page", lambda: editor.show_pdf_page(0, Editor(PDF), 5, (0, 0, 9, 9), True),
         PageIndexError, "source page index out of range"),
        ("PdfiumEditorDoc.show_pdf_page", lambda: editor.show_pdf_page(0, Editor(PDF), 0, (0, 0, 0, 9), True),
         RuntimeError, "rect must have a positive width and height"),
    ]


def test_each_exception_a_doc_string_promises_is_raised(tmp_path):
    for member, call, exc, message in bad_calls(tmp_path):
        cls, _, name = member.rpartition(".")
        text = doc_text(getattr(getattr(corvane_core, cls), name) if cls else getattr(corvane_core, name))
        assert exc.__name__ in text and message.rstrip(": ") in text, member
        with pytest.raises(exc) as raised:
            call()
        assert str(raised.value).startswith(message), (member, str(raised.value))


def test_doc_claims_on_results_hold():
    doc = Document(PDF)
    image = doc.render_page(0, 0.5)
    # RGBA, top row first, stride = width * 4, white background of full alpha.
    assert (image["channels"], image["stride"]) == (4, image["width"] * 4)
    assert len(image["samples"]) == image["stride"] * image["height"]
    assert image["samples"][:4] == b"\xff\xff\xff\xff"
    assert doc.page_rect(0) == [0.0, 0.0, 612.0, 792.0]
    assert doc.get_all_text() == doc.get_text_plain(0) + "\f" + doc.get_text_plain(1)
    assert doc.insert_rects_to_pages_json("{}") == b""
    assert doc.insert_text_to_pages_json("{}") == PDF
    span = doc.get_dict(0)["blocks"][0]["lines"][0]["spans"][0]
    # Helvetica 24 pt at baseline y=720 from the bottom: origin 72 points from the top.
    assert span["origin"] == (72.0, 72.0) and span["size"] == 24.0
    measure = corvane_core.measure_text_width
    assert measure("Hello", "/nonexistent/font.ttf", 12) == 0.0 and measure("", "/nonexistent/font.ttf", 12) == 0.0
    font = os.path.join(DEJAVU_DIR, "DejaVuSans.ttf")
    if os.path.isfile(font):
        width = measure("Hello", font, 12)
        assert 25 < width < 35 and measure("Hello", font, 24) == pytest.approx(2 * width, rel=1e-3)
        assert measure("Hello", font, 12, is_bold=True, is_italic=True) == width


def page_with_text_path_and_image():
    from pdf_builder import Stream
    objs = simple_page_objects(content=b"BT /F1 24 Tf 72 720 Td (Secret) Tj ET q 0 0 1 RG 4 w 72 560 200 30 re S Q "
                                       b"q 100 0 0 50 72 600 cm /Im1 Do Q")
    objs[3] = objs[3].replace("/Resources << ", "/Resources << /XObject << /Im1 9 0 R >> ")
    objs[9] = Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                     bytes(4))
    return build_pdf(objs)


def test_edits_leave_the_document_and_what_redaction_does_not_touch():
    pdf = page_with_text_path_and_image()
    doc = Document(pdf)
    before = (doc.get_text_plain(0), doc.get_drawings(0), doc.render_page(0)["samples"])
    assert before[0].strip() == "Secret" and len(before[1]) == 1
    whole_page = {0: [(0, 0, 612, 792)]}
    red = Document(doc.redact_pages_bytes(whole_page))
    doc.insert_rects_to_pages_json('{"0": [{"rect": [0, 0, 50, 50], "color": [0, 0, 0]}]}')
    if os.path.isdir(DEJAVU_DIR):
        job = '{"0": [{"text": "Added", "rect": [72, 300, 300, 330], "color": [0, 0, 0]}]}'
        assert "Added" in Document(doc.insert_text_to_pages_json(job, DEJAVU_DIR)).get_text_plain(0)
    # The Document called on is unchanged.
    assert (doc.get_text_plain(0), doc.get_drawings(0), doc.render_page(0)["samples"]) == before
    # The redacted copy lost the text, not the stroked path nor the image, and nothing covers them.
    assert red.get_text_plain(0).strip() == ""
    assert [d["type"] for d in red.get_drawings(0)] == ["stroke"]
    image = red.render_page(0)
    pixel = lambda x, y: image["samples"][y * image["stride"] + x * 4:y * image["stride"] + x * 4 + 3]
    assert pixel(120, 167) == b"\x00\x00\x00"  # inside the black image (y 142..192 from the top)
    assert pixel(300, 600) == b"\xff\xff\xff"  # blank page stays white: no box painted


@pytest.mark.parametrize("extra, rect, origin, direction", [
    ("", [0.0, 0.0, 612.0, 792.0], (150.0, 142.0), (1.0, 0.0)),
    ("/CropBox [100 100 500 700] ", [0.0, 0.0, 400.0, 600.0], (50.0, 50.0), (1.0, 0.0)),
    ("/CropBox [100 100 500 700] /Rotate 90 ", [0.0, 0.0, 600.0, 400.0], (550.0, 50.0), (0.0, 1.0)),
], ids=["media", "crop", "crop-rotated"])
def test_coordinates_are_the_displayed_page_from_its_top_left_corner(extra, rect, origin, direction):
    doc = Document(build_pdf(simple_page_objects(content=b"BT /F1 12 Tf 150 650 Td (Hi) Tj ET", extra_page=extra)))
    line = doc.get_dict(0)["blocks"][0]["lines"][0]
    assert doc.page_rect(0) == pytest.approx(rect, abs=1e-3)
    assert line["spans"][0]["origin"] == pytest.approx(origin, abs=1e-3)
    assert line["dir"] == pytest.approx(direction, abs=1e-6)
