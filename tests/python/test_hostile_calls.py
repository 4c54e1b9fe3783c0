"""Single calls that used to kill the process (signal, stack overflow, all memory): each runs in
a child under a memory and time limit, so a regression fails here instead of taking the machine."""
import os
import subprocess
import sys
import textwrap

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
MEMORY_LIMIT = 3 << 30


def run_limited(body, timeout=120):
    """Runs body in a child with corvane_core imported; returns (returncode, stdout, stderr)."""
    code = textwrap.dedent(
        f"""
        import resource, sys
        resource.setrlimit(resource.RLIMIT_AS, ({MEMORY_LIMIT}, {MEMORY_LIMIT}))
        sys.path[:0] = {[p for p in sys.path if p]!r}
        import corvane_core
        from pdf_builder import build_pdf, simple_page_objects, Stream
        """
    ) + textwrap.dedent(body)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout, cwd=HERE)
    assert run.returncode == 0, f"exit {run.returncode}\n{run.stdout}\n{run.stderr[-3000:]}"
    return run.stdout


def test_file_rewritten_under_an_open_document_gives_exceptions_not_signals(tmp_path):
    out = run_limited(
        f"""
        path = {str(tmp_path / "moving.pdf")!r}
        # Pages of some weight, so their content lies in parts of the file not yet read.
        line = b"BT /F1 12 Tf 72 720 Td (Hello) Tj ET " * 3000
        open(path, "wb").write(build_pdf(simple_page_objects(pages=20, content=line)))
        doc = corvane_core.Document(path)
        assert doc.page_count() == 20
        open(path, "wb").close()  # truncated while open
        results = []
        for page in range(20):
            for call in (lambda: doc.get_text_plain(page), lambda: doc.get_dict(page),
                         lambda: doc.get_drawings(page), lambda: doc.render_page(page, 0.1)):
                try:
                    call()
                    results.append("ok")
                except (RuntimeError, ValueError) as e:
                    results.append("error")
        text = doc.get_text_plain(19)
        print(results.count("ok"), results.count("error"), text.strip()[:5])
        """
    )
    ok, errors, text = out.split()
    # Every call reads what the Document read when it opened, never the now empty file.
    assert text == "Hello" and (int(ok), int(errors)) == (80, 0)


def test_calls_never_read_the_path_again(tmp_path):
    # Rendering, drawings and an insertion with nothing to insert read the file once more; a
    # replaced file rendered the other document, a removed one gave [] or b"", a FIFO hung.
    out = run_limited(
        f"""
        import os
        path, other = {str(tmp_path / "doc.pdf")!r}, {str(tmp_path / "other.pdf")!r}
        red = build_pdf(simple_page_objects(pages=1, content=b"1 0 0 rg 10 10 200 200 re f"))
        blue = build_pdf(simple_page_objects(pages=1, content=b"0 0 1 rg 300 300 100 100 re f"))
        open(path, "wb").write(red)
        open(other, "wb").write(blue)
        doc = corvane_core.Document(path)
        def seen():
            return (doc.render_page(0, 0.25)["samples"], doc.get_drawings(0),
                    doc.insert_text_to_pages_json("{{}}"))
        before = seen()
        assert before[1] and before[2] == red
        os.replace(other, path)
        assert seen() == before, "replaced"
        os.remove(path)
        assert seen() == before, "removed"
        os.mkfifo(path)
        assert seen() == before, "fifo"
        try:
            corvane_core.PdfiumEditorDoc(path)
        except RuntimeError as e:
            print(e)
        """,
        timeout=60,
    )
    assert out.strip() == f"FPDF_LoadDocument failed: '{tmp_path / 'doc.pdf'}' is not a regular file"


def test_editor_imports_and_shows_pages_of_itself():
    out = run_limited(
        """
        pdf = build_pdf(simple_page_objects(pages=2))
        e = corvane_core.PdfiumEditorDoc(pdf)
        e.import_pages(e, "1")
        e.import_pages(e, "")
        e.show_pdf_page(0, e, 1, (0, 0, 100, 100), True)
        saved = e.save()
        print(corvane_core.Document(saved).page_count(), corvane_core.Document(saved).get_text_plain(0).count("Hello"))
        """
    )
    # 2 pages, one imported in front (3), then all three again in front (6); page 0 also shows
    # page 1 as a form.
    assert out.split() == ["6", "2"]


@pytest.mark.parametrize("member", ["insert_rects_to_pages_json", "insert_text_to_pages_json",
                                    "insert_text_to_pages_fit_spacing_json"])
def test_deeply_nested_job_json_is_refused_on_any_thread(member):
    out = run_limited(
        f"""
        import threading
        doc = corvane_core.Document(build_pdf(simple_page_objects()))
        deep = "[" * 200000 + "]" * 200000
        messages = []

        def call():
            try:
                getattr(doc, {member!r})(deep)
                messages.append("accepted")
            except RuntimeError as e:
                messages.append(str(e))

        call()
        threading.stack_size(512 * 1024)
        worker = threading.Thread(target=call)
        worker.start()
        worker.join()
        # A job of ordinary depth still goes through.
        getattr(doc, {member!r})("[[]]")
        print("MESSAGES:" + "|".join(messages))
        """
    )
    # The engines print their timing report on stdout too.
    messages = out.split("MESSAGES:")[1].strip().split("|")
    assert len(messages) == 2
    for message in messages:
        assert message.startswith("JSON parse error") and "nesting deeper than 64 levels" in message


FORM_PAGES = '''
def form_page(forms, page_paints="/X1 Do", annotated=False):
    """A page painting X1 (or showing it as an annotation's appearance); forms maps a form number
    (X<n> is object 10 + n) to its content, each form naming every other form in its resources."""
    names = " ".join(f"/X{n} {10 + n} 0 R" for n in forms)
    objs = simple_page_objects(content=page_paints.encode())
    objs[3] = objs[3].replace("/Resources << ", f"/Resources << /XObject << {names} >> ")
    if annotated:
        objs[3] = objs[3].replace("/Type /Page ", "/Type /Page /Annots [30 0 R] ")
        objs[30] = "<< /Type /Annot /Subtype /Square /Rect [0 0 100 100] /AP << /N 11 0 R >> >>"
    for n, content in forms.items():
        objs[10 + n] = Stream(f"/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                              f"/Resources << /XObject << {names} >> >>", content.encode())
    return build_pdf(objs)
'''


@pytest.mark.parametrize("forms,page_paints,annotated", [
    ({1: "0 0 1 rg 0 0 10 10 re f /X1 Do /X1 Do"}, "/X1 Do", False),  # paints itself twice
    ({n: f"0 0 1 rg 0 0 10 10 re f /X{n + 1} Do /X{n + 1} Do" for n in range(1, 40)}, "/X1 Do", False),
    ({1: "0 0 1 rg 0 0 10 10 re f /X1 Do /X1 Do"}, "", True),  # an annotation shows it
], ids=["self", "chain", "annotation"])
def test_pages_whose_forms_explode_are_refused_before_pdfium(forms, page_paints, annotated):
    out = run_limited(
        FORM_PAGES + textwrap.dedent(f"""
        doc = corvane_core.Document(form_page({forms!r}, {page_paints!r}, {annotated!r}))
        for call in (lambda: doc.render_page(0, 0.2), lambda: doc.get_drawings(0)):
            try:
                call()
                print("accepted")
            except RuntimeError as e:
                print("refused:", e)
        """),
        timeout=60,
    )
    lines = out.strip().split("\n")
    assert lines == ["refused: page 0 paints forms more than 1000000 times through nested forms; refused"] * 2


def test_pages_with_ordinary_forms_still_render_and_list_drawings():
    out = run_limited(
        FORM_PAGES + textwrap.dedent("""
        # Forms reused many times and nested a few levels: 1 + 3 + 3 * 50 paints.
        doc = corvane_core.Document(form_page({1: "/X2 Do /X2 Do /X2 Do", 2: "0 0 1 rg 0 0 10 10 re f " + "/X3 Do " * 50,
                                               3: "1 0 0 rg 20 20 5 5 re f"}))
        image = doc.render_page(0, 0.5)
        dark = sum(1 for v in image["samples"][0::4] if v < 128)
        print(len(doc.get_drawings(0)), image["width"], dark > 0)
        """)
    )
    # Paths inside forms are not page-level drawings; the render shows them.
    assert out.split() == ["0", "306", "True"]


def test_import_pages_reads_the_range_itself():
    # Each of these stopped the process (SIGILL), imported the wrong page or read past a NUL.
    out = run_limited(
        """
        src = corvane_core.PdfiumEditorDoc(build_pdf(simple_page_objects(pages=3)))
        bad = ["2147483648", "4294967295", "4294967297", "1-2147483648", "1" * 10000, "1\\0junk", "0", "4",
               "3-2", "1,,2", ",", "  ", "1-2-3", "-1", "1-", "a", "1;2", "99999999999999999999999"]
        for page_range in bad:
            dest = corvane_core.PdfiumEditorDoc()
            try:
                dest.import_pages(src, page_range)
            except RuntimeError as e:
                assert str(e).startswith("page_range '"), (page_range, str(e))
                print("refused", len(dest.save()) > 0)
            else:
                print("imported", repr(page_range))
        good = {"": 3, "1": 1, " 1 - 3 ": 3, "3,1": 2, "2-2,2": 2}
        for page_range, pages in good.items():
            dest = corvane_core.PdfiumEditorDoc()
            dest.import_pages(src, page_range)
            assert corvane_core.Document(dest.save()).page_count() == pages, page_range
        print("good")
        """
    )
    assert out.split() == ["refused", "True"] * 18 + ["good"]
