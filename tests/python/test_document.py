import array
import errno
import mmap
import os
import stat
import subprocess
import sys
import tempfile
import threading

import pytest

import corvane_core
from pdf_builder import Stream, append_update, build_pdf, simple_page_objects, startxref_of


def open_both(pdf: bytes, tmp_path):
    p = tmp_path / "f.pdf"
    p.write_bytes(pdf)
    return corvane_core.Document(str(p)), corvane_core.Document(pdf)


def assert_same(a, b):
    assert a.page_count() == b.page_count()
    assert a.is_encrypted() == b.is_encrypted()
    for i in range(a.page_count()):
        assert a.page_rect(i) == b.page_rect(i)


def test_module_doc():
    assert corvane_core.__doc__ == "CorvanE Python bridge (Pybind11)"
    assert "Clear document cache to release memory after processing a page." in corvane_core.Document.clear_page_cache.__doc__


@pytest.mark.parametrize("xref,objstm", [
    ("table", ()),
    ("stream", ()),
    ("stream", (1, 2, 7)),
    ("hybrid", (1, 2, 7)),
    ("none", ()),
])
def test_cross_reference_kinds(tmp_path, xref, objstm):
    objs = simple_page_objects(pages=2)
    pdf = build_pdf(objs, xref=xref, objstm=objstm)
    by_path, by_bytes = open_both(pdf, tmp_path)
    assert by_path.page_count() == 2
    assert by_path.page_rect(1) == [0.0, 0.0, 612.0, 792.0]
    assert_same(by_path, by_bytes)


def test_incremental_update_newer_section_wins(tmp_path):
    objs = simple_page_objects(pages=1)
    pdf = build_pdf(objs, xref="table")
    # The update replaces page 3 with a different media box and adds a second page.
    upd = append_update(pdf, {
        2: "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 2 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R >>",
        10: "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
    })
    d = corvane_core.Document(upd)
    assert d.page_count() == 2
    assert d.page_rect(0) == [0.0, 0.0, 300.0, 400.0]
    assert d.page_rect(1) == [0.0, 0.0, 595.0, 842.0]  # default box


def test_update_moving_objects_into_object_stream():
    # The update gives the catalog and a new page tree places inside an object stream; the older
    # offsets of the same numbers must not be read any more.
    base = build_pdf(simple_page_objects(pages=1), xref="table")
    upd = append_update(base, {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R 21 0 R] /Count 2 >>",
        21: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] >>",
    }, xref="stream", objstm=(1, 2, 21))
    d = corvane_core.Document(upd)
    assert d.page_count() == 2
    assert d.page_rect(1) == [0.0, 0.0, 100.0, 200.0]


def test_free_entry_in_newer_section_hides_nothing():
    base = build_pdf(simple_page_objects(pages=1), xref="table")
    # An update whose table marks object 3 free must not lose the page.
    upd = bytearray(base)
    start = len(upd)
    upd += (f"xref\n3 1\n0000000000 00001 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev {startxref_of(base)} >>\n"
            f"startxref\n{start}\n%%EOF\n").encode()
    assert corvane_core.Document(bytes(upd)).page_count() == 1


def test_no_cross_reference_rebuilt_by_scan(tmp_path):
    objs = simple_page_objects(pages=3)
    pdf = build_pdf(objs, xref="table")
    broken = pdf.replace(b"startxref", b"startxrex")
    d = corvane_core.Document(broken)
    assert d.page_count() == 3


def test_length_by_reference(tmp_path):
    content = b"BT /F1 12 Tf 72 720 Td (Hi) Tj ET"
    objs = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
        4: b"<< /Length 5 0 R >>\nstream\n" + content + b"\nendstream",
        5: str(len(content)),
    }
    d = corvane_core.Document(build_pdf(objs))
    assert d.page_count() == 1


def test_inherited_boxes_and_rotation(tmp_path):
    objs = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] /Rotate 90 >>",
        3: "<< /Type /Page /Parent 2 0 R >>",
        4: "<< /Type /Page /Parent 2 0 R /Rotate 0 /CropBox [20 30 600 780] >>",
        5: "<< /Type /Page /Parent 2 0 R /Rotate -90 /MediaBox [0 0 100 50] >>",
    }
    d = corvane_core.Document(build_pdf(objs))
    w, h = d.page_rect(0)[2:]
    assert abs(w - 792) < 1e-3 and abs(h - 612) < 1e-3
    assert d.page_rect(1) == [0.0, 0.0, 580.0, 750.0]
    w, h = d.page_rect(2)[2:]
    assert abs(w - 50) < 1e-3 and abs(h - 100) < 1e-3


def test_page_rect_errors_and_defaults():
    d = corvane_core.Document(build_pdf(simple_page_objects(pages=1, media="0 0 595 842")))
    assert d.page_rect() == [0.0, 0.0, 595.0, 842.0]
    assert d.page_rect(page_index=0) == [0.0, 0.0, 595.0, 842.0]
    for bad in (-1, 1):
        with pytest.raises(RuntimeError, match="page_index out of range"):
            d.page_rect(bad)
    with pytest.raises(TypeError):
        d.page_rect(0.0)
    with pytest.raises(TypeError):
        d.page_rect(2**31)


def test_encrypted_flag():
    plain = build_pdf(simple_page_objects())
    enc = build_pdf(simple_page_objects(), trailer_extra="/Encrypt 99 0 R ")
    assert corvane_core.Document(plain).is_encrypted() is False
    assert corvane_core.Document(enc).is_encrypted() is True


def test_open_errors(tmp_path):
    # What the system refuses is the OSError it names, with the path; what opens but is no PDF,
    # or is no regular file, stays the RuntimeError it always was.
    missing = tmp_path / "missing.pdf"
    for arg in (str(missing), missing):
        with pytest.raises(FileNotFoundError) as e:
            corvane_core.Document(arg)
        assert e.value.filename == str(missing) and e.value.errno == errno.ENOENT
    with pytest.raises(IsADirectoryError) as e:
        corvane_core.Document(tmp_path)
    assert e.value.filename == str(tmp_path)
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    with pytest.raises(RuntimeError, match="Cannot open PDF file or xref not found: .*fifo' is not a regular file"):
        corvane_core.Document(str(fifo))  # must not block either
    real = tmp_path / "a.pdf"
    real.write_bytes(build_pdf(simple_page_objects()))
    with pytest.raises(ValueError, match="NUL byte"):
        corvane_core.Document(str(real) + "\0ignored")
    for wrong in (5, None, 1.5, [b"%PDF"]):
        with pytest.raises(TypeError):
            corvane_core.Document(wrong)


def test_constructor_overloads(tmp_path):
    # Any path-like names the file; any object with the buffer protocol is the file itself.
    pdf = build_pdf(simple_page_objects(pages=2))
    p = tmp_path / "b.pdf"
    p.write_bytes(pdf)

    class BytesPath:
        def __fspath__(self):
            return os.fsencode(p)

    with open(p, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        for arg in (str(p), p, BytesPath(), pdf, bytearray(pdf), memoryview(pdf), array.array("B", pdf), mapped):
            assert corvane_core.Document(arg).page_count() == 2, type(arg)
    # Copied once: the caller's buffer may change at once without touching the document.
    data = bytearray(pdf)
    doc = corvane_core.Document(data)
    data[:] = b"\0" * len(data)
    assert doc.page_count() == 2 and doc.page_rect(1) == [0.0, 0.0, 612.0, 792.0]
    # Plain bytes are the file, never a path, even when they spell one.
    with pytest.raises(RuntimeError, match="Cannot open PDF from bytes"):
        corvane_core.Document(str(p).encode())
    with pytest.raises(BufferError):
        corvane_core.Document(memoryview(pdf)[::2])


def test_a_bad_page_index_is_one_exception_everywhere(tmp_path):
    doc = corvane_core.Document(build_pdf(simple_page_objects()))
    editor = corvane_core.PdfiumEditorDoc(build_pdf(simple_page_objects()))
    job = '{"3": [{"rect": [0, 0, 10, 10], "color": [0, 0, 0]}]}'
    calls = {
        "get_text_plain": lambda: doc.get_text_plain(1),
        "get_dict": lambda: doc.get_dict(-1),
        "page_rect": lambda: doc.page_rect(7),
        "render_page": lambda: doc.render_page(1),
        "get_drawings": lambda: doc.get_drawings(1),
        "redact_rects": lambda: doc.redact_rects(str(tmp_path / "o.pdf"), 1, [(0, 0, 1, 1)]),
        "redact_pages_bytes": lambda: doc.redact_pages_bytes({1: [(0, 0, 1, 1)]}),
        "insert_rects_to_pages_json": lambda: doc.insert_rects_to_pages_json(job),
        "insert_text_to_pages_json": lambda: doc.insert_text_to_pages_json(job.replace('"color"', '"text": "x", "color"')),
        "clean_contents": lambda: editor.clean_contents(1),
        "insert_image_rgba": lambda: editor.insert_image_rgba(1, 1, 1, b"\0" * 4, (0, 0, 1, 1)),
    }
    for name, call in calls.items():
        for caught in (IndexError, RuntimeError, corvane_core.PageIndexError):
            with pytest.raises(caught, match="page_index out of range"):
                call()
    assert issubclass(corvane_core.PageIndexError, IndexError) and issubclass(corvane_core.PageIndexError, RuntimeError)


def test_fallback_pages_from_text_streams():
    # No catalog: streams that look like text content stand in for pages.
    objs = {
        4: Stream("", b"BT /F1 12 Tf (a) Tj ET"),
        5: Stream("", b"BT ET"),
        6: Stream("", b"BT /F1 9 Tf (b) Tj ET", flate=True),
    }
    d = corvane_core.Document(build_pdf(objs, root=99))
    assert d.page_count() == 2
    assert d.page_rect(0) == [0.0, 0.0, 595.0, 842.0]


def test_bytes_document_outlives_caller_buffer():
    pdf = bytes(build_pdf(simple_page_objects(pages=2)))
    d = corvane_core.Document(pdf)
    del pdf
    assert d.page_count() == 2
    d.clear_page_cache()
    assert d.page_rect(1) == [0.0, 0.0, 612.0, 792.0]


def test_page_tree_cycles_and_duplicates():
    objs = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R 2 0 R 3 0 R 4 0 R] /Count 9 >>",
        3: "<< /Type /Page /Parent 2 0 R >>",
        4: "<< /Type /Pages /Kids [2 0 R 5 0 R] >>",
        5: "<< /Type /Page /Kids [3 0 R] >>",
    }
    assert corvane_core.Document(build_pdf(objs)).page_count() == 2


def test_threads_share_document():
    d = corvane_core.Document(build_pdf(simple_page_objects(pages=20), xref="stream", objstm=(1, 2)))
    results = []

    def work():
        results.append([d.page_rect(i) for i in range(d.page_count())])

    ts = [threading.Thread(target=work) for _ in range(8)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    assert all(r == results[0] for r in results)


def test_a_file_the_user_may_not_read_is_a_permission_error(tmp_path):
    # Root reads every file, so the check runs as "nobody" in a child when the tests run as root.
    secret = tmp_path / "secret.pdf"
    secret.write_bytes(build_pdf(simple_page_objects()))
    os.chmod(secret, 0o200)
    os.chmod(tmp_path, 0o755)
    code = (
        "import os, sys, corvane_core\n"
        "if os.geteuid() == 0: os.setgid(65534); os.setuid(65534)\n"
        "try:\n"
        "    corvane_core.Document(sys.argv[1])\n"
        "except PermissionError as e:\n"
        "    print('PermissionError', e.filename)\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", code, str(secret)], capture_output=True, text=True, timeout=60, env=env)
    assert out.stdout.strip() == f"PermissionError {secret}", out.stdout + out.stderr
