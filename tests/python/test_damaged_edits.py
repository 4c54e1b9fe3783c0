"""Damaged inputs: every page read, and edits (redaction, text insertion) whose outputs read with
the input's pages, checked with our reader, pdfinfo and qpdf --check. Each input is a mutation
of a generated four-page file showing "Page 1" ... "Page 4"."""
import json
import os
import re
import shutil
import sys
import subprocess
import zlib

import pytest

import corvane_core
from pdf_builder import Stream, build_pdf, simple_page_objects

HAVE_TOOLS = all(shutil.which(t) for t in ("qpdf", "pdfinfo", "pdftotext"))
TEXT_JOB = json.dumps({"0": [{"text": "Inserted", "rect": [20, 20, 220, 60], "color": [0, 0, 0]}]})


def four_pages() -> bytes:
    objs = simple_page_objects(pages=4)
    for i in range(4):
        objs[4 + 2 * i] = Stream("", f"BT /F1 12 Tf 72 720 Td (Page {i + 1}) Tj ET".encode())
    return build_pdf(objs)


def offsets_of(pdf: bytes) -> list:
    table = pdf.rindex(b"\nxref\n") + 1
    first = pdf.index(b"65535 f \n", table) + 9
    return [first + 20 * k for k in range(6 * 2)]


def set_offset(pdf: bytes, num: int, offset: int) -> bytes:
    line = offsets_of(pdf)[num - 1]
    return pdf[:line] + b"%010d" % offset + pdf[line + 10:]


def offset_of(pdf: bytes, num: int) -> int:
    return pdf.index(b"\n%d 0 obj" % num) + 1


def replace_once(pdf: bytes, old: bytes, new: bytes) -> bytes:
    assert pdf.count(old) >= 1, old
    return pdf.replace(old, new, 1)


def mutants():
    clean = four_pages()
    out = {}
    # Three bytes inserted after the header line: every offset three bytes short, startxref right.
    s = clean[:9] + b"%x\n" + clean[9:]
    sx = s.rindex(b"startxref\n") + 10
    out["inserted near the start"] = (s[:sx] + str(int(s[sx:].split()[0]) + 3).encode() + b"\n%%EOF\n", 4)
    # Two pages' entries exchanged, so that each offset lands on the other page.
    s = set_offset(clean, 3, offset_of(clean, 5))
    out["exchanged offsets"] = (set_offset(s, 5, offset_of(clean, 3)), 4)
    # Offsets into the end of the previous object, where its "endobj" is within reach.
    s = clean
    for n in (3, 5, 7, 9):
        s = set_offset(s, n, offset_of(clean, n) - 12)
    out["offsets into the previous object"] = (s, 4)
    out["damaged page tree node type"] = (replace_once(clean, b"/Type /Pages", b"/Type /Pageabcs"), 4)
    out["null in /Kids"] = (replace_once(clean, b"/Kids [3 0 R 5 0 R", b"/Kids [3 0 R null "), 3)
    out["glued catalog reference"] = (replace_once(clean, b"/Pages 2 0 R", b"/Pages 2 0 Rd"), 4)
    out["stray byte before a content dictionary"] = (replace_once(clean, b"6 0 obj\n<<", b"6 0 obj\nx<<"), 4)
    # Stream data after a dictionary no reader can read: read as data without filters.
    out["unreadable content dictionary"] = (replace_once(clean, b"6 0 obj\n<<", b"6 0 obj\n<#<"), 4)
    # A string that never closes in the catalog: its keys are found by a plain search.
    out["catalog string that never closes"] = (replace_once(clean, b"/Type /Catalog", b"/Type /Ca(talog"), 4)
    # A table that places only the catalog and the page tree: the pages are found by the scan of
    # object headers. An update that placed only what it wrote left the pages' content and fonts
    # to a table that does not have them.
    table = clean.rindex(b"\nxref\n") + 1
    trailer = clean.index(b"trailer", table)
    entries = re.findall(rb"\d{10} \d{5} [nf] \n", clean[table:trailer])
    cut = clean[:table] + b"xref\n0 3\n" + b"".join(entries[:3]) + clean[trailer:]
    out["table placing only the catalog and page tree"] = (cut, 4)
    return out


MUTANTS = mutants()
# Damage a rewrite carries over, so that the output reads as the input did: stream data without a
# dictionary is written without one (qpdf warns about the output as it warned about the input).
CARRIED_OVER = {"unreadable content dictionary"}


def texts(pdf: bytes) -> list:
    doc = corvane_core.Document(pdf)
    return [doc.get_text_plain(i).strip() for i in range(doc.page_count())]


def peer_pages(path) -> int | None:
    r = subprocess.run(["pdfinfo", path], capture_output=True)
    m = re.search(rb"Pages:\s+(\d+)", r.stdout)
    return int(m.group(1)) if m else None


def kids_and_contents_arrays(pdf: bytes) -> list:
    """The /Kids and /Contents arrays of the file's objects, object streams inflated."""
    text = pdf
    for m in re.finditer(rb"/Type /ObjStm.*?stream\n", pdf, re.S):
        try:
            text += zlib.decompressobj().decompress(pdf[m.end():])
        except zlib.error:
            pass
    return re.findall(rb"/(?:Kids|Contents)\s*(\[[^\]]*\])", text)


@pytest.mark.parametrize("name", list(MUTANTS))
def test_damaged_input_reads_every_page(name):
    pdf, pages = MUTANTS[name]
    got = texts(pdf)
    expected = [f"Page {i}" for i in (1, 3, 4)] if pages == 3 else [f"Page {i}" for i in range(1, 5)]
    assert got == expected


def qpdf_status(path) -> tuple:
    r = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


@pytest.mark.parametrize("edit", ["redact", "insert"])
@pytest.mark.parametrize("name", list(MUTANTS))
def test_edit_output_reads_with_the_input_pages(name, edit, tmp_path):
    pdf, pages = MUTANTS[name]
    doc = corvane_core.Document(pdf)
    before = texts(pdf)
    if edit == "redact":
        out = doc.redact_pages_bytes({0: [(0, 0, 612, 792)]})
        expected = [""] + before[1:]
    else:
        out = doc.insert_text_to_pages_json(TEXT_JOB)
        expected = [before[0] + "\nInserted"] + before[1:]
    assert texts(out) == expected
    if edit == "redact":  # written anew: no null left in a page list
        for array in kids_and_contents_arrays(out):
            assert b"null" not in array, array
    if not HAVE_TOOLS:
        return
    in_path, out_path = tmp_path / "in.pdf", tmp_path / "out.pdf"
    in_path.write_bytes(pdf)
    out_path.write_bytes(out)
    # The rewrite is clean and reads for pdfinfo as for us; an update keeps the input's own
    # damage (its page tree written again as read), so pdfinfo reads it as it read the input or
    # as we do.
    # Where neither can read the input (a catalog they cannot parse), only our reading is judged.
    if qpdf_status(in_path)[0] == 2 and peer_pages(in_path) is None:
        return
    status, report = qpdf_status(out_path)
    assert status == 0 if edit == "redact" and name not in CARRIED_OVER else status in (0, 3), report
    assert peer_pages(out_path) in ((pages,) if edit == "redact" else (pages, peer_pages(in_path)))


def second_stream_page(resources: str, extra: dict | None = None) -> bytes:
    """One page drawn by two content streams, 4 and 5; `resources` is the page's /Resources."""
    objs = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] /Resources {resources} >>",
        4: Stream("", b"BT /F1 12 Tf 72 720 Td (First stream text) Tj ET"),
        5: Stream("", b"BT /F1 12 Tf 72 700 Td (Second stream text) Tj ET"),
        6: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    }
    objs.update(extra or {})
    return build_pdf(objs)


@pytest.mark.parametrize("resources, extra", [
    ("<< /Font 5 0 R >>", None),                       # a font entry naming a content stream
    ("7 0 R", {7: "<< /Font 5 0 R >>"}),                # the same inside a resources object
    ("5 0 R", None),                                    # resources naming a content stream
    ("7 0 R", {7: "[/PDF /Text]"}),                     # resources naming an array
    ("<< /Font 7 0 R >>", {7: "<< /F1 6 0 R >> junk"}),  # a font entry with more than a dictionary
])
def test_insertion_never_rewrites_an_object_of_another_kind(resources, extra, tmp_path):
    pdf = second_stream_page(resources, extra)
    out = corvane_core.Document(pdf).insert_text_to_pages_json(TEXT_JOB)
    text = texts(out)[0]
    assert "First stream text" in text and "Second stream text" in text and "Inserted" in text
    # The objects that are no font dictionary are as they were.
    doc_in, doc_out = corvane_core.Document(pdf), corvane_core.Document(out)
    assert doc_out.page_count() == doc_in.page_count() == 1
    if HAVE_TOOLS:
        path = tmp_path / "out.pdf"
        path.write_bytes(out)
        status, report = qpdf_status(path)
        assert status in (0, 3), report
        # The second content stream is still one, with its text (poppler shows no text set in
        # an unknown font, so its data are looked at).
        r = subprocess.run(["qpdf", "--show-object=5", "--filtered-stream-data", str(path)],
                           capture_output=True)
        assert b"(Second stream text) Tj" in r.stdout, r.stderr
        r = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True)
        assert "Inserted" in r.stdout


CEILING_CHILD = r"""
import resource, sys, zlib
sys.path.insert(0, sys.argv[1])
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
import corvane_core
from pdf_builder import build_pdf

# Twenty content streams of 255 MB each (blanks), one compressed copy shared by all.
packer = zlib.compressobj(9)
block = b" " * (1 << 20)
data = b"".join(packer.compress(block) for _ in range(255)) + packer.flush()
kids = " ".join(f"{10 + i} 0 R" for i in range(20))
objs = {1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [{kids}] >>"}
for i in range(20):
    objs[10 + i] = (b"<< /Filter /FlateDecode /Length %d >>\nstream\n" % len(data)) + data + b"\nendstream"
doc = corvane_core.Document(build_pdf(objs))
for call in (lambda: doc.render_page(0), lambda: doc.get_drawings(0)):
    try:
        call()
        print("no error")
    except RuntimeError as e:
        print("RuntimeError", e)
"""


def test_rendering_stops_at_the_page_content_ceiling():
    # Under a 4 GiB address space limit PDFium decoding 5 GB of content would abort the process.
    r = subprocess.run([sys.executable, "-c", CEILING_CHILD, os.path.dirname(os.path.abspath(__file__))],
                       capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert r.returncode == 0, r.stderr[-2000:]
    lines = r.stdout.splitlines()
    assert len(lines) == 2, r.stdout
    for line in lines:
        assert line.startswith("RuntimeError page 0 ") and "ceiling" in line, line


def test_redaction_copies_numbers_it_does_not_change(tmp_path):
    content = (b"BT /F1 12 Tf 72 720 Td [(Keep) 9223372036854775807 (Gone)] TJ ET\n"
               b"BT /F1 12 Tf 72 650 Td 0.123456789123 -7.000000000001 (Line) \" ET\n"
               b"BT /F1 12 Tf 72 500 Td (Secret) Tj ET")
    objs = simple_page_objects(pages=1, content=content)
    out = corvane_core.Document(build_pdf(objs)).redact_pages_bytes({0: [(60, 270, 300, 300)]})
    data = b""
    for m in re.finditer(rb"stream\r?\n", out):
        try:
            data += zlib.decompressobj().decompress(out[m.end():])
        except zlib.error:
            pass
    assert b"Secret" not in data and b"<53656372" not in data.upper()
    for written in (b"9223372036854775807", b"0.123456789123", b"-7.000000000001"):
        assert written in data, data
    if HAVE_TOOLS:
        path = tmp_path / "out.pdf"
        path.write_bytes(out)
        status, report = qpdf_status(path)
        assert status == 0, report


def test_a_stream_that_cannot_be_copied_whole_is_named_in_the_refusal(tmp_path):
    # The form under the zone has stray bytes before its dictionary: the reader still reads it,
    # but its copy without the secret cannot carry its object over whole. The redaction is
    # refused, naming the object and why, and no file is written.
    objs = simple_page_objects(content=b"/Fm0 Do")
    objs[3] = objs[3].replace(">> >>", ">> /XObject << /Fm0 10 0 R >> >>", 1)
    shown = b"BT /F1 24 Tf 72 700 Td (SECRETWORD) Tj ET"
    objs[10] = (b"junk << /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
                b"/Length %d >>\nstream\n" % len(shown) + shown + b"\nendstream")
    doc = corvane_core.Document(build_pdf(objs))
    assert doc.get_text_plain(0).strip() == "SECRETWORD"
    reason = "the dictionary of object 10, a stream painted where text was removed, is not the whole of its object"
    with pytest.raises(RuntimeError, match=f"^the redacted document could not be written: {reason}"):
        doc.redact_pages_bytes({0: [(60, 70, 400, 100)]})
    out = tmp_path / "out.pdf"
    with pytest.raises(RuntimeError, match=f"^the redacted document could not be written to {out}: {reason}"):
        doc.redact_pages(str(out), {0: [(60, 70, 400, 100)]})
    assert not out.exists()
