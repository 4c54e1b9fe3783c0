"""Object lifetime through the bindings: a method call, returning or raising, must not keep its
self (or any argument) alive, so documents are freed and their files closed."""
import os
import subprocess
import sys
import textwrap

import pytest

import corvane_core
from pdf_builder import build_pdf, simple_page_objects

HERE = os.path.dirname(os.path.abspath(__file__))


def document_calls(out_path):
    """(name, call) pairs: one call that succeeds and one that raises for every member."""
    rect_map = {0: [(0, 0, 10, 10)]}
    rects_job = '{"0": [{"rect": [0, 0, 10, 10], "color": [0, 0, 0]}]}'
    return [
        ("page_count", lambda d: d.page_count()),
        ("is_encrypted", lambda d: d.is_encrypted()),
        ("clear_page_cache", lambda d: d.clear_page_cache()),
        ("page_rect", lambda d: d.page_rect(0)),
        ("page_rect", lambda d: d.page_rect(99)),
        ("get_text_plain", lambda d: d.get_text_plain(0)),
        ("get_text_plain", lambda d: d.get_text_plain(99)),
        ("get_dict", lambda d: d.get_dict(0)),
        ("get_dict", lambda d: d.get_dict(99)),
        ("get_rawdict", lambda d: d.get_rawdict(0)),
        ("get_blocks", lambda d: d.get_blocks(0, True)),
        ("extract_text", lambda d: d.extract_text(0)),
        ("extract_text", lambda d: d.extract_text(-1)),
        ("get_images", lambda d: d.get_images(0)),
        ("get_all_text", lambda d: d.get_all_text()),
        ("get_json", lambda d: d.get_json(0)),
        ("get_json", lambda d: d.get_json(99)),
        ("get_images_json", lambda d: d.get_images_json(0)),
        ("get_all_dicts_json", lambda d: d.get_all_dicts_json()),
        ("get_drawings", lambda d: d.get_drawings(0)),
        ("redact_pages_bytes", lambda d: d.redact_pages_bytes(rect_map)),
        ("redact_pages", lambda d: d.redact_pages(out_path, rect_map)),
        ("redact_rects", lambda d: d.redact_rects(out_path, 0, [(0, 0, 10, 10)])),
        ("redact_rects", lambda d: d.redact_rects(out_path, 0, "no rects")),
        ("insert_text_to_pages_json", lambda d: d.insert_text_to_pages_json("{}")),
        ("insert_text_to_pages_json", lambda d: d.insert_text_to_pages_json("{not json")),
        ("insert_text_to_pages_fit_spacing_json", lambda d: d.insert_text_to_pages_fit_spacing_json("{}")),
        ("insert_rects_to_pages_json", lambda d: d.insert_rects_to_pages_json(rects_job)),
        ("insert_rects_to_pages_json", lambda d: d.insert_rects_to_pages_json("[")),
        ("get_page_font_basenames", lambda d: d.get_page_font_basenames(0)),
        ("render_page", lambda d: d.render_page(0, 0.1)),
        ("render_page", lambda d: d.render_page(0, -1.0)),
        ("close", lambda d: d.close()),
        ("get_all_text", lambda d: d.get_all_text()),  # refused now: closed
        ("close", lambda d: d.close()),
    ]


@pytest.mark.parametrize("opened_from", ["bytes", "path"])
def test_document_calls_leave_reference_counts_unchanged(tmp_path, opened_from):
    pdf = build_pdf(simple_page_objects())
    src = tmp_path / "in.pdf"
    src.write_bytes(pdf)
    doc = corvane_core.Document(pdf if opened_from == "bytes" else str(src))
    out_path = str(tmp_path / "out.pdf")
    calls = document_calls(out_path)
    # Every member of the class is exercised, so a member added later is not forgotten here.
    members = {n for n in vars(corvane_core.Document) if not n.startswith("_")}
    assert members == {name for name, _ in calls}
    for name, call in calls:
        before = sys.getrefcount(doc)
        try:
            call(doc)
        except Exception:
            pass
        assert sys.getrefcount(doc) == before, name


def test_editor_calls_leave_reference_counts_unchanged(tmp_path):
    pdf = build_pdf(simple_page_objects(pages=2))
    editor = corvane_core.PdfiumEditorDoc(pdf)
    source = corvane_core.PdfiumEditorDoc(pdf)
    out_path = str(tmp_path / "out.pdf")
    calls = [
        ("import_pages", lambda e: e.import_pages(source, "1")),
        ("import_pages", lambda e: e.import_pages(source, "not a range")),
        ("save", lambda e: e.save()),
        ("save_to_file", lambda e: e.save_to_file(out_path)),
        ("save_to_file", lambda e: e.save_to_file(str(tmp_path / "missing" / "x.pdf"))),
        ("clean_contents", lambda e: e.clean_contents(1)),
        ("insert_image_rgba", lambda e: e.insert_image_rgba(0, 1, 1, b"\xff" * 4, (0, 0, 10, 10))),
        ("insert_image_rgba", lambda e: e.insert_image_rgba(0, 2, 2, b"", (0, 0, 10, 10))),
        ("show_pdf_page", lambda e: e.show_pdf_page(0, source, 0, (0, 0, 100, 100), True)),
        ("show_pdf_page", lambda e: e.show_pdf_page(0, source, 9, (0, 0, 100, 100), True)),
        ("close", lambda e: e.close()),
        ("save", lambda e: e.save()),
    ]
    members = {n for n in vars(corvane_core.PdfiumEditorDoc) if not n.startswith("_")}
    assert members == {name for name, _ in calls}
    for name, call in calls:
        before = (sys.getrefcount(editor), sys.getrefcount(source))
        try:
            call(editor)
        except Exception:
            pass
        assert (sys.getrefcount(editor), sys.getrefcount(source)) == before, name


CYCLES = textwrap.dedent(
    """
    import gc, os, resource, sys
    sys.path[:0] = {path!r}
    import corvane_core
    from pdf_builder import build_pdf, simple_page_objects

    src = {src!r}
    # A page of some weight, so a leaked document shows in the resident size.
    data = build_pdf(simple_page_objects(content=b"BT /F1 12 Tf 72 720 Td (Hello) Tj ET " * 600))
    open(src, "wb").write(data)

    def fds():
        return len(os.listdir("/proc/self/fd"))

    def rss_kib():
        for line in open("/proc/self/status"):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])

    def cycle(arg):
        doc = corvane_core.Document(arg)
        doc.get_text_plain(0)
        doc.page_rect(0)
        try:
            doc.page_rect(5)
        except RuntimeError:
            pass
        del doc
        editor = corvane_core.PdfiumEditorDoc(arg)
        editor.clean_contents(0)
        editor.save()
        del editor

    for arg in (src, data):
        for _ in range(20):
            cycle(arg)
        gc.collect()
        fd0, rss0 = fds(), rss_kib()
        for _ in range(300):
            cycle(arg)
        gc.collect()
        print(type(arg).__name__, fds() - fd0, rss_kib() - rss0)
    """
)


def test_open_read_delete_cycles_free_files_and_memory(tmp_path):
    code = CYCLES.format(path=[p for p in sys.path if p], src=str(tmp_path / "weight.pdf"))
    # Under a 64-file limit a leak of one descriptor per document fails the run long before 300.
    run = subprocess.run(
        [sys.executable, "-c", "import resource; resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))\n" + code],
        capture_output=True, text=True, timeout=300, cwd=HERE,
    )
    assert run.returncode == 0, run.stdout + run.stderr
    for line in run.stdout.split("\n"):
        if not line:
            continue
        kind, fd_growth, rss_growth_kib = line.split()
        assert int(fd_growth) <= 0, line
        # 300 leaked documents of this weight would hold well over 30 MiB.
        assert int(rss_growth_kib) < 8 * 1024, line
