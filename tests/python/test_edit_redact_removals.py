"""What a redaction takes away besides the glyphs under the zones, checked on the saved file through
qpdf and poppler: replacement text of marked content and structure elements, annotations in the
zones and their pop-ups; and the faults of text drawn with a mirrored font or outside BT ... ET."""
import os
import re
import shutil
import subprocess

import pytest

import corvane_core
from pdf_builder import Stream, build_pdf, simple_page_objects

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

pytestmark = pytest.mark.skipif(not (shutil.which("pdftotext") and shutil.which("qpdf")),
                                reason="poppler-utils and qpdf are needed")


def fixture(name):
    return os.path.join(FIXTURES, name)


def live_objects(path):
    """Every object the saved file's trailer reaches, streams decoded, as qpdf writes them out."""
    r = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", "--decode-level=all", str(path), "-"],
                       capture_output=True)
    assert r.returncode in (0, 3), r.stderr
    return r.stdout


def shown_forms(word):
    """The word as a literal string and as hexadecimal strings of either case."""
    raw = word.encode("latin-1")
    return [raw, b"<" + raw.hex().upper().encode() + b">", b"<" + raw.hex().encode() + b">"]


def assert_nowhere(path, *words):
    data = live_objects(path)
    for word in words:
        for form in shown_forms(word):
            assert form not in data, (word, form)
    text = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True).stdout
    for word in words:
        assert word not in text


def qpdf_check(path):
    r = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr


def word_boxes(path):
    """poppler's words and their boxes (top-down), in reading order."""
    out = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True).stdout
    return [(m[5], tuple(float(m[i]) for i in range(1, 5)))
            for m in re.findall(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<', out)
            for m in [(None,) + m]]


def zone_over(path, word):
    for text, (x0, y0, x1, y1) in word_boxes(path):
        if text == word:
            return (x0 + 0.5, y0 + 1, x1 - 0.5, y1 - 1)
    raise AssertionError(word)


def test_actual_text_of_marked_content_that_lost_glyphs_goes(tmp_path):
    src = fixture("redact-actualtext.pdf")
    doc = corvane_core.Document(src)
    out = tmp_path / "out.pdf"
    # poppler shows the ActualText in place of the glyphs it covers.
    got = doc.redact_rects(str(out), 0, [zone_over(src, "TOPSECRET"), zone_over(src, "CONFIDENTIAL")])
    assert got == {"scanned_objects": 4, "removed_text_objects": 2, "removed_annotations": 0}
    qpdf_check(out)
    assert_nowhere(out, "TOPSECRET", "CONFIDENTIAL", "XXXX")
    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout
    assert "Keepme" in text and "Stays here" in text
    assert "Keepme" in corvane_core.Document(str(out)).get_text_plain(0)


def tagged_page_objects():
    """A tagged page: MCID 0 shows Secret in a sequence using the shared named list /P0, MCID 1
    shows Public in another using /P0 too; structure elements carry ActualText and Alt."""
    content = (b"BT /F1 24 Tf 72 700 Td /Span /P0 BDC /P <</MCID 0>> BDC (Secret) Tj EMC EMC ET\n"
               b"BT /F1 24 Tf 72 600 Td /Span /P0 BDC /P <</MCID 1 /Alt (ALTPUBLIC)>> BDC (Public) Tj EMC EMC ET")
    objs = simple_page_objects(content=content)
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R /MarkInfo << /Marked true >> >>"
    objs[3] = objs[3].replace("/Resources << /Font << /F1 5 0 R >> >>",
                              "/Resources << /Font << /F1 5 0 R >> /Properties << /P0 14 0 R >> >> /StructParents 0")
    objs[10] = "<< /Type /StructTreeRoot /K 11 0 R /ParentTree << /Nums [0 [12 0 R 13 0 R]] >> >>"
    objs[11] = "<< /Type /StructElem /S /Sect /P 10 0 R /K [12 0 R 13 0 R] /Alt (SECTALT) >>"
    objs[12] = "<< /Type /StructElem /S /P /P 11 0 R /Pg 3 0 R /K 0 /ActualText (STRUCTSECRET) /Alt (ALTSECRET) >>"
    objs[13] = "<< /Type /StructElem /S /P /P 11 0 R /Pg 3 0 R /K 1 /ActualText (STRUCTPUBLIC) >>"
    objs[14] = "<< /ActualText (SHAREDSPAN) /Lang (en) >>"
    return objs


@pytest.mark.parametrize("empty_name", [False, True])
def test_structure_and_shared_property_lists_of_lost_glyphs(tmp_path, empty_name):
    objs = tagged_page_objects()
    if empty_name:
        # An empty name (valid syntax) before the element's /P and text entries and before the
        # named list's text: they are read all the same.
        objs[12] = objs[12].replace("/P 11 0 R", "/X / /P 11 0 R")
        objs[14] = objs[14].replace("<< ", "<< /X / ")
    src = tmp_path / "tagged.pdf"
    src.write_bytes(build_pdf(objs))
    doc = corvane_core.Document(str(src))
    out = tmp_path / "out.pdf"
    out.write_bytes(doc.redact_pages_bytes({0: [zone_over(src, "Secret")]}))
    qpdf_check(out)
    data = live_objects(out)
    # The element over the lost glyphs and its ancestors lose their text; the sibling keeps its own.
    for gone in (b"STRUCTSECRET", b"ALTSECRET", b"SECTALT"):
        assert gone not in data
    assert b"STRUCTPUBLIC" in data and b"ALTPUBLIC" in data
    # The shared list stays for the sequence that kept its glyphs; the other one is written inline
    # without the text and keeps its other entries.
    assert data.count(b"SHAREDSPAN") == 1
    assert re.search(rb"/Span << (/X / )?/Lang (\(en\)|<656e>) >> BDC", data)
    assert b"/Span /P0 BDC" in data
    assert "Public" in subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout


@pytest.mark.parametrize("where", ["indirect", "inline", "inherited"])
def test_named_list_used_only_by_lost_glyphs_loses_its_text(tmp_path, where):
    content = (b"BT /F1 24 Tf 72 700 Td /Span /P1 BDC (Secret) Tj EMC ET "
               b"BT /F1 24 Tf 72 600 Td /Span /P2 BDC (Public) Tj EMC ET")
    objs = simple_page_objects(content=content)
    lists = {"indirect": "/P1 14 0 R /P2 15 0 R",
             "inline": "/P1 << /ActualText (ONLYLOST) /MCID 0 >> /P2 << /ActualText (KEPTTEXT) >>",
             "inherited": "/P1 14 0 R /P2 15 0 R"}[where]
    resources = f"/Resources << /Font << /F1 5 0 R >> /Properties << {lists} >> >>"
    if where == "inherited":
        objs[3] = objs[3].replace("/Resources << /Font << /F1 5 0 R >> >>", "")
        objs[2] = objs[2].replace(">>", resources + " >>")
    else:
        objs[3] = objs[3].replace("/Resources << /Font << /F1 5 0 R >> >>", resources)
    objs[14] = "<< /ActualText (ONLYLOST) /MCID 0 >>"
    objs[15] = "<< /ActualText (KEPTTEXT) >>"
    src = tmp_path / "named.pdf"
    src.write_bytes(build_pdf(objs))
    out = tmp_path / "out.pdf"
    out.write_bytes(corvane_core.Document(str(src)).redact_pages_bytes({0: [zone_over(src, "Secret")]}))
    qpdf_check(out)
    data = live_objects(out)
    assert b"ONLYLOST" not in data and b"KEPTTEXT" in data
    assert b"/MCID 0" in data
    assert "Public" in subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout


def annotation_page_objects():
    objs = simple_page_objects(content=b"BT /F1 14 Tf 72 700 Td (Body text here) Tj ET")
    objs[3] = objs[3].replace(">> >>", ">> >> /Annots 20 0 R", 1)
    objs[20] = "[21 0 R 22 0 R 23 0 R << /Type /Annot /Subtype /Square /Rect [400 100 500 150] >>]"
    objs[21] = ("<< /Type /Annot /Subtype /Text /Rect [72 600 92 620] /Contents (NOTESECRET) /Popup 22 0 R "
                "/P 3 0 R >>")
    objs[22] = "<< /Type /Annot /Subtype /Popup /Rect [300 500 500 600] /Parent 21 0 R >>"
    objs[23] = "<< /Type /Annot /Subtype /Text /Rect [72 300 92 320] /Contents (OTHERNOTE) >>"
    # The structure tree names the note too, so the object itself must not stay reachable.
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 30 0 R >>"
    objs[30] = ("<< /Type /StructTreeRoot /K << /Type /StructElem /S /Annot "
                "/K << /Type /OBJR /Obj 21 0 R /Pg 3 0 R >> >> >>")
    return objs


@pytest.mark.parametrize("case", ["fixture", "indirect-annots-with-popup", "note-quoting-object-syntax",
                                  "empty-name-before-annots", "empty-name-before-rect", "rect-written-twice",
                                  "rect-numbers-behind-references"])
def test_annotations_in_a_zone_leave_the_page(tmp_path, case):
    if case == "fixture":
        src = fixture("redact-annotation.pdf")
        zone, secrets, kept, removed = (100, 165, 200, 185), ["ANNOTSECRET"], [], 1
    else:
        src = tmp_path / "annots.pdf"
        objs = annotation_page_objects()
        if case == "note-quoting-object-syntax":
            # Its string holds "endobj" and a line that reads as an object header: read up to
            # there, the note lost its /Rect and stayed, cut short, in the output.
            objs[21] = objs[21].replace("(NOTESECRET)", "(NOTESECRET ends with\nendobj\n9 0 obj)")
        # An empty name (valid syntax, which every peer reads) before the page's /Annots or the
        # note's /Rect: the redaction did not find them, and the note stayed.
        if case == "empty-name-before-annots":
            objs[3] = objs[3].replace("/Annots", "/X / /Annots")
        if case == "empty-name-before-rect":
            objs[21] = objs[21].replace("/Rect", "/X / /Rect")
        # PDFium and poppler place the note by its last /Rect; the first one placed it elsewhere.
        if case == "rect-written-twice":
            objs[21] = objs[21].replace("/Rect", "/Rect [400 300 401 301] /Rect")
        # Numbers of the /Rect behind references, as PDFium and poppler resolve them.
        if case == "rect-numbers-behind-references":
            objs[21] = objs[21].replace("/Rect [72 600", "/Rect [40 0 R 41 0 R")
            objs[40], objs[41] = "72", "600"
        src.write_bytes(build_pdf(objs))
        # Over the note's icon only; its pop-up lies elsewhere and goes with it.
        zone, secrets, kept, removed = (80, 180, 85, 185), ["NOTESECRET"], [b"OTHERNOTE", b"/Square"], 2
    doc = corvane_core.Document(str(src))
    out = tmp_path / "out.pdf"
    got = doc.redact_rects(str(out), 0, [zone])
    assert got["removed_annotations"] == removed
    qpdf_check(out)
    assert_nowhere(out, *secrets)
    data = live_objects(out)
    for k in kept:
        assert k in data
    assert b"/Subtype /Popup" not in data
    assert "Body text here" in subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout


@pytest.mark.parametrize("obj, key", [(3, "/Annots"), (21, "/Rect")])
def test_annotations_behind_an_entry_no_walk_reads_refuse_the_redaction(tmp_path, obj, key):
    # A brace before the page's /Annots or the note's /Rect: the walk of the entries stops there,
    # while PDFium reads the note over the zone. The redaction says so and writes nothing.
    objs = annotation_page_objects()
    objs[obj] = objs[obj].replace(key, "/X { " + key)
    src = tmp_path / "annots.pdf"
    src.write_bytes(build_pdf(objs))
    with pytest.raises(RuntimeError, match=r"page 0.* cannot be read whole, and its /(Annots|Rect) may stand"):
        corvane_core.Document(str(src)).redact_pages_bytes({0: [(80, 180, 85, 185)]})


def test_annotation_outside_the_zones_stays(tmp_path):
    doc = corvane_core.Document(fixture("redact-annotation.pdf"))
    out = tmp_path / "out.pdf"
    got = doc.redact_rects(str(out), 0, [(72, 80, 110, 96)])  # over "Body" only
    assert got == {"scanned_objects": 1, "removed_text_objects": 1, "removed_annotations": 0}
    assert b"ANNOTSECRET" in live_objects(out)


def test_mirrored_font_keeps_the_kept_word_in_place(tmp_path):
    src = fixture("redact-negative-font-size.pdf")
    before = dict(word_boxes(src))
    out = tmp_path / "out.pdf"
    # Tc 3 against the mirrored size draws each glyph 3 pt past the next one's start: poppler's box
    # of the word reaches into the k.
    x0, y0, x1, y1 = zone_over(src, "REMOVEME")
    out.write_bytes(corvane_core.Document(src).redact_pages_bytes({0: [(x0, y0, x1 - 3, y1)]}))
    after = dict(word_boxes(out))
    assert "REMOVEME" not in after
    assert after["keep"] == pytest.approx(before["keep"], abs=0.01)


def test_text_shown_outside_bt_is_redacted(tmp_path):
    src = fixture("redact-text-outside-bt.pdf")
    text_before = subprocess.run(["pdftotext", src, "-"], capture_output=True, text=True).stdout
    assert "OUTSIDESECRET" in text_before
    # poppler joins it to the word before; the zone covers the part after "text".
    (_, (x0, y0, x1, y1)), = [w for w in word_boxes(src) if w[0].endswith("OUTSIDESECRET")]
    doc = corvane_core.Document(src)
    out = tmp_path / "out.pdf"
    got = doc.redact_rects(str(out), 0, [(x1 - 100, y0 + 1, x1, y1 - 1)])
    assert got["removed_text_objects"] == 1
    assert_nowhere(out, "OUTSIDESECRET")
    assert "Inside text" in subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout
