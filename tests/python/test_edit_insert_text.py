"""Document.insert_text_to_pages_json and its fit-spacing twin: inserted words are found by our
reader and by poppler, fonts are embedded as Type0 with ToUnicode, job errors are RuntimeError."""
import json
import os
import re
import shutil
import subprocess
import warnings

import pytest

import corvane_core
from pdf_builder import Stream, build_pdf, simple_page_objects

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"

pytestmark = [
    pytest.mark.skipif(not hasattr(corvane_core.Document, "insert_text_to_pages_json"),
                       reason="text insertion is not registered in this build"),
    pytest.mark.skipif(not (os.path.exists(DEJAVU) and os.path.exists(NIMBUS)), reason="test fonts missing"),
]


@pytest.fixture
def fonts(tmp_path):
    d = tmp_path / "fonts"
    d.mkdir()
    for f in (DEJAVU, DEJAVU_BOLD, NIMBUS):
        if os.path.exists(f):
            os.symlink(f, d / os.path.basename(f))
    return str(d)


def job(text, rect=(72, 100, 500, 130), **extra):
    return {"text": text, "rect": list(rect), "color": [0, 0, 0], **extra}


def tool(args):
    return subprocess.run(args, capture_output=True, text=True)


def test_inserted_words_are_read_back_everywhere(tmp_path, fonts):
    src = build_pdf(simple_page_objects(pages=2))
    doc = corvane_core.Document(src)
    job_json = {"1": [job("Inserted Words", font_family="DejaVu Sans"),
                  job("Second line bold", rect=(72, 200, 500, 230), font_family="Nimbus Sans", bold=True)]}
    out = doc.insert_text_to_pages_json(json.dumps(job_json), fonts)
    assert out.startswith(b"%PDF")
    edited = corvane_core.Document(out)
    assert edited.page_count() == 2
    page1 = edited.get_text_plain(1)
    assert "Inserted Words" in page1 and "Second line bold" in page1 and "Hello" in page1
    assert "Inserted" not in edited.get_text_plain(0)
    # The words sit where the task put them (top-down page space).
    spans = [s for b in edited.get_dict(1)["blocks"] for l in b.get("lines", []) for s in l["spans"]]
    first = next(s for s in spans if "Inserted" in s["text"])
    assert 72 <= first["bbox"][0] < 80 and 95 <= first["bbox"][1] and first["bbox"][3] <= 135
    path = tmp_path / "out.pdf"
    path.write_bytes(out)
    if shutil.which("qpdf"):
        check = tool(["qpdf", "--check", str(path)])
        assert check.returncode == 0, check.stdout + check.stderr
    if shutil.which("pdftotext"):
        assert "Inserted Words" in tool(["pdftotext", str(path), "-"]).stdout
    if shutil.which("pdffonts"):
        listing = [l for l in tool(["pdffonts", str(path)]).stdout.splitlines() if "Identity-H" in l]
        assert len(listing) == 2
        assert all("yes yes yes" in l for l in listing), listing


def test_fit_spacing_keeps_size_and_scales(fonts):
    src = build_pdf(simple_page_objects())
    text = "A rather long line that cannot fit into the narrow box"
    job_json = json.dumps([[job(text, rect=(72, 100, 172, 130), font_family="DejaVu Sans")]])
    shrunk = corvane_core.Document(corvane_core.Document(src).insert_text_to_pages_json(job_json, fonts))
    scaled = corvane_core.Document(corvane_core.Document(src).insert_text_to_pages_fit_spacing_json(job_json, fonts))
    for edited in (shrunk, scaled):
        assert text in edited.get_text_plain(0)
    # Both stay inside the box: the last character ends before its right edge.
    for edited in (shrunk, scaled):
        chars = [c for b in edited.get_rawdict(0)["blocks"] for l in b.get("lines", [])
                 for s in l["spans"] for c in s["chars"] if c["origin"][1] > 90]
        assert chars and chars[-1]["bbox"][2] <= 172.5


LONG = "The quick brown fox jumps over the lazy dog and keeps running far away from here"


DARK = bytes(1 if v < 128 else 0 for v in range(256))


def ink_box(pixels, width, height, stride, channels):
    """(x0, y0, x1, y1) of the pixels darker than mid grey (first channel), or None."""
    box = None
    for y in range(height):
        row = bytes(pixels[y * stride:y * stride + width * channels:channels]).translate(DARK)
        first = row.find(1)
        if first < 0:
            continue
        last = row.rfind(1) + 1
        box = (first, y, last, y + 1) if box is None else (
            min(box[0], first), box[1], max(box[2], last), y + 1)
    return box


@pytest.mark.parametrize("rect, text", [
    ((72, 300, 300, 330), LONG),                      # two lines' room for three at 12 points
    ((72, 300, 160, 420), LONG),                      # narrow and tall: many lines
    ((72, 300, 300, 360), " ".join(["word"] * 40)),   # the space of each break
    ((72, 300, 130, 330), "a      b      c      d"),   # runs of spaces at the breaks
])
@pytest.mark.parametrize("method", ["insert_text_to_pages_json", "insert_text_to_pages_fit_spacing_json"])
def test_wrapped_text_stays_inside_its_rectangle(tmp_path, fonts, rect, text, method):
    src = build_pdf(simple_page_objects(content=b""))
    job_json = json.dumps([[job(text, rect=rect, font_family="DejaVu Sans", multiline=True, size=12)]])
    out = getattr(corvane_core.Document(src), method)(job_json, fonts)
    edited = corvane_core.Document(out)
    x0, y0, x1, y1 = rect
    lines = [l for b in edited.get_rawdict(0)["blocks"] for l in b.get("lines", [])]
    assert len(lines) >= 2
    words = []
    for line in lines:
        chars = [c for s in line["spans"] for c in s["chars"]]
        assert chars[0]["c"] != " " and chars[-1]["c"] != " ", [c["c"] for c in chars]
        for c in chars:
            bx0, by0, bx1, by1 = c["bbox"]
            assert x0 - 0.5 <= bx0 and bx1 <= x1 + 0.5 and y0 - 0.5 <= by0 and by1 <= y1 + 0.5, (c, rect)
        words += "".join(c["c"] for c in chars).split()
    assert words == text.split()
    # The ink, rendered by PDFium and by poppler, stays inside the rectangle too.
    r = edited.render_page(0, 2.0)
    box = ink_box(r["samples"], r["width"], r["height"], r["stride"], r["channels"])
    assert box and x0 * 2 - 1 <= box[0] and box[2] <= x1 * 2 + 1 and y0 * 2 - 1 <= box[1] and box[3] <= y1 * 2 + 1
    if shutil.which("pdftoppm"):
        path = tmp_path / "wrapped.pdf"
        path.write_bytes(out)
        subprocess.run(["pdftoppm", "-r", "144", "-gray", str(path), str(tmp_path / "p")], check=True)
        pgm = (tmp_path / "p-1.pgm").read_bytes()
        head = pgm.split(b"\n", 3)
        width, height = map(int, head[1].split())
        pixels = head[3]
        box = ink_box(pixels, width, height, width, 1)
        assert box and x0 * 2 - 1 <= box[0] and box[2] <= x1 * 2 + 1 and y0 * 2 - 1 <= box[1] and box[3] <= y1 * 2 + 1


def test_empty_job_returns_the_input(tmp_path, fonts):
    src = build_pdf(simple_page_objects())
    assert corvane_core.Document(src).insert_text_to_pages_json("{}", fonts) == src
    path = tmp_path / "in.pdf"
    path.write_bytes(src)
    assert corvane_core.Document(str(path)).insert_text_to_pages_fit_spacing_json("null") == src


@pytest.mark.parametrize("job_json, tail", [
    ([[{"rect": [1, 2, 3, 4], "text": "x"}]], "type must be number, but is null"),
    ([[{"rect": [1, 2, 3, 4], "color": [0, 0, 0], "size": "9"}]], "type must be number, but is string"),
    ([[{"rect": [1, 2, 3, 4], "color": [0, 0, 0], "bold": 1}]], "type must be boolean, but is number"),
    (5, "the job is a number, not an object of page numbers or an array of pages"),
])
def test_job_errors(job_json, tail, fonts):
    doc = corvane_core.Document(build_pdf(simple_page_objects()))
    with pytest.raises(RuntimeError) as err:
        doc.insert_text_to_pages_json(json.dumps(job_json), fonts)
    assert str(err.value).startswith("JSON parse error: ") and tail in str(err.value)


@pytest.mark.parametrize("task, reason", [
    ({"rect": [0, 0, 1e300, 20]}, r"rect \[0, 0, inf, 20\] is not finite"),
    ({"rect": [72, 100, 300, 130], "size": 1e300}, "size inf is not a positive number"),
    ({"rect": [72, 100, 300, 130], "size": 0}, "size 0 is not a positive number"),
    ({"rect": [72, 100, 300, 130], "size": -12}, "size -12 is not a positive number"),
    ({"rect": [72, 100, 72, 130]}, r"rect \[72, 100, 72, 130\] has no area \(width 0, height 30\)"),
    ({"rect": [72, 100, 300, 100]}, "rect .* has no area"),
    ({"rect": [72, 100, 72, 100]}, "rect .* has no area"),
])
@pytest.mark.parametrize("method", ["insert_text_to_pages_json", "insert_text_to_pages_fit_spacing_json"])
def test_tasks_that_cannot_be_drawn_are_refused(fonts, task, reason, method):
    doc = corvane_core.Document(build_pdf(simple_page_objects(pages=2)))
    tasks = {"0": [job("Fine")], "1": [job("Fine"), {"text": "Bad", "color": [0, 0, 0], **task}]}
    with pytest.raises(ValueError, match="^text task 1 of page 1: " + reason):
        getattr(doc, method)(json.dumps(tasks), fonts)


def test_rect_corners_in_any_order_draw_in_the_same_place(fonts):
    src = build_pdf(simple_page_objects())
    boxes = []
    for rect in ([72, 100, 300, 130], [300, 130, 72, 100], [300, 100, 72, 130]):
        out = corvane_core.Document(src).insert_text_to_pages_json(
            json.dumps([[job("Swapped corners", rect=rect, font_family="DejaVu Sans")]]), fonts)
        spans = [s for b in corvane_core.Document(out).get_dict(0)["blocks"] for l in b.get("lines", [])
                 for s in l["spans"] if "Swapped" in s["text"]]
        assert len(spans) == 1
        boxes.append(spans[0]["bbox"])
    assert boxes[0] == boxes[1] == boxes[2]
    assert 72 <= boxes[0][0] and boxes[0][3] <= 131


def test_unconstructed_document_is_refused():
    bare = corvane_core.Document.__new__(corvane_core.Document)
    with pytest.raises(RuntimeError, match="Invalid document"):
        bare.insert_text_to_pages_json("{}")
    with pytest.raises(RuntimeError, match="Invalid document"):
        bare.insert_text_to_pages_fit_spacing_json("{}")


def test_cff_font_is_subset_and_renders(fonts):
    src = build_pdf(simple_page_objects())
    job_json = json.dumps([[job("Subset me", rect=(72, 100, 500, 160), size=40, font_family="Nimbus Sans")]])
    out = corvane_core.Document(src).insert_text_to_pages_json(job_json, fonts)
    # The whole font file is 80 KB; only the glyphs of "Subset me" are embedded.
    assert len(out) < len(src) + os.path.getsize(NIMBUS) // 4
    edited = corvane_core.Document(out)
    assert "Subset me" in edited.get_text_plain(0)
    r = edited.render_page(0)
    dark = sum(1 for y in range(100, 160) for x in range(72, 300)
               if r["samples"][y * r["stride"] + x * r["channels"]] < 128)
    assert dark > 500


DROID = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"


def font_dir(tmp_path, name, *files):
    d = tmp_path / name
    d.mkdir()
    for f in files:
        os.symlink(f, d / os.path.basename(f))
    return str(d)


def pdftotext(tmp_path, pdf, name="out.pdf"):
    path = tmp_path / name
    path.write_bytes(pdf)
    return tool(["pdftotext", str(path), "-"]).stdout


def dark_pixels(render, box):
    x0, y0, x1, y1 = box
    s, ch = render["stride"], render["channels"]
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if render["samples"][y * s + x * ch] < 128)


@pytest.mark.parametrize("family", ["DejaVu Sans", "Nimbus Sans"])
def test_second_insertion_keeps_the_first(tmp_path, fonts, family):
    src = build_pdf(simple_page_objects())
    first = corvane_core.Document(src).insert_text_to_pages_json(
        json.dumps([[job("ABCDEF first", rect=(72, 100, 400, 130), font_family=family, size=20)]]), fonts)
    second = corvane_core.Document(first).insert_text_to_pages_json(
        json.dumps([[job("xyz second", rect=(72, 200, 400, 230), font_family=family, size=20)]]), fonts)
    edited = corvane_core.Document(second)
    text = edited.get_text_plain(0)
    assert "ABCDEF first" in text and "xyz second" in text and "Hello" in text
    # Both texts are still drawn with their own glyphs.
    r = edited.render_page(0)
    assert dark_pixels(r, (72, 100, 250, 130)) > 300
    assert dark_pixels(r, (72, 200, 250, 230)) > 300
    if shutil.which("pdftotext"):
        out = pdftotext(tmp_path, second)
        assert "ABCDEF first" in out and "xyz second" in out
    if shutil.which("pdffonts"):
        path = tmp_path / "two.pdf"
        path.write_bytes(second)
        names = [l.split()[0] for l in tool(["pdffonts", str(path)]).stdout.splitlines() if "Identity-H" in l]
        assert len(names) == 2 and names[0] != names[1], names


@pytest.mark.parametrize("rotate", [0, 90, 180, 270])
def test_text_reads_upright_on_rotated_pages(tmp_path, fonts, rotate):
    src = build_pdf(simple_page_objects(extra_page=f"/Rotate {rotate} "))
    words = "Inserted text on a turned page"
    out = corvane_core.Document(src).insert_text_to_pages_json(
        json.dumps([[job(words, rect=(72, 100, 500, 130), font_family="DejaVu Sans")]]), fonts)
    edited = corvane_core.Document(out)
    assert words in edited.get_text_plain(0)
    # Placed in the task's rectangle of the page as displayed, the way rectangles are.
    spans = [s for b in edited.get_dict(0)["blocks"] for l in b.get("lines", []) for s in l["spans"]]
    span = next(s for s in spans if "Inserted" in s["text"])
    assert 70 <= span["bbox"][0] < 80 and 95 <= span["bbox"][1] and span["bbox"][3] <= 135, span["bbox"]
    assert dark_pixels(edited.render_page(0), (72, 100, 300, 130)) > 300
    if shutil.which("pdftotext"):
        assert words in pdftotext(tmp_path, out)


def test_one_line_subsets_stay_small(tmp_path):
    src = build_pdf(simple_page_objects())
    cases = [("DejaVu Sans", "The quick brown fox jumps over the lazy dog", DEJAVU),
             ("DejaVu Sans", "مرحبا بالعالم", DEJAVU)]
    if os.path.exists(DROID):
        cases.append(("Droid Sans Fallback", "中文文本插入测试", DROID))
    for family, text, path in cases:
        fonts = font_dir(tmp_path, f"fonts{len(text)}", path)
        out = corvane_core.Document(src).insert_text_to_pages_json(
            json.dumps([[job(text, font_family=family)]]), fonts)
        # Whole fonts would add 400 KB (DejaVu) to 2.3 MB (Droid) after compression.
        assert len(out) - len(src) < 30000, (family, len(out) - len(src))
        assert text in corvane_core.Document(out).get_text_plain(0)
        if shutil.which("pdftotext"):
            assert text in pdftotext(tmp_path, out)
        if shutil.which("qpdf"):
            (tmp_path / "s.pdf").write_bytes(out)
            check = tool(["qpdf", "--check", str(tmp_path / "s.pdf")])
            assert check.returncode == 0, check.stdout + check.stderr


@pytest.mark.parametrize("text, missing", [("한해 abc 한해", r"U\+D55C U\+D574"), ("x\U00013000 abc", r"U\+013000")])
def test_characters_no_font_has_are_reported_and_read_back_as_no_character(tmp_path, text, missing):
    src = build_pdf(simple_page_objects())
    fonts = font_dir(tmp_path, "latin_only", DEJAVU)
    # The warning says what the text reads back as: the replacement character here, nothing in
    # readers that skip glyphs without a character.
    with pytest.warns(UserWarning, match=r"empty boxes that map to no character \(read back as U\+FFFD, or "
                                         r"dropped by readers that skip such glyphs\): " + missing):
        out = corvane_core.Document(src).insert_text_to_pages_json(
            json.dumps([[job(text, font_family="DejaVu Sans")]]), fonts)
    read = corvane_core.Document(out).get_text_plain(0)
    assert "abc" in read and "\ufffd" in read and "한" not in read and "\U00013000" not in read
    if shutil.which("pdftotext"):
        out_text = pdftotext(tmp_path, out)
        assert "abc" in out_text and "한" not in out_text


def test_bare_fonts_dir_finds_the_installed_fonts(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # no ./fonts here
    src = build_pdf(simple_page_objects())
    out = corvane_core.Document(src).insert_text_to_pages_json(
        json.dumps([[job("Found anyway", font_family="DejaVu Sans")]]), "")
    assert "Found anyway" in corvane_core.Document(out).get_text_plain(0)


def refused_documents():
    pages = build_pdf(simple_page_objects())
    return {
        "encrypted": build_pdf(simple_page_objects(), trailer_extra="/Encrypt << /Filter /Standard /V 1 >> "),
        "no cross-reference": build_pdf(simple_page_objects(), xref="none"),
        # A catalog without pages and a loose text stream: pages are only guessed.
        "no page tree": build_pdf({1: "<< /Type /Catalog >>", 2: Stream("", b"BT /F1 12 Tf (Hi) Tj ET")}),
        "pages": pages,
    }


@pytest.mark.parametrize("kind, page, error, message", [
    ("pages", 5, IndexError, "page_index out of range"),
    ("pages", -1, IndexError, "page_index out of range"),
    ("encrypted", 0, RuntimeError, "encrypted"),
    ("no cross-reference", 0, RuntimeError, "cross-reference"),
    ("no page tree", 0, RuntimeError, "page tree"),
])
@pytest.mark.parametrize("method", ["insert_text_to_pages_json", "insert_rects_to_pages_json"])
def test_jobs_that_cannot_be_done_raise(fonts, kind, page, error, message, method):
    src = refused_documents()[kind]
    doc = corvane_core.Document(src)
    assert doc.page_count() >= 1
    if method == "insert_text_to_pages_json":
        call = lambda: doc.insert_text_to_pages_json(json.dumps({str(page): [job("x")]}), fonts)
    else:
        call = lambda: doc.insert_rects_to_pages_json(
            json.dumps({str(page): [{"rect": [10, 10, 50, 50], "color": [0, 0, 0]}]}))
    with pytest.raises(error, match=message):
        call()


EDIT_METHODS = ["insert_text_to_pages_json", "insert_text_to_pages_fit_spacing_json", "insert_rects_to_pages_json"]


def call_edit(doc, method, job_text, fonts):
    if method == "insert_rects_to_pages_json":
        return doc.insert_rects_to_pages_json(job_text)
    return getattr(doc, method)(job_text, fonts)


@pytest.mark.parametrize("keys, message", [
    (["1e2"], "page key '1e2' is not a whole decimal number"),
    (["1junk"], "page key '1junk' is not a whole decimal number"),
    (["one"], "page key 'one' is not a whole decimal number"),
    (["0", "00"], "page keys '0' and '00' both name page 0"),
    (["1", "1"], "page keys '1' and '1' both name page 1"),
    (["4294967297"], "page key '4294967297' is out of range"),
])
@pytest.mark.parametrize("method", EDIT_METHODS)
def test_page_keys_are_whole_numbers_named_once(fonts, keys, message, method):
    doc = corvane_core.Document(build_pdf(simple_page_objects(pages=2)))
    task = json.dumps(job("x"))
    job_text = "{" + ", ".join(f'"{k}": [{task}]' for k in keys) + "}"
    with pytest.raises(RuntimeError, match="^JSON parse error: " + re.escape(message) + "$"):
        call_edit(doc, method, job_text, fonts)


@pytest.mark.parametrize("method", EDIT_METHODS)
def test_messages_quote_bytes_that_are_not_utf8_as_escapes(tmp_path, fonts, method):
    doc = corvane_core.Document(build_pdf(simple_page_objects()))
    with pytest.raises(RuntimeError) as err:
        call_edit(doc, method, b'[[{"text": "a\xff", "rect": [1, 2, 3, 4], "color": [0, 0, 0]}]]', fonts)
    assert str(err.value).startswith("JSON parse error: ") and "\\xff" in str(err.value)
    if method != "insert_rects_to_pages_json":
        missing = os.fsencode(tmp_path) + b"/caf\xe9"
        with pytest.raises(RuntimeError, match=r"^fonts_dir '.*/caf\\xe9' is not a directory$"):
            getattr(doc, method)(json.dumps([[job("x")]]), missing)


def test_missing_fonts_dir_is_an_error(tmp_path):
    doc = corvane_core.Document(build_pdf(simple_page_objects()))
    with pytest.raises(RuntimeError, match="not a directory"):
        doc.insert_text_to_pages_json(json.dumps([[job("x")]]), str(tmp_path / "no such folder"))


@pytest.mark.skipif(not os.path.exists(DROID), reason="CJK test font missing")
def test_a_character_goes_to_the_font_that_has_it(tmp_path):
    # The symbols are DejaVu's, the ideograph only Droid's: one stretch of one script, which
    # DejaVu covers best, must still draw the ideograph with Droid.
    src = build_pdf(simple_page_objects())
    fonts = font_dir(tmp_path, "two", DEJAVU, DROID)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        out = corvane_core.Document(src).insert_text_to_pages_json(
            json.dumps([[job("中 ♞♞♞", font_family="DejaVu Sans")]]), fonts)
    edited = corvane_core.Document(out)
    assert "中 ♞♞♞" in edited.get_text_plain(0)
    spans = [s for b in edited.get_dict(0)["blocks"] for l in b.get("lines", []) for s in l["spans"]]
    assert "Droid" in next(s for s in spans if "中" in s["text"])["font"]
    if shutil.which("pdftotext"):
        assert "中 ♞♞♞" in pdftotext(tmp_path, out)


def test_text_insertion_beside_an_annotation_contents_string(fonts):
    # The annotation's /Contents comes before the page's: the page's is the one to wrap.
    src = build_pdf({1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [<< /Type /Annot /Subtype /Text "
                        "/Rect [0 0 10 10] /Contents (note >> 1 0 R) >>] /Resources << /Font << /F1 5 0 R >> >> "
                        "/Contents 4 0 R >>",
                     4: Stream("", b"BT /F1 12 Tf 100 700 Td (Hello) Tj ET"),
                     5: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"})
    out = corvane_core.Document(src).insert_text_to_pages_json(
        json.dumps({"0": [job("Inserted", font_family="DejaVu Sans")]}), fonts)
    edited = corvane_core.Document(out)
    assert "Hello" in edited.get_text_plain(0) and "Inserted" in edited.get_text_plain(0)
    peer = subprocess.run(["pdftotext", "-", "-"], input=out, capture_output=True).stdout.decode()
    assert "Hello" in peer and "Inserted" in peer


def test_inserted_text_is_read_outside_what_the_page_left_open(fonts):
    # The page's content ends inside a marked-content sequence whose /ActualText stands for what it
    # shows, inside a text object and with a state saved after a move: the inserted words were read
    # as that actual text and placed 300 pt off.
    src = build_pdf(simple_page_objects(
        content=b"/Span << /ActualText (Replaced) >> BDC BT /F1 12 Tf 72 720 Td (Hello) Tj 1 0 0 1 300 300 cm q"))
    out = corvane_core.Document(src).insert_text_to_pages_json(
        json.dumps({"0": [job("Inserted Words", font_family="DejaVu Sans")]}), fonts)
    edited = corvane_core.Document(out)
    assert "Inserted Words" in edited.get_text_plain(0)
    spans = [s for b in edited.get_dict(0)["blocks"] for l in b.get("lines", []) for s in l["spans"]]
    first = next(s for s in spans if "Inserted" in s["text"])
    assert 72 <= first["bbox"][0] < 80 and 95 <= first["bbox"][1] and first["bbox"][3] <= 135


# Dictionaries the new font or content is added to, each ending with a key left without a value:
# the key took the first new key for its value, and the inserted words were read in no font (or
# not at all).
DANGLING_KEY = {
    "font dictionary": ("/Resources << /Font << /F1 5 0 R /Stray >> >>", {}),
    "resource dictionary": ("/Resources << /ProcSet [/PDF] /Stray >>", {}),
    "resource object": ("/Resources 6 0 R", {6: "<< /Font << /F1 5 0 R >> /Stray >>"}),
    # A comment is white space: "/%F2 ..." is the empty name, then a comment, and nothing after.
    "key before a comment": ("/Resources << /Font << /F1 5 0 R /%F2 5 0 R\n >> >>", {}),
}


@pytest.mark.parametrize("case", list(DANGLING_KEY))
def test_inserted_words_are_read_after_a_key_without_a_value(case, fonts):
    resources, more = DANGLING_KEY[case]
    objs = simple_page_objects(content=b"BT /F1 12 Tf 72 720 Td (Hello) Tj ET")
    objs[3] = objs[3].replace("/Resources << /Font << /F1 5 0 R >> >>", resources)
    objs.update(more)
    src = build_pdf(objs)
    out = corvane_core.Document(src).insert_text_to_pages_json(
        json.dumps({"0": [job("Inserted Words", font_family="DejaVu Sans")]}), fonts)
    text = corvane_core.Document(out).get_text_plain(0)
    assert "Inserted Words" in text and "Hello" in text, text


# A page whose /Resources names a page (itself or another one): the reader takes that page's
# dictionary for the resources, and the inserted font goes into it. Written once for both its
# roles, the page keeps the font and the content it gains, whichever page is edited first.
SHARED_PAGE_RESOURCES = {
    "its own": ({3: "/Resources 3 0 R"}, ["0"]),
    "the next page's": ({3: "/Resources 5 0 R"}, ["0", "1"]),
    "the page before's": ({5: "/Resources 3 0 R"}, ["0", "1"]),
}


@pytest.mark.parametrize("case", list(SHARED_PAGE_RESOURCES))
def test_inserted_words_are_read_where_the_resources_are_a_page(case, fonts):
    pdfium = pytest.importorskip("pypdfium2")
    resources, pages = SHARED_PAGE_RESOURCES[case]
    objs = simple_page_objects(pages=2)
    for num, entry in resources.items():
        objs[num] = objs[num].replace("/Resources << /Font << /F1 7 0 R >> >>", entry)
    src = build_pdf(objs)
    jobs = {p: [job(f"Inserted on {p}", font_family="DejaVu Sans")] for p in pages}
    out = corvane_core.Document(src).insert_text_to_pages_json(json.dumps(jobs), fonts)
    ours, theirs = corvane_core.Document(out), pdfium.PdfDocument(out)
    for p in pages:
        assert f"Inserted on {p}" in ours.get_text_plain(int(p)), p
        assert f"Inserted on {p}" in theirs[int(p)].get_textpage().get_text_range(), p


def test_new_objects_take_no_number_a_reference_names(fonts):
    # The page's dictionary holds a stray "stream" keyword that no "endstream" follows, and then
    # the references to its content and font, objects 6 and 7 that the file lacks. The numbers
    # the update gives its objects are past every number a reference names: given 6 and 7, the
    # embedded font program became the page's content (and the font dictionary the page's F1).
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] << /Length 9 >>\nstream\nBT ET "
               "/Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>"}
    src = build_pdf(objs)
    assert b"endstream" not in src
    out = corvane_core.Document(src).insert_text_to_pages_json(
        json.dumps({"0": [job("Inserted Words", font_family="DejaVu Sans")]}), fonts)
    assert not re.search(rb"(^|\n)[67] 0 obj", out[len(src):])
    assert corvane_core.Document(out).get_text_plain(0).strip() == "Inserted Words"
