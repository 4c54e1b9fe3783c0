"""What a redaction hands back is one clean revision: the removed word is nowhere in the output
bytes (streams decoded here with zlib and the other filters, strings, font codes, every cut at
"%%EOF"), no earlier revision or unreferenced object is carried, and the rest of the document
survives. Checked through all four ways in, on small generated files and on real ones."""
import os
import re
import shutil
import statistics
import subprocess
import zlib

import pytest

import corvane_core
import leak_scan
import redact_sweep
from conftest import CORPUS
from pdf_builder import Stream, build_pdf, simple_page_objects, startxref_of

HAVE_TOOLS = all(shutil.which(t) for t in ("pdftotext", "qpdf", "pdfinfo", "pdffonts", "pdfimages"))
needs_tools = pytest.mark.skipif(not HAVE_TOOLS, reason="poppler-utils and qpdf are needed")

WORD = "Classified"
LINE = b"BT /F1 24 Tf 72 700 Td (Hello Classified Again) Tj ET"


def with_document_parts(objs):
    """Metadata, an identity, an outline and a link annotation around the page objects."""
    n = max(objs) + 1
    objs[1] = f"<< /Type /Catalog /Pages 2 0 R /Outlines {n} 0 R >>"
    objs[n] = f"<< /Type /Outlines /First {n + 1} 0 R /Last {n + 1} 0 R /Count 1 >>"
    objs[n + 1] = f"<< /Title (Chapter one) /Parent {n} 0 R /Dest [3 0 R /XYZ 0 792 0] >>"
    objs[n + 2] = "<< /Title (Quarterly figures) /Author (Finance) >>"
    objs[n + 3] = "<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /Border [0 0 0] /A << /S /URI /URI (http://x) >> >>"
    objs[3] = objs[3].replace("/Contents", f"/Annots [{n + 3} 0 R] /Contents")
    return objs, f"/Info {n + 2} 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] "


def fixture_plain():
    objs, trailer = with_document_parts(simple_page_objects(content=LINE))
    return build_pdf(objs, trailer_extra=trailer)


def fixture_object_streams():
    objs, trailer = with_document_parts(simple_page_objects(content=LINE))
    objs[4] = Stream("", LINE, flate=True)
    return build_pdf(objs, xref="stream", objstm=(1, 2, 3, 5, 6, 7), trailer_extra=trailer)


def fixture_updated():
    # The word stands in both revisions of the page content; the update also split it over a TJ
    # array and a hex string.
    objs, trailer = with_document_parts(simple_page_objects(content=LINE))
    first = build_pdf(objs, trailer_extra=trailer)
    tj = b"BT /F1 24 Tf 72 700 Td [(Hello ) (Clas) 0 <736966696564> ( Again)] TJ ET"
    return build_pdf({4: Stream("", tj, flate=True)}, header=b"", prefix=first, prev=startxref_of(first), size=200,
                     trailer_extra=trailer)


def fixture_form():
    objs, trailer = with_document_parts(simple_page_objects(content=b"q 1 0 0 1 0 0 cm /Fm0 Do Q"))
    objs[3] = objs[3].replace("/Resources << /Font << /F1 5 0 R >> >>",
                              "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm0 20 0 R >> >>")
    objs[20] = Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>",
                      LINE, flate=True)
    return build_pdf(objs, trailer_extra=trailer)


FIXTURES = {"plain": fixture_plain, "object_streams": fixture_object_streams, "updated": fixture_updated,
            "form": fixture_form}


def redact_through(way, src_path, zone, out_path):
    if way == "pages_bytes":
        out_path.write_bytes(corvane_core.Document(str(src_path)).redact_pages_bytes({0: [zone]}))
    elif way == "pages":
        corvane_core.Document(str(src_path)).redact_pages(str(out_path), {0: [zone]})
    elif way == "rects":
        corvane_core.Document(str(src_path)).redact_rects(str(out_path), 0, [zone])
    else:
        out_path.write_bytes(corvane_core.Document(src_path.read_bytes()).redact_pages_bytes({0: [zone]}))
    return out_path.read_bytes()


def trailer_of(pdf: bytes) -> bytes:
    """The trailer dictionary, or the cross-reference stream's dictionary that stands for it."""
    at = pdf.rfind(b"trailer")
    return pdf[at:] if at >= 0 else pdf[pdf.rindex(b"/Type /XRef"):]


@needs_tools
@pytest.mark.parametrize("way", ["pages_bytes", "pages", "rects", "document_from_bytes"])
@pytest.mark.parametrize("name", sorted(FIXTURES))
def test_removed_word_is_nowhere_in_the_output(tmp_path, name, way):
    src_path = tmp_path / "in.pdf"
    src_path.write_bytes(FIXTURES[name]())
    src = src_path.read_bytes()
    assert leak_scan.find_word(src, WORD), "the scanner must see the word in the input"
    doc = corvane_core.Document(str(src_path))
    chars = redact_sweep.page_chars(doc)
    start = "".join(c["c"] for c in chars).index(WORD)
    word = chars[start:start + len(WORD)]

    out_path = tmp_path / "out.pdf"
    out = redact_through(way, src_path, redact_sweep.zone_of(word), out_path)

    assert leak_scan.find_word(out, WORD) == []
    assert len(leak_scan.cut_at_every_eof(out)) == 1
    assert redact_sweep.qpdf_clean(out_path)
    text = redact_sweep.text_of(out_path)
    assert WORD not in text and "Hello" in text and "Again" in text
    red = corvane_core.Document(str(out_path))
    assert redact_sweep.kept_chars_in_place(chars, redact_sweep.page_chars(red), word) == []
    assert red.page_rect(0) == doc.page_rect(0)
    for fact in (redact_sweep.metadata, redact_sweep.pdffonts, redact_sweep.annotations_and_outline):
        assert fact(out_path) == fact(src_path), fact.__name__
    trailer = trailer_of(out)
    assert b"/ID [<00112233445566778899AABBCCDDEEFF> <" in trailer
    assert b"/ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]" not in trailer


def object_numbers(pdf: bytes):
    defined = [int(n) for n in re.findall(rb"(?:^|[\r\n])(\d+) 0 obj", pdf)]
    referenced = {int(n) for n in re.findall(rb"(\d+) \d+ R\b", pdf)}
    return defined, referenced


@needs_tools
def test_output_holds_one_revision_of_reachable_objects(tmp_path):
    src = fixture_updated()
    doc = corvane_core.Document(src)
    chars = redact_sweep.page_chars(doc)
    start = "".join(c["c"] for c in chars).index(WORD)
    out = doc.redact_pages_bytes({0: [redact_sweep.zone_of(chars[start:start + len(WORD)])]})
    assert out.count(b"%%EOF") == 1 and out.count(b"startxref") == 1 and out.count(b"\nxref\n") == 1
    for gone in (b"/Prev", b"/XRefStm", b"/ObjStm", b"/Encrypt", b"/Linearized"):
        assert gone not in out
    defined, referenced = object_numbers(out)
    assert defined == list(range(1, len(defined) + 1))
    info = int(re.search(rb"/Info (\d+) 0 R", trailer_of(out)).group(1))
    assert set(defined) - referenced <= {1, info}
    assert f"/Size {len(defined) + 1} ".encode() in trailer_of(out)
    # The new page content stays compressed.
    page_stream = [h for h, raw, d, _ in leak_scan.streams(out) if d and b"Tf" in d]
    assert page_stream and all(b"/FlateDecode" in h for h in page_stream)


@needs_tools
def test_compressed_streams_stay_compressed_and_size_stays_close(tmp_path):
    objs, trailer = with_document_parts(simple_page_objects(pages=3, content=LINE * 40))
    for n in (4, 6, 8):
        objs[n] = Stream("", LINE * 40, flate=True)
    src = build_pdf(objs, trailer_extra=trailer)
    doc = corvane_core.Document(src)
    out = doc.redact_pages_bytes({1: [(0, 0, 1, 1)]})
    assert out.count(b"/FlateDecode") == src.count(b"/FlateDecode")
    assert len(out) < len(src) * 1.1
    for _, raw, decoded, _ in leak_scan.streams(out):
        assert zlib.decompress(raw) == decoded


CORPUS_FILES_TO_SWEEP = 4


@pytest.mark.skipif(not HAVE_TOOLS or not os.path.isfile(os.path.join(CORPUS, "MANIFEST.tsv")),
                    reason="corpus, poppler-utils or qpdf missing")
def test_real_files_keep_nothing_of_the_removed_word(tmp_path):
    with open(os.path.join(CORPUS, "MANIFEST.tsv")) as f:
        rows = [line.split("\t") for line in f.read().splitlines()[1:]]
    rows = sorted((r for r in rows if int(r[5]) < 1_500_000), key=lambda r: r[0])
    results = []
    for row in rows:
        if len(results) >= CORPUS_FILES_TO_SWEEP:
            break
        r = redact_sweep.redact_one_word(os.path.join(CORPUS, "pdfs", row[0]), tmp_path / "out.pdf")
        if r:
            results.append(r)
    assert results
    for r in results:
        assert r["leaks"] == [], r
        assert r["problems"] == [], r
    assert statistics.median(r["out_size"] / r["in_size"] for r in results) < 1.3


def test_thumbnail_of_a_redacted_page_is_not_carried():
    # A thumbnail pictures the page as it was, removed text included; other pages keep theirs.
    objs = simple_page_objects(pages=2, content=LINE)
    n = max(objs) + 1
    objs[n] = Stream("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", b"THUMBPIXELS")
    for page in (3, 5):
        objs[page] = objs[page].replace("/Contents", f"/Thumb {n} 0 R /Contents")
    src = build_pdf(objs)
    assert src.count(b"/Thumb") == 2
    out = corvane_core.Document(src).redact_pages_bytes({0: [(0, 0, 612, 792)]})
    assert out.count(b"/Thumb") == 1
    assert WORD not in corvane_core.Document(out).get_text_plain(0)
    assert WORD in corvane_core.Document(out).get_text_plain(1)
