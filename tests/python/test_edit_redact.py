"""Redaction through Document: the saved files checked with poppler's pdftotext, qpdf and our own
reader, and the argument conversions and failures of the three redaction members."""
import math
import shutil
import subprocess

import pytest

import corvane_core
from pdf_builder import Stream, build_pdf, simple_page_objects

HAVE_TOOLS = shutil.which("pdftotext") and shutil.which("qpdf")
needs_tools = pytest.mark.skipif(not HAVE_TOOLS, reason="poppler-utils and qpdf are needed")

LINE = b"BT /F1 24 Tf 72 700 Td (Hello World Again) Tj ET"


def chars(doc, page=0):
    r = doc.get_rawdict(page)
    return [c for b in r["blocks"] for l in b["lines"] for s in l["spans"] for c in s["chars"]]


def word_zone(doc, word, page=0):
    """The top-down box of the first occurrence of word, pulled in a little at both ends."""
    cs = chars(doc, page)
    text = "".join(c["c"] for c in cs)
    i = text.index(word)
    sel = cs[i:i + len(word)]
    return (sel[0]["bbox"][0] + 0.5, min(c["bbox"][1] for c in sel), sel[-1]["bbox"][2] - 0.5,
            max(c["bbox"][3] for c in sel))


def pdftotext(path, page=None):
    args = ["pdftotext", "-layout"]
    if page is not None:
        args += ["-f", str(page + 1), "-l", str(page + 1)]
    return subprocess.run(args + [str(path), "-"], check=True, capture_output=True, text=True).stdout


def qpdf_check(path):
    r = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr


@needs_tools
def test_redacted_word_is_gone_and_the_rest_stays_in_place(tmp_path):
    objs = simple_page_objects(pages=2, content=LINE)
    objs[6] = Stream("", b"BT /F1 24 Tf 72 700 Td (Second page World) Tj ET")
    src = build_pdf(objs)
    doc = corvane_core.Document(src)
    before = chars(doc)
    out = tmp_path / "out.pdf"
    assert doc.redact_pages(str(out), {0: [word_zone(doc, "World")]}) == {}

    qpdf_check(out)
    text = pdftotext(out, 0)
    assert "World" not in text and "Hello" in text and "Again" in text
    assert "Second page World" in pdftotext(out, 1)

    red = corvane_core.Document(str(out))
    assert red.page_count() == 2
    after = chars(red)
    start = "".join(c["c"] for c in before).index("World")
    kept = [c for i, c in enumerate(before) if not start <= i < start + 5 and c["c"] != " "]
    after = [c for c in after if c["c"] != " "]
    assert "".join(c["c"] for c in after) == "HelloAgain"
    for a, b in zip(after, kept, strict=True):
        assert a["c"] == b["c"]
        assert a["origin"] == pytest.approx(b["origin"], abs=0.01)
    # The same update as bytes; the document itself is untouched, so a second call starts afresh.
    assert doc.redact_pages_bytes({0: [word_zone(doc, "World")]}) == out.read_bytes()
    assert "World" in doc.get_text_plain(0)


@needs_tools
@pytest.mark.parametrize("extra", ["/Rotate 90 ", "/Rotate 270 /CropBox [36 36 576 756] ", "/CropBox [50 100 562 742] ",
                                   "/Rotate -180 "])
def test_rotated_page_zones_follow_the_displayed_page(tmp_path, extra):
    objs = simple_page_objects(pages=1, content=LINE, extra_page=extra)
    doc = corvane_core.Document(build_pdf(objs))
    zone = word_zone(doc, "Again")
    out = tmp_path / "rot.pdf"
    out.write_bytes(doc.redact_pages_bytes({0: [zone]}))
    qpdf_check(out)
    text = pdftotext(out)
    assert "Again" not in text and "Hello World" in text


VERTICAL_FONT = {
    5: "<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
    6: ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /V /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
        "/Supplement 0 >> /DW 1000 >>"),
    7: Stream("", b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
                  b"endcodespacerange 3 beginbfchar <0001> <3042> <0002> <3044> <0003> <3046> endbfchar endcmap "
                  b"CMapName currentdict /CMap defineresource pop end end"),
}


@needs_tools
def test_vertical_glyph_under_the_zone_is_the_one_removed(tmp_path):
    # A 12 pt column from the pen at (100, 700): the second glyph is drawn 12 to 24 below the pen,
    # x 94 to 106; top-down y 104 to 116. The zone lies inside it and nowhere else.
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> >>"),
            4: Stream("", b"BT /F1 12 Tf 100 700 Td <000100020003> Tj ET"), **VERTICAL_FONT}
    doc = corvane_core.Document(build_pdf(objs))
    out = tmp_path / "v.pdf"
    out.write_bytes(doc.redact_pages_bytes({0: [(97, 107, 103, 113)]}))
    text = pdftotext(out)
    assert "\u3044" not in text
    assert "\u3042" in text and "\u3046" in text
    qpdf_check(out)


@needs_tools
def test_form_on_two_pages_loses_on_each_page_only_that_page_s_word(tmp_path):
    # Pages 3 and 5 both paint form 8; each page redacts another word of it, and each page paints
    # a copy of its own: the other page's word stays.
    objs = simple_page_objects(pages=2, content=b"q 1 0 0 1 0 0 cm /Fm0 Do Q")
    for page in (3, 5):
        objs[page] = objs[page].replace("/Resources << /Font << /F1 7 0 R >> >>",
                                        "/Resources << /Font << /F1 7 0 R >> /XObject << /Fm0 8 0 R >> >>")
    objs[8] = Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >>",
                     LINE, flate=True)
    doc = corvane_core.Document(build_pdf(objs))
    zones = {0: [word_zone(doc, "Hello", 0)], 1: [word_zone(doc, "Again", 1)]}
    out = tmp_path / "forms.pdf"
    for _ in range(3):  # the outcome must not depend on which page job finishes last
        out.write_bytes(doc.redact_pages_bytes(zones))
        qpdf_check(out)
        for page, gone, kept in ((0, "Hello", "Again"), (1, "Again", "Hello")):
            text = pdftotext(out, page)
            assert gone not in text and kept in text and "World" in text


def test_many_pages_on_the_pool_match_one_page_calls():
    objs = simple_page_objects(pages=24, content=LINE)
    doc = corvane_core.Document(build_pdf(objs))
    zone = word_zone(doc, "World")
    all_pages = corvane_core.Document(doc.redact_pages_bytes({p: [zone] for p in range(24)}))
    assert all_pages.page_count() == 24
    for p in range(24):
        assert all_pages.get_text_plain(p).split() == ["Hello", "Again"]
    # A page outside the document next to valid pages is ignored.
    mixed = corvane_core.Document(doc.redact_pages_bytes({0: [zone], 500: [zone]}))
    assert mixed.get_text_plain(0).split() == ["Hello", "Again"]
    assert mixed.get_text_plain(1).split() == ["Hello", "World", "Again"]


@pytest.mark.parametrize("zone", [(72, 57, 274, float("nan")), (-math.inf, -math.inf, math.inf, math.inf),
                                  (0, 0, 612, math.inf), (float("nan"),) * 4])
def test_zones_that_are_not_finite_are_refused(tmp_path, zone):
    # Such a zone would leave the page as it was while the call reported a redaction.
    src = build_pdf(simple_page_objects(content=LINE))
    doc = corvane_core.Document(src)
    out = tmp_path / "out.pdf"
    calls = [lambda: doc.redact_pages_bytes({0: [(0, 0, 1, 1), zone]}),
             lambda: doc.redact_pages(str(out), {0: [zone]}),
             lambda: doc.redact_rects(str(out), 0, [zone])]
    for call in calls:
        with pytest.raises(ValueError, match="page 0 is not finite"):
            call()
    assert not out.exists()


def test_a_ratio_of_one_takes_the_glyphs_wholly_inside(tmp_path):
    doc = corvane_core.Document(build_pdf(simple_page_objects(content=LINE)))
    out = corvane_core.Document(doc.redact_pages_bytes({0: [(0, 0, 612, 792)]}, 1.0))
    assert out.get_text_plain(0).split() == []
    x0, y0, x1, y1 = word_zone(doc, "World")
    # The zone cuts the word's glyphs in half: none lies wholly inside.
    half = corvane_core.Document(doc.redact_pages_bytes({0: [(x0 - 5, y0 - 5, x1 + 5, (y0 + y1) / 2)]}, 1.0))
    assert half.get_text_plain(0).split() == ["Hello", "World", "Again"]


def test_zones_that_are_reversed():
    doc = corvane_core.Document(build_pdf(simple_page_objects(content=LINE)))
    x0, y0, x1, y1 = word_zone(doc, "World")
    flipped = corvane_core.Document(doc.redact_pages_bytes({0: [(x1, y1, x0, y0)]}))
    assert flipped.get_text_plain(0).split() == ["Hello", "Again"]


def test_page_without_content_and_inline_image(tmp_path):
    objs = simple_page_objects(pages=1, content=b"q BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q " + LINE)
    doc = corvane_core.Document(build_pdf(objs))
    red = corvane_core.Document(doc.redact_pages_bytes({0: [word_zone(doc, "Hello")]}))
    assert red.get_text_plain(0).split() == ["World", "Again"]
    empty = simple_page_objects(pages=1)
    empty[4] = Stream("", b"")
    doc = corvane_core.Document(build_pdf(empty))
    assert corvane_core.Document(doc.redact_pages_bytes({0: [(0, 0, 10, 10)]})).page_count() == 1


def test_redact_rects_result_and_errors(tmp_path):
    doc = corvane_core.Document(build_pdf(simple_page_objects(pages=2, content=LINE)))
    out = tmp_path / "r.pdf"
    got = doc.redact_rects(str(out), 0, [(0, 0, 1, 1), [2, 2, 3, 3], (4.5, 4.5, 5, 5)])
    assert got == {"scanned_objects": 1, "removed_text_objects": 0, "removed_annotations": 0}
    assert list(got) == ["scanned_objects", "removed_text_objects", "removed_annotations"]
    assert corvane_core.Document(str(out)).page_count() == 2
    for bad in (-1, 2):
        missing = tmp_path / f"none{bad}.pdf"
        with pytest.raises(RuntimeError, match="^page_index out of range$"):
            doc.redact_rects(str(missing), bad, [(0, 0, 1, 1)])
        assert not missing.exists()
    x0, y0, x1, y1 = word_zone(doc, "Again")
    doc.redact_rects(output_pdf=str(out), page_index=0, rects=[(int(x0), y0, int(x1) + 1, y1)], min_overlap_ratio=0.9)
    assert corvane_core.Document(str(out)).get_text_plain(0).split() == ["Hello", "World"]


def test_failures_of_the_pool_members(tmp_path):
    doc = corvane_core.Document(build_pdf(simple_page_objects(content=LINE)))
    for page_map, message in [({}, "^page_rects_map is empty: no page to redact$"),
                              ({7: [(0, 0, 1, 1)]}, "^page_index out of range: page 7 of a document of 1 pages$"),
                              ({-1: [(0, 0, 1, 1)], 3: []}, "^page_index out of range: page -1 of a document of 1 pages$")]:
        with pytest.raises(RuntimeError, match=message):
            doc.redact_pages_bytes(page_map)
        with pytest.raises(RuntimeError, match=message):
            doc.redact_pages(str(tmp_path / "x.pdf"), page_map)
    assert not (tmp_path / "x.pdf").exists()
    with pytest.raises(RuntimeError,
                       match="^the redacted document could not be written to .*dir.pdf: no file can be made beside it "):
        doc.redact_pages(str(tmp_path / "no" / "such" / "dir.pdf"), {0: [(0, 0, 1, 1)]})
    assert "World" in doc.get_text_plain(0)  # still usable


def run_as_nobody(body):
    """body() in a forked child that has given up root (as the user nobody); the child's exit
    status 0 means body returned. Skips when the process is not root and cannot change user."""
    import os
    if os.getuid() != 0:
        pytest.skip("needs root to become another user")
    import warnings
    with warnings.catch_warnings():
        # The module's kept threads may be alive; a fork waits until none is inside a call.
        warnings.simplefilter("ignore", DeprecationWarning)
        pid = os.fork()
    if pid == 0:
        code = 1
        try:
            os.setgid(65534)
            os.setuid(65534)
            body()
            code = 0
        except BaseException:
            import traceback
            traceback.print_exc()
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0


def test_outputs_the_user_protected_are_refused_like_save_to_file():
    # A read-only file in a folder the user may write, a dangling link and a loop of links: the
    # redaction members replaced each with a plain file where save_to_file refused.
    import os
    pdf = build_pdf(simple_page_objects(content=LINE))
    doc = corvane_core.Document(pdf)
    editor = corvane_core.PdfiumEditorDoc(pdf)
    # pytest's own folder is root's alone; the user needs one it can reach.
    import pathlib, shutil, tempfile
    folder = pathlib.Path(tempfile.mkdtemp(prefix="corvane-shared-"))
    os.chmod(folder, 0o777)
    (folder / "read_only.pdf").write_bytes(b"keep me")
    os.chmod(folder / "read_only.pdf", 0o444)
    os.symlink(folder / "nowhere" / "x.pdf", folder / "dangling.pdf")
    os.symlink(folder / "loop_b.pdf", folder / "loop_a.pdf")
    os.symlink(folder / "loop_a.pdf", folder / "loop_b.pdf")
    writers = {
        "redact_pages": lambda out: doc.redact_pages(out, {0: [(0, 0, 10, 10)]}),
        "redact_rects": lambda out: doc.redact_rects(out, 0, [(0, 0, 10, 10)]),
        "save_to_file": lambda out: editor.save_to_file(out),
    }
    reasons = {"read_only.pdf": "it is not writable", "dangling.pdf": "it is a symbolic link to nothing",
               "loop_a.pdf": "it is a loop of symbolic links"}

    def body():
        for name, reason in reasons.items():
            out = str(folder / name)
            for member, write in writers.items():
                with pytest.raises(RuntimeError) as raised:
                    write(out)
                message = str(raised.value)
                if member == "save_to_file":
                    assert message == "Cannot open file for writing", (name, message)
                else:
                    assert message.startswith(f"the redacted document could not be written to {out}: {reason}"), \
                        (member, name, message)
        assert (folder / "read_only.pdf").read_bytes() == b"keep me"
        assert all(os.path.islink(folder / n) for n in ("dangling.pdf", "loop_a.pdf", "loop_b.pdf"))
        assert sorted(os.listdir(folder)) == ["dangling.pdf", "loop_a.pdf", "loop_b.pdf", "read_only.pdf"]
        # The same user may still write a new file there, and through a link to a writable one.
        doc.redact_pages(str(folder / "new.pdf"), {0: [(0, 0, 10, 10)]})
        os.symlink(folder / "new.pdf", folder / "link.pdf")
        doc.redact_rects(str(folder / "link.pdf"), 0, [(0, 0, 10, 10)])
        assert os.path.islink(folder / "link.pdf")
        assert "Hello" in corvane_core.Document(str(folder / "new.pdf")).get_text_plain(0)

    try:
        run_as_nobody(body)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@pytest.mark.parametrize("call", [
    lambda d: d.redact_rects("x.pdf", 0, [(0, 0, 1)]),
    lambda d: d.redact_rects("x.pdf", [(0, 0, 1, 1)]),
    lambda d: d.redact_rects("x.pdf", 0.0, [(0, 0, 1, 1)]),
    lambda d: d.redact_pages_bytes({"0": [(0, 0, 1, 1)]}),
    lambda d: d.redact_pages_bytes({0: "abcd"}),
    lambda d: d.redact_pages_bytes([(0, [(0, 0, 1, 1)])]),
    lambda d: d.redact_pages_bytes({0: [(0, 0, 1, 1)]}, bad=1),
])
def test_refused_arguments(call):
    doc = corvane_core.Document(build_pdf(simple_page_objects(content=LINE)))
    with pytest.raises(TypeError):
        call(doc)


def test_accepted_argument_forms():
    import types
    doc = corvane_core.Document(build_pdf(simple_page_objects(content=LINE)))
    zone = word_zone(doc, "World")
    for page_map in ({0: [zone]}, types.MappingProxyType({0: (list(zone),)}), {0: (z for z in [zone])}):
        out = corvane_core.Document(doc.redact_pages_bytes(page_map))
        assert out.get_text_plain(0).split() == ["Hello", "Again"]
    assert doc.redact_pages_bytes({0: []}, 0.5)


def test_unconstructed_document_is_refused(tmp_path):
    d = corvane_core.Document.__new__(corvane_core.Document)
    with pytest.raises(RuntimeError, match="^Invalid document$"):
        d.redact_pages_bytes({0: [(0, 0, 1, 1)]})
    with pytest.raises(RuntimeError, match="^Invalid document$"):
        d.redact_pages(str(tmp_path / "a.pdf"), {0: [(0, 0, 1, 1)]})
    with pytest.raises(RuntimeError, match="^Invalid document$"):
        d.redact_rects(str(tmp_path / "a.pdf"), 0, [(0, 0, 1, 1)])


def test_encrypted_document_is_not_rewritten(tmp_path):
    # Its streams would be read undecrypted and written back as plain text into an encrypted file.
    pdf = build_pdf(simple_page_objects(content=LINE), trailer_extra="/Encrypt << /Filter /Standard >> ")
    doc = corvane_core.Document(pdf)
    assert doc.is_encrypted()
    out = tmp_path / "e.pdf"
    for call in (lambda: doc.redact_pages_bytes({0: [(0, 0, 612, 792)]}),
                 lambda: doc.redact_pages(str(out), {0: [(0, 0, 612, 792)]}),
                 lambda: doc.redact_rects(str(out), 0, [(0, 0, 612, 792)]),
                 lambda: doc.redact_rects(str(out), 7, [(0, 0, 612, 792)])):
        with pytest.raises(RuntimeError, match="^Cannot redact an encrypted document$"):
            call()
    assert not out.exists()


def test_document_whose_pages_are_only_guessed_is_refused(tmp_path):
    # A catalog without pages and a loose text stream: the reader guesses a page from the stream,
    # but no redacted page can be put back into a page tree. Before, the refusal said "nothing
    # was changed", which is not why.
    pdf = build_pdf({1: "<< /Type /Catalog >>", 2: Stream("", b"BT /F1 12 Tf 72 700 Td (Hi) Tj ET")})
    doc = corvane_core.Document(pdf)
    assert doc.page_count() == 1
    out = tmp_path / "g.pdf"
    for call in (lambda: doc.redact_pages_bytes({0: [(0, 0, 612, 792)]}),
                 lambda: doc.redact_pages(str(out), {0: [(0, 0, 612, 792)]}),
                 lambda: doc.redact_rects(str(out), 0, [(0, 0, 612, 792)])):
        with pytest.raises(RuntimeError, match="^cannot redact this document: it has no usable page tree"):
            call()
    assert not out.exists()


FORM_PAGE = b"BT /F1 24 Tf 72 700 Td (Hello World) Tj ET q 1 0 0 1 0 -100 cm /Fm0 Do Q BT /F1 24 Tf 72 500 Td [(Odd)] TJ ET"


def form_page_doc():
    objs = simple_page_objects(content=FORM_PAGE)
    objs[3] = objs[3].replace("/Resources << /Font << /F1 5 0 R >> >>",
                              "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm0 8 0 R >> >>")
    objs[8] = Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>",
                     b"BT /F1 24 Tf 72 700 Td (Form One) Tj 0 -30 Td (Form Two) ' ET", flate=True)
    return corvane_core.Document(build_pdf(objs))


@pytest.mark.parametrize("words, removed", [
    ([], 0),
    (["World"], 1),
    (["World", "Hello"], 1),    # one operation, two words
    (["One", "Odd"], 2),        # in the form and in a TJ array on the page
    (["Hello", "One", "Two", "Odd"], 4),
])
def test_redact_rects_counts_what_happened(tmp_path, words, removed):
    doc = form_page_doc()
    out = tmp_path / "c.pdf"
    got = doc.redact_rects(str(out), 0, [word_zone(doc, w) for w in words])
    # Two shows on the page (Tj, TJ) and two in the form (Tj, ').
    assert got == {"scanned_objects": 4, "removed_text_objects": removed, "removed_annotations": 0}
    left = corvane_core.Document(str(out)).get_text_plain(0).split()
    assert not set(words) & set(left)


def test_min_overlap_ratio_asks_for_that_share_of_the_glyph(tmp_path):
    doc = corvane_core.Document(build_pdf(simple_page_objects(content=LINE)))
    w = next(c for c in chars(doc) if c["c"] == "W")
    x0, y0, x1, y1 = w["bbox"]
    # The left 40 % of the glyph box, all its height: taken at 0 and 0.3, kept at 0.5.
    zone = (x0 - 5, y0 - 5, x0 + 0.4 * (x1 - x0), y1 + 5)
    for ratio, gone in ((0.0, True), (0.3, True), (0.5, False), (1.0, False)):
        left = corvane_core.Document(doc.redact_pages_bytes({0: [zone]}, min_overlap_ratio=ratio)).get_text_plain(0)
        assert ("World" not in left) == gone, ratio
        assert "Hello" in left and "orld" in left
    for bad in (-0.1, 1.5, float("nan")):
        with pytest.raises(ValueError, match="^min_overlap_ratio must be between 0 and 1$"):
            doc.redact_pages_bytes({0: [zone]}, min_overlap_ratio=bad)
    assert "min_overlap_ratio" in corvane_core.Document.redact_rects.__doc__
