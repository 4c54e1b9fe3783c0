"""Redaction of text drawn through other content streams than the page's (nested and repeated
forms, soft mask groups, tiling pattern cells), of what the file keeps beside the glyphs (field
values, private page data, structure titles and text) and of what pages share (forms, named
property lists). Each file is redacted through all four ways in and its output bytes searched with
decoders of our own and with pdftotext: the secret is gone, what lies outside the zone stays, or
the call is refused and nothing is written."""
import os
import re
import shutil
import subprocess
import zlib

import pytest

import box_fonts
import corvane_core
import leak_scan
import redact_sweep
from pdf_builder import Stream, build_pdf, simple_page_objects
from test_edit_redact_output import redact_through

pytestmark = pytest.mark.skipif(not (shutil.which("pdftotext") and shutil.which("qpdf")),
                                reason="poppler-utils and qpdf are needed")

WAYS = ["pages_bytes", "pages", "rects", "document_from_bytes"]
SECRET = "SECRETWORD"
KEPT = "KEPTWORD"
# Top-down box over a 24 pt line whose baseline is at y = 700 (x from 72).
ZONE = (60, 70, 400, 100)
SHOW_SECRET = b"BT /F1 24 Tf 72 700 Td (SECRETWORD) Tj ET"
SHOW_KEPT = b"BT /F1 24 Tf 72 400 Td (KEPTWORD) Tj ET"
FONT_RESOURCES = "/Resources << /Font << /F1 {font} 0 R >> >>"


def page_resources(objs, page, extra):
    objs[page] = objs[page].replace(">> >>", ">> " + extra + " >>", 1)


def pdftotext(path, page=None):
    args = ["pdftotext"] + (["-f", str(page + 1), "-l", str(page + 1)] if page is not None else [])
    return subprocess.run(args + [str(path), "-"], capture_output=True, text=True).stdout


def qpdf_status(path):
    return subprocess.run(["qpdf", "--check", str(path)], capture_output=True).returncode


def redact_all_ways(tmp_path, src: bytes):
    """(way, output bytes, output path) for each way in."""
    src_path = tmp_path / "in.pdf"
    src_path.write_bytes(src)
    for way in WAYS:
        out_path = tmp_path / f"out-{way}.pdf"
        yield way, redact_through(way, src_path, ZONE, out_path), out_path


def under_zone(c):
    x0, y0, x1, y1 = c["bbox"]
    return x0 < ZONE[2] and x1 > ZONE[0] and y0 < ZONE[3] and y1 > ZONE[1]


def assert_redacted(tmp_path, src, gone=(SECRET,), kept_text=(KEPT,), kept_bytes=()):
    src_path = tmp_path / "in.pdf"
    src_path.write_bytes(src)
    for word in gone:
        assert leak_scan.find_word(src, word), word
    before = redact_sweep.page_chars(corvane_core.Document(src))
    for way, out, out_path in redact_all_ways(tmp_path, src):
        after = redact_sweep.page_chars(corvane_core.Document(out))
        assert redact_sweep.kept_chars_in_place(before, after, [c for c in before if under_zone(c)]) == [], way
        for word in gone:
            assert leak_scan.find_word(out, word) == [], (way, word)
            assert word not in pdftotext(out_path), (way, word)
        for word in kept_text:
            assert word in pdftotext(out_path), (way, word)
        for word in kept_bytes:
            assert leak_scan.find_word(out, word), (way, word)
        assert len(leak_scan.cut_at_every_eof(out)) == 1
        assert qpdf_status(out_path) <= qpdf_status(src_path), way


def assert_refused(tmp_path, src, reason):
    src_path = tmp_path / "in.pdf"
    src_path.write_bytes(src)
    for way in WAYS:
        out_path = tmp_path / f"out-{way}.pdf"
        out_path.unlink(missing_ok=True)
        with pytest.raises(RuntimeError, match=rf"^cannot redact page 0: .*{reason}"):
            redact_through(way, src_path, ZONE, out_path)
        assert not out_path.exists(), way


def form(content: bytes, font: int, extra: str = "", resources: str = None) -> Stream:
    res = resources if resources is not None else FONT_RESOURCES.format(font=font)
    return Stream(f"/Type /XObject /Subtype /Form /BBox [0 0 612 792] {res} {extra}", content, flate=True)


# --- limits that failed open -------------------------------------------------------------------

def nested_forms_file(depth):
    objs = simple_page_objects(content=b"/Fm0 Do " + SHOW_KEPT)
    font = 5
    page_resources(objs, 3, "/XObject << /Fm0 10 0 R >>")
    for level in range(depth):
        num = 10 + level
        if level + 1 < depth:
            res = f"/Resources << /Font << /F1 {font} 0 R >> /XObject << /Fm0 {num + 1} 0 R >> >>"
            objs[num] = form(b"q /Fm0 Do Q", font, resources=res)
        else:
            objs[num] = form(SHOW_SECRET, font)
    return build_pdf(objs)


def repeated_big_form_file():
    # 1.26 MB of content, painted 60 times far off the page and then once over the zone.
    filler = b"(" + b"x" * 1_260_000 + b") Tx "
    content = b"".join(b"q 1 0 0 1 5000 5000 cm /Fm0 Do Q " for _ in range(60)) + b"/Fm0 Do " + SHOW_KEPT
    objs = simple_page_objects(content=content)
    page_resources(objs, 3, "/XObject << /Fm0 10 0 R >>")
    objs[10] = form(filler + SHOW_SECRET, 5)
    return build_pdf(objs)


def test_content_past_the_rewrite_limits_refuses_the_page(tmp_path):
    assert_refused(tmp_path, nested_forms_file(10), "nested more than 8 levels")
    assert_refused(tmp_path, repeated_big_form_file(), "MiB of content")
    # The S under the zone advances by more than a number can say: written as any number, the
    # glyphs after it, placed past the range before, would come back onto the page.
    past_range = b"BT /F1 24 Tf 72 700 Td " + b"9" * 40 + b" Tc (SECRETWORD) Tj ET"
    assert_refused(tmp_path, build_pdf(simple_page_objects(content=past_range)), "advances past the range of numbers")
    # Within the depth the nested form is rewritten.
    assert_redacted(tmp_path, nested_forms_file(6))


def form_painting_itself_file(step: int):
    # The form shows KEPTWORD at y = 400 and paints itself `step` pt higher, again and again.
    objs = simple_page_objects(content=b"/Fm0 Do " + SHOW_SECRET)
    page_resources(objs, 3, "/XObject << /Fm0 10 0 R >>")
    objs[10] = Stream("/Type /XObject /Subtype /Form /BBox [0 380 612 440] " + FONT_RESOURCES.format(font=5),
                      SHOW_KEPT + f" 1 0 0 1 0 {step} cm /Fm0 Do".encode(), flate=True)
    return build_pdf(objs)


def test_a_form_painting_itself_is_refused(tmp_path):
    # Readers paint such a form at every level (ours 32 deep, not clipped to its box): no rewrite
    # keeps every level in place, so the page is refused, wherever the levels go.
    for step in (300, -300):
        assert_refused(tmp_path, form_painting_itself_file(step), "a form paints itself")


def test_a_form_whose_own_image_has_the_forms_name_keeps_the_image(tmp_path):
    # The page names the form X1; the form's own resources give X1 to an image. The form paints
    # that image, not itself: the redaction takes the secret and keeps the image.
    objs = simple_page_objects(content=b"/X1 Do")
    page_resources(objs, 3, "/XObject << /X1 10 0 R >>")
    objs[10] = form(b"q 50 0 0 50 72 300 cm /X1 Do Q " + SHOW_SECRET + b" " + SHOW_KEPT, 5,
                    resources="/Resources << /Font << /F1 5 0 R >> /XObject << /X1 11 0 R >> >>")
    objs[11] = Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8", b"\x80")
    src = build_pdf(objs)
    assert_redacted(tmp_path, src)
    for way, out, path in redact_all_ways(tmp_path, src):
        assert len(corvane_core.Document(out).get_images(0)) == 1, way


# --- text drawn through soft masks and tiling patterns -----------------------------------------

def soft_mask_file(stray_token=False):
    objs = simple_page_objects(content=b"q /GS1 gs 0 0 612 792 re f Q " + SHOW_KEPT)
    page_resources(objs, 3, "/ExtGState << /GS1 << /Type /ExtGState /SMask << /S /Luminosity /G 10 0 R >> >> >>")
    objs[10] = form(SHOW_SECRET + b" " + b"BT /F1 24 Tf 72 300 Td (MASKKEPT) Tj ET", 5,
                    "/Group << /S /Transparency /CS /DeviceGray >>")
    if stray_token:
        # A bare token among the page's entries, before its /Resources: readers step over it, so
        # the redactor's new resources must land there too, or the page keeps the input's mask.
        objs[3] = objs[3].replace("/Contents", "4Stray /Contents", 1)
    return build_pdf(objs)


def pattern_file():
    objs = simple_page_objects(content=b"/Pattern cs /P1 scn 0 0 612 792 re f " + SHOW_KEPT)
    page_resources(objs, 3, "/Pattern << /P1 10 0 R >>")
    objs[10] = Stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 612 792] "
                      "/XStep 612 /YStep 792 " + FONT_RESOURCES.format(font=5),
                      SHOW_SECRET + b" BT /F1 24 Tf 72 300 Td (CELLKEPT) Tj ET", flate=True)
    return build_pdf(objs)


@pytest.mark.parametrize("build, kept_in_copy", [(soft_mask_file, "MASKKEPT"), (pattern_file, "CELLKEPT"),
                                                 (lambda: soft_mask_file(stray_token=True), "MASKKEPT")])
def test_text_of_soft_masks_and_pattern_cells_under_the_zone_goes(tmp_path, build, kept_in_copy):
    assert_redacted(tmp_path, build(), kept_bytes=(kept_in_copy,))


def type3_file(kept_codes: bytes, through_form=False, through_state=None):
    """A Type 3 font whose glyph s shows PROCSECRET (itself, or through a form of the font's
    resources); "as" is shown under the zone, `kept_codes` 400 pt below it. The font is selected
    by Tf, or only by a graphics state's /Font entry ("gs"), a state that may also set a soft mask
    whose group shows SECRETWORD under the zone ("gs+mask")."""
    select = b"/GS3 gs" if through_state else b"/T3 24 Tf"
    content = (b"BT " + select + b" 72 700 Td (as) Tj ET BT " + select + b" 72 400 Td (" + kept_codes + b") Tj ET " +
               SHOW_KEPT.replace(b"400", b"300"))
    objs = simple_page_objects(content=content)
    if through_state:
        mask = "/SMask << /S /Luminosity /G 25 0 R >> " if through_state == "gs+mask" else ""
        page_resources(objs, 3, f"/ExtGState << /GS3 << /Type /ExtGState {mask}/Font [20 0 R 24] >> >>")
        objs[25] = form(SHOW_SECRET, 5, "/Group << /S /Transparency /CS /DeviceGray >>")
    else:
        page_resources(objs, 3, "/Font << /F1 5 0 R /T3 20 0 R >>".replace("/Font", "/XFont"))
        objs[3] = objs[3].replace("/Font << /F1 5 0 R >> /XFont << /F1 5 0 R /T3 20 0 R >>",
                                  "/Font << /F1 5 0 R /T3 20 0 R >>")
    widths = " ".join(["1000"] * 19)
    xobjects = "/XObject << /TX 24 0 R >> " if through_form else ""
    objs[20] = ("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                "/CharProcs << /a 21 0 R /b 22 0 R /s 23 0 R >> "
                "/Encoding << /Type /Encoding /Differences [97 /a /b 115 /s] >> /FirstChar 97 /LastChar 115 "
                f"/Widths [{widths}] /Resources << /Font << /F1 5 0 R >> {xobjects}>> >>")
    objs[21] = Stream("", b"1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f")
    # Its drawing is marked with ActualText, which no reader places from a glyph: it refuses nothing.
    objs[22] = Stream("", b"1000 0 0 0 1000 1000 d1 /Span << /ActualText (B) >> BDC 100 100 800 800 re f EMC")
    shows = b"BT /F1 500 Tf 0 0 Td (PROCSECRET) Tj ET"
    objs[23] = Stream("", b"1000 0 0 0 1000 1000 d1 " + (b"/TX Do" if through_form else shows))
    objs[24] = form(shows, 5)
    return build_pdf(objs)


def char_procs_of(path) -> set:
    """The glyph names of every /CharProcs in the file, as qpdf reads it."""
    qdf = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(path), "-"], capture_output=True).stdout
    return {frozenset(re.findall(rb"/(\w+)", m)) for m in re.findall(rb"/CharProcs <<(.*?)>>", qdf, re.S)}


@pytest.mark.parametrize("through_state", [None, "gs", "gs+mask"])
def test_type3_glyphs_under_the_zone_leave_the_font(tmp_path, through_state):
    gone = ("PROCSECRET", SECRET) if through_state == "gs+mask" else ("PROCSECRET",)
    assert_redacted(tmp_path, type3_file(b"b", through_state=through_state), gone=gone, kept_text=(KEPT,))
    for way, out, path in redact_all_ways(tmp_path, type3_file(b"b", through_state=through_state)):
        assert char_procs_of(path) == {frozenset({b"b"})}, way
    # A kept glyph whose procedure shows text paints it where the rewrite cannot follow.
    assert_refused(tmp_path, type3_file(b"bs", through_state=through_state), "Type 3 glyph")
    assert_refused(tmp_path, type3_file(b"bs", through_form=True, through_state=through_state), "Type 3 glyph")


def test_a_pattern_repeated_too_densely_over_the_zone_is_refused(tmp_path):
    src = pattern_file().replace(b"/XStep 612 /YStep 792", b"/XStep 0.001 /YStep 0.001")
    assert_refused(tmp_path, src, "tiling pattern")


# --- what stays in the file beside the glyphs ---------------------------------------------------

def leftovers_file():
    content = (b"/P <</MCID 0>> BDC " + SHOW_SECRET + b" EMC " + SHOW_KEPT)
    objs = simple_page_objects(content=content)
    objs[3] = objs[3].replace("/Resources", "/PieceInfo << /App << /Private (PIECESECRET) >> >> "
                              "/Annots [20 0 R] /StructParents 0 /Resources")
    objs[1] = ("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [21 0 R] >> /StructTreeRoot 30 0 R "
               "/MarkInfo << /Marked true >> >>")
    objs[20] = "<< /Type /Annot /Subtype /Widget /Rect [72 690 300 720] /Parent 21 0 R /P 3 0 R >>"
    objs[21] = "<< /FT /Tx /T (name) /V (FIELDSECRET) /DV (DEFAULTSECRET) /Kids [20 0 R] >>"
    # No parent tree: the element is found through the tree's /K and its MCID on /Pg.
    objs[30] = "<< /Type /StructTreeRoot /K [31 0 R] >>"
    objs[31] = "<< /Type /StructElem /S /Document /P 30 0 R /K [32 0 R] /T (DOCTITLESECRET) >>"
    objs[32] = ("<< /Type /StructElem /S /P /P 31 0 R /Pg 3 0 R /K 0 /T (TITLESECRET) /Alt (ALTSECRET) "
                "/ActualText (ACTUALSECRET) /E (EXPANSIONSECRET) >>")
    return build_pdf(objs)


def test_values_private_data_and_structure_text_go_with_the_content(tmp_path):
    assert_redacted(tmp_path, leftovers_file(),
                    gone=(SECRET, "PIECESECRET", "FIELDSECRET", "DEFAULTSECRET", "DOCTITLESECRET", "TITLESECRET",
                          "ALTSECRET", "ACTUALSECRET", "EXPANSIONSECRET"))


def test_a_field_value_behind_an_entry_no_walk_reads_refuses_the_redaction(tmp_path):
    # The /V before a brace is found, the /DV after it is not: written, the default value stayed.
    src = leftovers_file().replace(b"/V (FIELDSECRET) /DV", b"/V (FIELDSECRET) /X { /DV")
    assert_refused(tmp_path, src, "form field")


# --- page keys written twice or with escapes ------------------------------------------------------

def page_with_contents_entries(entries: str) -> bytes:
    """The secret and the kept word in content stream 9, a decoy in stream 4, the page naming them
    with `entries`."""
    objs = simple_page_objects(content=b"BT /F1 24 Tf 72 200 Td (DECOYWORD) Tj ET")
    objs[3] = objs[3].replace("/Contents 4 0 R", entries)
    objs[9] = Stream("", SHOW_SECRET + b" " + SHOW_KEPT)
    return build_pdf(objs)


def test_a_key_written_twice_reads_as_its_last_entry(tmp_path):
    # pdftotext and PDFium show the page's last /Contents; the reader took the first, and the
    # redaction left the content they show as it was.
    src = page_with_contents_entries("/Contents 4 0 R /Contents 9 0 R")
    (tmp_path / "twice.pdf").write_bytes(src)
    assert pdftotext(tmp_path / "twice.pdf").split() == [SECRET, KEPT]
    assert corvane_core.Document(src).get_text_plain(0).split() == [SECRET, KEPT]
    assert_redacted(tmp_path, src)


@pytest.mark.parametrize("entries", ["/Cont#65nts 9 0 R", "/Contents 4 0 R /Cont#65nts 9 0 R"])
def test_a_page_key_spelled_with_escapes_reads_and_refuses_the_redaction(tmp_path, entries):
    # Every reader decodes the name and shows stream 9; this one read the page without it, and
    # the redaction lost the page's text or kept the secret. Written back, the escaped entry
    # would stay beside the new one: refused.
    src = page_with_contents_entries(entries)
    assert corvane_core.Document(src).get_text_plain(0).split() == [SECRET, KEPT]
    assert_refused(tmp_path, src, "spells its /Contents key with #xx escapes")


def form_under_the_zone_file(category="/XObject", subtype="/Form", filter_name=None):
    """The secret drawn by a form the page paints, the kept word by the page."""
    objs = simple_page_objects(content=SHOW_KEPT + b" /Fm0 Do")
    page_resources(objs, 3, f"{category} << /Fm0 10 0 R >>")
    data = SHOW_SECRET
    extra = ""
    if filter_name:
        data, extra = zlib.compress(data), f" /Filter {filter_name}"
    objs[10] = Stream(f"/Type /XObject /Subtype {subtype} /BBox [0 0 612 792]{extra} "
                      "/Resources << /Font << /F1 5 0 R >> >>", data)
    return build_pdf(objs)


@pytest.mark.parametrize("names", [{"category": "/XObj#65ct"}, {"subtype": "/F#6frm"},
                                   {"filter_name": "/Fl#61teDecode"}],
                         ids=["category-key", "subtype-value", "filter-name"])
def test_names_spelled_with_escapes_are_the_names_they_spell(tmp_path, names):
    # PDFium and poppler paint the form; the reader did not, and the redaction kept its text.
    assert_redacted(tmp_path, form_under_the_zone_file(**names))


def xfa_file(content=SHOW_SECRET + b" " + SHOW_KEPT, inline_form=False):
    # The XFA template shows the page's text again, its data holds the field's value; XFA-aware
    # viewers draw them instead of the page (/NeedsRendering).
    objs = simple_page_objects(content=content)
    acroform = "<< /Fields [21 0 R] /XFA [(template) 22 0 R (datasets) 23 0 R] >>"
    objs[1] = ("<< /Type /Catalog /Pages 2 0 R /NeedsRendering true /AcroForm "
               + (acroform if inline_form else "20 0 R") + " >>")
    objs[20] = acroform
    objs[21] = "<< /FT /Tx /T (name) /Rect [72 300 300 330] /Subtype /Widget /P 3 0 R >>"
    objs[22] = Stream("", b"<template><subform><draw><value><text>SECRETWORD</text></value></draw></subform></template>",
                      flate=True)
    objs[23] = Stream("", b"<xfa:datasets><xfa:data><name>XFAVALUESECRET</name></xfa:data></xfa:datasets>")
    return build_pdf(objs)


@pytest.mark.parametrize("inline_form", [False, True])
def test_an_xfa_form_goes_with_the_content(tmp_path, inline_form):
    assert_redacted(tmp_path, xfa_file(inline_form=inline_form), gone=(SECRET, "XFAVALUESECRET"))
    for way, out, path in redact_all_ways(tmp_path, xfa_file(inline_form=inline_form)):
        assert b"/XFA" not in out and b"/NeedsRendering" not in out and b"/Fields" in out, way
        assert qpdf_status(path) == 0, way
    # A redaction that removes nothing leaves the form whole.
    for way, out, _ in redact_all_ways(tmp_path, xfa_file(content=SHOW_KEPT, inline_form=inline_form)):
        assert leak_scan.find_word(out, "XFAVALUESECRET"), way


# --- ActualText that the reader places where no glyph stands -------------------------------------

LONG_ACTUAL = b"SECRETWORD " + b"x" * 80


@pytest.mark.parametrize("content", [
    # Closed with nothing shown inside: placed at the text position.
    b"BT /F1 24 Tf 72 700 Td /Span << /ActualText (SECRETWORD) >> BDC EMC ET",
    # What it stands for shown by an operator no reader knows (a string glued to a stray byte).
    b"BT /F1 24 Tf 72 700 Td /Span << /ActualText (SECRETWORD) >> BDC (Public) Tj\xe9 EMC ET",
    # Placed when another sequence opens inside it, before the pen moves on past the zone.
    b"BT /F1 24 Tf 72 700 Td /Span << /ActualText (SECRETWORD) >> BDC /Span << /MCID 0 >> BDC EMC 400 0 Td EMC ET",
    # A marked point.
    b"BT /F1 24 Tf 72 700 Td /Span << /ActualText (SECRETWORD) >> DP ET",
    # Never closed: placed at the end of the stream, where the pen has moved into the zone.
    b"BT /F1 24 Tf 500 400 Td /Span << /ActualText (SECRETWORD) >> BDC -428 300 Td ET",
    # A list whose tag is no name, and one below another dictionary: the reader takes their text.
    b"BT /F1 24 Tf 72 700 Td 5 << /ActualText (SECRETWORD) >> BDC EMC ET",
    b"BT /F1 24 Tf 72 700 Td /Span << /ActualText (SECRETWORD) >> << /MCID 0 >> BDC EMC ET",
    b"BT /F1 24 Tf 72 700 Td << /ActualText (SECRETWORD) >> /Span /P0 BDC EMC ET",
    b"BT /F1 24 Tf 72 700 Td 5 << /ActualText (SECRETWORD) >> DP ET",
    b"BT /F1 24 Tf 72 700 Td /Span << /ActualText (SECRETWORD) >> << /MCID 0 >> DP ET",
    # Lists that have text below the one read: read in its place once it has lost its own.
    b"BT /F1 24 Tf 72 700 Td << /ActualText (SECRETWORD) >> /Span << /ActualText (OTHERWORD) >> DP ET",
    b"BT /F1 24 Tf 72 700 Td << /ActualText (SECRETWORD) >> /Span << /ActualText (OTHERWORD) >> BDC EMC ET",
    # Too long to try every last part of it from the pen.
    b"BT /F1 2 Tf 72 700 Td /Span << /ActualText (" + LONG_ACTUAL + b") >> BDC EMC ET",
    # After an empty name, and after a stray bracket or a brace that no walk of the list's entries
    # delimits, which the reader steps over to take the text; one list never closed.
    b"BT /F1 24 Tf 72 700 Td /Span << /X / /ActualText (SECRETWORD) >> BDC EMC ET",
    b"BT /F1 24 Tf 72 700 Td << / ] /ActualText (SECRETWORD) >> BDC (Public) Tj EMC ET",
    b"BT /F1 24 Tf 72 700 Td /Span << /Lang { /ActualText (SECRETWORD) >> BDC (Public) Tj EMC ET",
    b"BT /F1 24 Tf 72 700 Td /Span << / ] /ActualText (SECRETWORD) >> BDC (SECRETWORD) Tj",
])
def test_actual_text_placed_under_the_zone_goes(tmp_path, content):
    assert_redacted(tmp_path, build_pdf(simple_page_objects(content=SHOW_KEPT + b" " + content)))


def test_actual_text_placed_beside_the_zone_stays(tmp_path):
    content = b"BT /F1 24 Tf 72 400 Td /Span << /ActualText (KEPTACTUAL) >> BDC EMC ET " + SHOW_SECRET
    src = build_pdf(simple_page_objects(content=content))
    for way, out, _ in redact_all_ways(tmp_path, src):
        text = corvane_core.Document(out).get_text_plain(0)
        assert "KEPTACTUAL" in text and SECRET not in text, way


def test_actual_text_of_a_form_goes_only_where_placed_under_the_zone(tmp_path):
    # No glyph of the form is removed: the placement under the zone is painted from a copy all the
    # same, without the text; the one 400 pt below keeps it.
    objs = simple_page_objects(content=b"/Fm0 Do q 1 0 0 1 0 -400 cm /Fm0 Do Q")
    page_resources(objs, 3, "/XObject << /Fm0 10 0 R >>")
    objs[10] = form(b"BT /F1 24 Tf 72 700 Td /Span << /ActualText (SECRETWORD) >> BDC EMC ET", 5)
    src = build_pdf(objs)
    assert corvane_core.Document(src).get_text_plain(0).count(SECRET) == 2
    for way, out, _ in redact_all_ways(tmp_path, src):
        chars = redact_sweep.page_chars(corvane_core.Document(out))
        assert [c for c in chars if under_zone(c)] == [], way
        assert "".join(c["c"] for c in chars) == SECRET, way
        assert min(c["bbox"][1] for c in chars) > 400, way


# --- shared forms and property lists -------------------------------------------------------------

def form_on_two_pages_file():
    objs = simple_page_objects(pages=2, content=b"/Fm0 Do")
    for page in (3, 5):
        page_resources(objs, page, "/XObject << /Fm0 10 0 R >>")
    objs[10] = form(SHOW_SECRET + b" " + SHOW_KEPT, 7)
    return build_pdf(objs)


def form_twice_on_one_page_file():
    # The second placement stands 400 pt below the zone.
    objs = simple_page_objects(content=b"/Fm0 Do q 1 0 0 1 0 -400 cm /Fm0 Do Q")
    page_resources(objs, 3, "/XObject << /Fm0 10 0 R >>")
    objs[10] = form(SHOW_SECRET, 5)
    return build_pdf(objs)


def test_a_shared_form_loses_glyphs_only_where_the_zone_lies(tmp_path):
    src = form_on_two_pages_file()
    before = [redact_sweep.page_chars(corvane_core.Document(src), p) for p in (0, 1)]
    for way, out, path in redact_all_ways(tmp_path, src):
        after = [redact_sweep.page_chars(corvane_core.Document(out), p) for p in (0, 1)]
        assert redact_sweep.kept_chars_in_place(before[0], after[0], [c for c in before[0] if under_zone(c)]) == []
        assert redact_sweep.kept_chars_in_place(before[1], after[1], []) == []
        assert SECRET not in pdftotext(path, 0) and KEPT in pdftotext(path, 0), way
        assert SECRET in pdftotext(path, 1) and KEPT in pdftotext(path, 1), way
        assert qpdf_status(path) == 0
    for way, out, path in redact_all_ways(tmp_path, form_twice_on_one_page_file()):
        words = re.findall(r'yMin="([\d.]+)"[^>]*>([^<]*)<', subprocess.run(
            ["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True).stdout)
        assert [(round(float(y)), w) for y, w in words if w == SECRET] == [(475, SECRET)], (way, words)
        # The page paints the copy under the zone and the input's form below it; nothing else.
        page = corvane_core.Document(out).get_text_plain(0)
        assert page.count(SECRET) == 1, way


def shared_property_list_file():
    content = b"/Span /P0 BDC " + SHOW_SECRET + b" EMC " + SHOW_KEPT
    objs = simple_page_objects(pages=2, content=content)
    for page in (3, 5):
        page_resources(objs, page, "/Properties << /P0 10 0 R >>")
    objs[10] = "<< /ActualText (SHAREDACTUAL) /Lang (en) >>"
    return build_pdf(objs)


def named_lists_of_pages(path):
    """For each page in order, the text its resources give /P0, references followed (qpdf's view)."""
    qdf = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(path), "-"], capture_output=True).stdout
    objects = {int(n): body for n, body in re.findall(rb"(?m)^(\d+) 0 obj\n(.*?)\nendobj", qdf, re.S)}
    lists = []
    for num in sorted(objects):
        body = objects[num]
        if not re.search(rb"/Type /Page\b", body):
            continue
        m = re.search(rb"/P0 (\d+) 0 R", body)
        lists.append(objects[int(m.group(1))] if m else body[body.find(b"/P0"):])
    return lists


def test_a_shared_property_list_keeps_its_text_for_the_other_page(tmp_path):
    for way, out, path in redact_all_ways(tmp_path, shared_property_list_file()):
        first, second = named_lists_of_pages(path)
        assert b"SHAREDACTUAL" not in first and b"/Lang" in first, (way, first)
        assert b"SHAREDACTUAL" in second, (way, second)
        assert SECRET not in pdftotext(path, 0) and KEPT in pdftotext(path, 0), way
        assert SECRET in pdftotext(path, 1) and KEPT in pdftotext(path, 1), way
        assert qpdf_status(path) == 0


# The XObject a name paints is the resource dictionary's own key, the last where it is written
# twice, as other readers take it; a name inside one of its values names nothing. Our reader took
# the last "/Fm0 n 0 R" written anywhere in the dictionary, the redaction the first key: the two
# painted different objects, and the form's text under the zone stayed.
@pytest.mark.parametrize("xobjects", [
    "/Fm0 9 0 R /Fm0 8 0 R",                                # the form written second
    "/Fm0 8 0 R /Fm0 9 0 R",                                # the form written first
    "/Fm0 2 0 R /Resources << /XObject << /Fm0 8 0 R >> >>",  # the form's name inside a value
])
def test_the_form_a_name_paints_is_the_one_redacted(xobjects):
    pdfium = pytest.importorskip("pypdfium2")
    if not shutil.which("pdftotext"):
        pytest.skip("poppler-utils are needed")
    form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >>",
                  b"BT /F1 9 Tf 10 10 Td (Form text) Tj ET")
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               f"/Resources << /Font << /F1 7 0 R >> /XObject << {xobjects} >> >> >>",
            4: Stream("", b"q /Fm0 Do Q"), 7: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", 8: form,
            9: Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", b"")}
    src = build_pdf(objs)

    def shown(pdf):
        ours = corvane_core.Document(pdf).get_text_plain(0).strip()
        poppler = subprocess.run(["pdftotext", "-", "-"], input=pdf, capture_output=True).stdout.decode().strip()
        theirs = pdfium.PdfDocument(pdf)[0].get_textpage().get_text_range().strip()
        return ours, poppler, theirs

    before = shown(src)
    assert len(set(before)) == 1, before  # every reader paints the same form
    out = corvane_core.Document(src).redact_pages_bytes({0: [[0, 700, 300, 792]]})
    assert shown(out) == ("", "", "")


# --- numbers that readers take apart ----------------------------------------------------------

@pytest.mark.parametrize("content", [
    b"BT /F1 24 Tf 72 700 Td 0 -600Td (SECRETWORD) Tj ET",    # PDFium: one unknown keyword
    b"BT /F1 24 Tf 72 700-600 Td (SECRETWORD) Tj ET",          # PDFium: the number 700
    b"BT /F1 24 Tf 72 700 Td [0-30000 (SECRETWORD)] TJ ET",    # PDFium: no kerning at all
], ids=["number-glued-to-an-operator", "sign-inside-a-number", "sign-inside-a-kerning"])
def test_numbers_that_readers_take_apart_refuse_the_redaction(tmp_path, content):
    # PDFium shows the secret under the zone, where this reader (as poppler) moved it away or off
    # the page: the redaction kept it, and PDFium still showed it there in the output.
    pdfium = pytest.importorskip("pypdfium2")
    src = build_pdf(simple_page_objects(content=SHOW_KEPT + b" " + content))
    (tmp_path / "shown.pdf").write_bytes(src)
    page = pdfium.PdfDocument(str(tmp_path / "shown.pdf"))[0]
    text = page.get_textpage()
    left, bottom, right, top = text.get_charbox(text.get_text_range().index(SECRET))
    height = page.get_height()
    assert left < ZONE[2] and right > ZONE[0] and height - top < ZONE[3] and height - bottom > ZONE[1]
    assert_refused(tmp_path, src, "where readers take a number apart differently")


# --- characters as PDFium draws them -----------------------------------------------------------

def pdfium_chars(pdf):
    """(character, box) of every character but blanks that PDFium reads on page 0 of `pdf` (bytes
    or a path), the box top-down as zones are given."""
    pdfium = pytest.importorskip("pypdfium2")
    page = pdfium.PdfDocument(pdf if isinstance(pdf, bytes) else str(pdf))[0]
    text, height = page.get_textpage(), page.get_height()
    boxes = [(text.get_text_range(k, 1), text.get_charbox(k)) for k in range(text.count_chars())]
    return [(c, (l, height - t, r, height - b)) for c, (l, b, r, t) in boxes if c.strip()]


def meets(box, zone, share=0.0):
    """Whether `box` overlaps `zone` by more than `share` of its own area."""
    w = min(box[2], zone[2]) - max(box[0], zone[0])
    h = min(box[3], zone[3]) - max(box[1], zone[1])
    return w > 0 and h > 0 and w * h > share * (box[2] - box[0]) * (box[3] - box[1])


def chars_left_in(pdf, zone, share=0.0):
    return [c for c, box in pdfium_chars(pdf) if meets(box, zone, share)]


# --- widths the font's dictionary leaves out --------------------------------------------------

MISSING_WIDTH_DESCRIPTOR = ("<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 0 1000 1000] "
                            "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 {entry}>>")
IDENTITY_TO_UNICODE = Stream("", b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                                 b"<0000> <FFFF> endcodespacerange 1 beginbfrange <0000> <00FF> <0000> endbfrange "
                                 b"endcmap CMapName currentdict /CMap defineresource pop end end")


def simple_font(widths, entry):
    return {5: f"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica {widths} /FontDescriptor 9 0 R >>",
            9: MISSING_WIDTH_DESCRIPTOR.format(entry=entry)}


def composite_font(widths):
    # Helvetica as a CID font with two-byte codes equal to the characters' own.
    return {5: "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [9 0 R] "
               "/ToUnicode 11 0 R >>",
            9: "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) "
               f"/Ordering (Identity) /Supplement 0 >> {widths} >>",
            11: IDENTITY_TO_UNICODE}


def shown_with(font, text):
    if "/Type0" in font[5]:
        return b"<" + "".join("%04X" % ord(c) for c in text).encode() + b">"
    return b"(" + text.encode() + b")"


@pytest.mark.parametrize("font", [
    simple_font("/FirstChar 65 /LastChar 65 /Widths [600]", "/MissingWidth 1000 "),
    simple_font("/FirstChar 65 /LastChar 65 /Widths [600]", ""),
    simple_font("/FirstChar 66 /LastChar 66 /Widths [0]", "/MissingWidth 1000 "),
    composite_font(""),
    composite_font("/DW 0"),
    composite_font("/W [66 66 2000]"),
    {**simple_font("/FirstChar 12 0 R /LastChar 66 /Widths [600 600]", ""), 12: "65"},
    {**simple_font("/FirstChar 65 /LastChar 65 /Widths [600]", "/MissingWidth 12 0 R "), 12: "1000"},
    simple_font("/Widths [" + "500 " * 128 + "]", ""),
    {**composite_font("/DW 12 0 R"), 12: "500"},
    simple_font("/FirstChar 32 /LastChar 126 /Widths [" + "100 " * 95 + "]", ""),
    composite_font("/DW 100"),
], ids=["missing-width", "no-missing-width", "entry-of-0", "cid-without-w", "cid-dw-0", "cid-w-for-one",
        "first-char-by-reference", "missing-width-by-reference", "no-first-char", "cid-dw-by-reference",
        "narrow-widths", "cid-narrow-default"])
def test_glyphs_are_placed_and_redacted_as_drawn(tmp_path, font):
    # PDFium and poppler give the codes past a simple font's /Widths array its /MissingWidth, 0
    # without it, an entry of 0 no advance, and a CID without a /W entry the descendant's /DW
    # (1000 without one, 0 kept); they follow references to the numbers, and read the array from
    # code 0 without /FirstChar. The reader gave such codes Helvetica's own widths (or the number
    # of the reference), so that the text stood elsewhere than drawn, and a zone over where the
    # end of the word is drawn kept it. A glyph is drawn whole whatever its width: where the width
    # is narrower, the zone over the right of its drawing kept it too.
    objs = simple_page_objects(content=b"BT /F1 24 Tf 72 700 Td " + shown_with(font, "BBBBB SECRETWORD") + b" Tj ET "
                               b"BT /F1 24 Tf 72 400 Td " + shown_with(font, KEPT) + b" Tj ET")
    objs.update(font)
    src = build_pdf(objs)
    src_path = tmp_path / "in.pdf"
    src_path.write_bytes(src)

    ours = [(c["c"], c["bbox"]) for b in corvane_core.Document(src).get_rawdict(0)["blocks"]
            for line in b.get("lines", []) for s in line["spans"] for c in s["chars"] if c["c"].strip()]
    peer = pdfium_chars(src_path)
    assert [c for c, _ in ours] == [c for c, _ in peer]
    assert all(abs(a[0] - b[0]) < 5 for (_, a), (_, b) in zip(ours, peer))  # PDFium's boxes are ink
    # A zone over the right half of the word as drawn.
    word = [box for c, box in peer if box[1] < 200][6:]
    zone = (word[0][0] - 1, 70, word[-1][2] + 1, 100)
    out_path = tmp_path / "out.pdf"
    out_path.write_bytes(corvane_core.Document(src).redact_pages_bytes({0: [zone]}))
    assert chars_left_in(out_path, zone) == []
    assert KEPT in pdftotext(out_path)


@pytest.mark.parametrize("widths, scaling, widths_fit", [
    ("/DW 0", -100, False), ("/W [32 126 1000]", 200, True), ("/W [32 126 1000]", 50, True),
    ("/W [32 126 500]", 100, False), ("/DW 0 /W [32 126 1000]", 100, True),
], ids=["mirrored", "widened", "narrowed", "half-width-entries", "entries-over-a-default-of-0"])
def test_vertical_glyphs_stand_across_as_drawn(tmp_path, widths, scaling, widths_fit):
    # A vertical glyph is drawn from its own origin half its horizontal width (its /W entry, else
    # /DW) to the left of the pen's line, and horizontal scaling, which moves no pen there, scales
    # it across: mirrored to the left of the line, or twice as wide. The reader took half the
    # font's /DW for every glyph and kept every box one em wide to the right, and a zone over a
    # glyph as drawn kept it. Where the widths fit the glyphs, the reader's boxes hold them.
    font = composite_font(widths)
    font[5] = font[5].replace("/Identity-H", "/Identity-V")
    objs = simple_page_objects(content=f"BT /F1 24 Tf {scaling} Tz 300 700 Td ".encode() + shown_with(font, SECRET)
                               + b" Tj ET BT /F1 24 Tf 100 Tz 100 700 Td " + shown_with(font, KEPT) + b" Tj ET")
    objs.update(font)
    src = build_pdf(objs)

    drawn = [box for c, box in pdfium_chars(src) if box[0] > 200]
    assert len(drawn) == len(SECRET)
    ours = [c["bbox"] for b in corvane_core.Document(src).get_rawdict(0)["blocks"] for line in b.get("lines", [])
            for s in line["spans"] for c in s["chars"] if c["bbox"][0] > 200]
    assert len(ours) == len(SECRET)
    if widths_fit:
        assert all(o[0] <= d[0] + 1 and d[2] <= o[2] + 1 for o, d in zip(ours, drawn))
    # A zone over the far side of the glyphs as drawn, away from the pen's line.
    x0, x1 = min(b[0] for b in drawn), max(b[2] for b in drawn)
    zone = (x0, 50, x0 + (x1 - x0) / 3, 792) if scaling < 0 else (x1 - (x1 - x0) / 3, 50, x1, 792)
    out_path = tmp_path / "out.pdf"
    out_path.write_bytes(corvane_core.Document(src).redact_pages_bytes({0: [zone]}))
    assert chars_left_in(out_path, zone) == []
    assert KEPT in pdftotext(out_path)


def square_boxes(glyphs):
    """Glyphs given as {name: (dx, advance)} as 450-unit squares standing 50 + dx units right of
    their origin, .notdef first (500 wide at the origin unless given)."""
    names = [".notdef"] + sorted(set(glyphs) - {".notdef"})
    return {n: (50 + glyphs.get(n, (0, 500))[0], 0, 450, 700, glyphs.get(n, (0, 500))[1]) for n in names}


def boxes_truetype(glyphs, cmaps):
    """A TrueType program of square_boxes(glyphs) with the cmaps given ({(platform, encoding):
    {code: name}}), the glyph names kept."""
    pytest.importorskip("fontTools")
    return box_fonts.truetype_program(square_boxes(glyphs), cmaps)


def boxes_cff(glyphs, encoding):
    """A bare CFF program of the same boxes, with the built-in encoding given ({code: name})."""
    pytest.importorskip("fontTools")
    return box_fonts.cff_program(square_boxes(glyphs), encoding)


def shifted_truetype(dx):
    """Capitals drawn `dx` units right of their origin, 500 wide, in a Unicode cmap."""
    return boxes_truetype({chr(c): (dx, 500) for c in range(65, 91)}, {(3, 1): {c: chr(c) for c in range(65, 91)}})


def embedded_program_page(program, flags, font_entries, cff=False):
    objs = simple_page_objects(content=SHOW_SECRET + b" " + SHOW_KEPT)
    subtype, file_key = ("Type1", "FontFile3") if cff else ("TrueType", "FontFile2")
    objs[5] = f"<< /Type /Font /Subtype /{subtype} /BaseFont /ABCDEF+Boxes {font_entries} /FontDescriptor 9 0 R >>"
    objs[9] = (f"<< /Type /FontDescriptor /FontName /ABCDEF+Boxes /Flags {flags} /FontBBox [-2000 0 3500 700] "
               f"/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /{file_key} 10 0 R >>")
    objs[10] = Stream("/Subtype /Type1C" if cff else "", program, flate=True)
    return build_pdf(objs)


WIDTHS_500 = "/FirstChar 65 /LastChar 90 /Widths [" + "500 " * 26 + "]"


def assert_zone_over_drawn_char_empties(tmp_path, src, index=2):
    secret = [box for c, box in pdfium_chars(src) if box[1] < 200]
    assert len(secret) == len(SECRET)
    x0, y0, x1, y1 = secret[index]
    zone = (x0 + 2, y0 + 2, x1 - 2, y1 - 2)
    out_path = tmp_path / "out.pdf"
    out_path.write_bytes(corvane_core.Document(src).redact_pages_bytes({0: [zone]}))
    assert chars_left_in(out_path, zone) == []
    assert KEPT in pdftotext(out_path)


@pytest.mark.parametrize("dx", [3000, -2000], ids=["drawn-to-the-right", "drawn-to-the-left"])
def test_glyphs_an_embedded_program_draws_away_from_their_origin_go(tmp_path, dx):
    # A program may draw a glyph anywhere about its origin. The redaction weighed a glyph as drawn
    # from its origin to its advance, and a zone over a glyph drawn three ems further on kept it.
    assert_zone_over_drawn_char_empties(tmp_path, embedded_program_page(shifted_truetype(dx), 32, WIDTHS_500))


NEAR = {chr(c): (0, 500) for c in range(65, 91)}
FAR = {"far" + chr(c): (3000, 500) for c in range(65, 91)}


SYMBOL_AND_UNICODE_CMAPS = {(3, 1): {c: chr(c) for c in range(65, 91)},
                            (3, 0): {0xF000 + c: "far" + chr(c) for c in range(65, 91)}}


def test_glyphs_readers_take_from_other_tables_go(tmp_path):
    # Which glyph of an embedded TrueType program stands for a code depends on the tables a
    # reader looks in: PDFium draws a symbolic font's code with the glyph of its symbol cmap, the
    # reader measured the glyph of its text in the Unicode cmap, and a zone over the glyph PDFium
    # draws, three ems from the other, kept it.
    program = boxes_truetype({**NEAR, **FAR}, SYMBOL_AND_UNICODE_CMAPS)
    assert_zone_over_drawn_char_empties(tmp_path, embedded_program_page(program, 4, WIDTHS_500))


@pytest.mark.parametrize("cmap, flags", [
    ((3, 0), 36),
    ((1, 0), 32),
], ids=["symbol-cmap-marked-both", "mac-cmap-beside-glyph-names"])
def test_glyphs_drawn_as_notdef_go(tmp_path, cmap, flags):
    # PDFium finds no glyph for the codes and draws .notdef, three ems on, where the reader
    # weighed the glyph the cmap gives: for a program with a symbol cmap alone marked both
    # symbolic and not, and for one with a Mac cmap alone and glyph names, which PDFium looks the
    # codes' names up in (FreeType makes a Unicode cmap of those that name a character, "space"
    # here), none of them "A" to "Z".
    glyphs = {".notdef": (3000, 500), "space": (0, 500), **{"g" + chr(c): (0, 500) for c in range(65, 91)}}
    base = 0xF000 if cmap == (3, 0) else 0
    program = boxes_truetype(glyphs, {cmap: {base + c: "g" + chr(c) for c in range(65, 91)}})
    assert_zone_over_drawn_char_empties(tmp_path, embedded_program_page(program, flags, WIDTHS_500))


def test_cids_a_program_has_no_glyph_for_go_where_notdef_is_drawn(tmp_path):
    # A CID that the CIDToGIDMap sends to glyph 0 is drawn as the program's .notdef, three ems on;
    # the reader measured no glyph for it, weighed it by its box alone, and a zone over the
    # .notdef PDFium draws kept it.
    glyphs = {".notdef": (3000, 500), **{chr(c): (0, 500) for c in range(65, 91)}}
    program = boxes_truetype(glyphs, {(3, 1): {c: chr(c) for c in range(65, 91)}})
    gids = [0 if c == ord("C") else c - 64 if 65 <= c <= 90 else 0 for c in range(256)]
    font = composite_font("/W [32 126 500] /CIDToGIDMap 13 0 R /FontDescriptor 12 0 R")
    font[9] = font[9].replace("/Helvetica", "/ABCDEF+Boxes")
    font[5] = font[5].replace("/Helvetica", "/ABCDEF+Boxes")
    objs = simple_page_objects(content=b"BT /F1 24 Tf 72 700 Td " + shown_with(font, SECRET) + b" Tj ET "
                               b"BT /F1 24 Tf 72 400 Td " + shown_with(font, KEPT) + b" Tj ET")
    objs.update(font)
    objs[12] = ("<< /Type /FontDescriptor /FontName /ABCDEF+Boxes /Flags 4 /FontBBox [-2000 0 3500 700] "
                "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 10 0 R >>")
    objs[10] = Stream("", program, flate=True)
    objs[13] = Stream("", b"".join(g.to_bytes(2, "big") for g in gids), flate=True)
    assert_zone_over_drawn_char_empties(tmp_path, build_pdf(objs))


@pytest.mark.parametrize("glyphs, encoding, flags", [
    ({**{chr(c): (0, 500) for c in range(65, 91)}, "C": (3000, 500), "c.alt": (0, 500)},
     {**{c: chr(c) for c in range(65, 91)}, 67: "c.alt"}, 32),
    ({".notdef": (3000, 500), **{"b" + chr(c): (0, 500) for c in range(65, 91)}}, {}, 4),
], ids=["standard-name-beside-own-encoding", "own-encoding-gives-notdef"])
def test_cff_glyphs_without_an_encoding_go_where_drawn(tmp_path, glyphs, encoding, flags):
    # Without /Encoding, PDFium draws a code of a CFF program not marked symbolic by the standard
    # encoding's name ("C", three ems on), where poppler and the reader take the program's own
    # encoding ("c.alt"); a code the program's own encoding leaves out (it has none here) is drawn as
    # .notdef. A zone over the glyph PDFium draws kept it.
    assert_zone_over_drawn_char_empties(tmp_path, embedded_program_page(boxes_cff(glyphs, encoding), flags, WIDTHS_500,
                                                                        cff=True))


def test_cff_glyphs_go_where_the_glyph_their_name_gives_is_drawn(tmp_path):
    # Two glyphs of a CFF program read as "C": PDFium draws the one the encoding names, "C", three
    # ems from its origin; the reader measured the other, "uni0043", which the character led to.
    glyphs = {**{chr(c): (3000, 500) for c in range(65, 91)}, **{"uni%04X" % c: (0, 500) for c in range(65, 91)}}
    program = boxes_cff(glyphs, {c: chr(c) for c in range(65, 91)})
    assert_zone_over_drawn_char_empties(tmp_path, embedded_program_page(program, 32, WIDTHS_500, cff=True))


@pytest.mark.parametrize("make_page", [
    lambda: embedded_program_page(boxes_truetype({**NEAR, **{n: (0, 1500) for n in FAR}}, SYMBOL_AND_UNICODE_CMAPS),
                                  4, ""),
    lambda: embedded_program_page(shifted_truetype(0), 32, ""),
    lambda: embedded_program_page(boxes_cff(NEAR, {c: chr(c) for c in range(65, 91)}), 32, "", cff=True),
    lambda: embedded_program_page(shifted_truetype(0), 32, "/FirstChar 65 /LastChar 90 /Widths ["
                                  + " ".join("-300" if c == "K" else "500" for c in map(chr, range(65, 91))) + "]"),
], ids=["tables-disagree", "truetype", "cff", "negative-entry"])
def test_widths_readers_take_from_programs_apart_refuse(tmp_path, make_page):
    # Without /Widths PDFium draws an embedded program at its glyphs' advances (of whichever glyph
    # its tables give) and poppler at a standard font's widths, chosen by the font's flags: the
    # text after a kept glyph stood where poppler did not draw it, and a zone over it there kept
    # it. A negative entry is drawn a width of millions by one, backwards by the other.
    assert_refused(tmp_path, make_page(), "a glyph kept beside the zones has a width that readers take differently")


def poppler_ink_in(pdf_path, zone):
    """Whether poppler draws anything dark inside `zone` (top-down points) on page 0."""
    if not shutil.which("pdftoppm"):
        pytest.skip("pdftoppm not installed")
    subprocess.run(["pdftoppm", "-r", "72", "-gray", "-singlefile", str(pdf_path), str(pdf_path) + "-p"], check=True)
    head = open(str(pdf_path) + "-p.pgm", "rb").read().split(b"\n", 3)
    width, _ = map(int, head[1].split())
    pixels = head[3]
    return any(pixels[y * width + x] < 128 for y in range(int(zone[1]), int(zone[3]))
               for x in range(int(zone[0]), int(zone[2])))


def test_vertical_glyphs_go_where_poppler_draws_them_under_horizontal_scaling(tmp_path):
    # poppler does not scale a vertical glyph's position vector by horizontal scaling, PDFium and
    # the reader do: at 50 % poppler draws each glyph a quarter em further left. A zone over the
    # glyphs as poppler draws them, beside both other boxes, kept them.
    font = composite_font("/W [32 126 1000]")
    font[5] = font[5].replace("/Identity-H", "/Identity-V")
    objs = simple_page_objects(content=b"BT /F1 24 Tf 50 Tz 300 700 Td " + shown_with(font, SECRET)
                               + b" Tj ET BT /F1 24 Tf 100 700 Td " + shown_with(font, KEPT) + b" Tj ET")
    objs.update(font)
    src_path = tmp_path / "in.pdf"
    src_path.write_bytes(build_pdf(objs))
    zone = (287, 95, 292, 230)  # PDFium draws them from x = 294, the reader's boxes start there
    assert poppler_ink_in(src_path, zone)
    out_path = tmp_path / "out.pdf"
    out_path.write_bytes(corvane_core.Document(src_path.read_bytes()).redact_pages_bytes({0: [zone]}))
    assert not poppler_ink_in(out_path, zone)
    assert KEPT in pdftotext(out_path)


@pytest.mark.parametrize("ascent, descent", [(50, -10), (-500, -600), (5000, 4000)],
                         ids=["low", "below-the-baseline", "above-the-line"])
@pytest.mark.parametrize("composite", [False, True], ids=["simple", "composite"])
def test_glyphs_are_redacted_where_drawn_whatever_the_ascent(tmp_path, ascent, descent, composite):
    # The descriptor's /Ascent and /Descent place the reader's character boxes; the glyphs are
    # drawn as their program draws them. A zone over the upper half of the glyphs as drawn missed
    # boxes that the descriptor had put lower, higher or elsewhere, and the redaction kept them.
    descriptor = MISSING_WIDTH_DESCRIPTOR.replace("/Ascent 800 /Descent -200",
                                                  f"/Ascent {ascent} /Descent {descent}").format(entry="")
    if composite:
        font = {**composite_font("/FontDescriptor 12 0 R"), 12: descriptor}
    else:
        font = {**simple_font("", ""), 9: descriptor}
    objs = simple_page_objects(content=b"BT /F1 24 Tf 72 700 Td " + shown_with(font, SECRET) + b" Tj ET "
                               b"BT /F1 24 Tf 72 400 Td " + shown_with(font, KEPT) + b" Tj ET")
    objs.update(font)
    src = build_pdf(objs)

    secret = [box for c, box in pdfium_chars(src) if box[1] < 200]
    assert len(secret) == len(SECRET)
    top = min(b[1] for b in secret)
    zone = (60, top, 400, top + 6)  # the upper part of the glyphs as drawn
    out_path = tmp_path / "out.pdf"
    out_path.write_bytes(corvane_core.Document(src).redact_pages_bytes({0: [zone]}))
    assert chars_left_in(out_path, zone) == []
    assert KEPT in pdftotext(out_path)


# --- Type 3 glyphs painted away from their box ---------------------------------------------------

def type3_painting(procedure: bytes, widths="[1000]") -> bytes:
    objs = simple_page_objects(content=b"BT /F2 24 Tf 72 600 Td (AAAA) Tj ET " + SHOW_KEPT)
    objs[3] = objs[3].replace("/Font << /F1 5 0 R >>", "/Font << /F1 5 0 R /F2 20 0 R >>")
    objs[20] = ("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                "/CharProcs << /A 21 0 R >> /Encoding << /Differences [65 /A] >> /FirstChar 65 /LastChar 65 "
                f"/Widths {widths} /Resources << >> /ToUnicode 22 0 R >>")
    objs[21] = Stream("", procedure)
    objs[22] = Stream("", b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                          b"<00> <FF> endcodespacerange 1 beginbfrange <00> <FF> <0000> endbfrange endcmap "
                          b"CMapName currentdict /CMap defineresource pop end end")
    return build_pdf(objs)


@pytest.mark.parametrize("procedure, widths", [
    (b"1000 0 d0 0 5000 800 800 re f", "[1000]"),                                  # five em above
    (b"1000 0 0 5000 800 5800 d1 0 5000 800 800 re f", "[1000]"),                  # so declared
    (b"1000 0 d0 5000 0 800 800 re f", "[1000]"),                                  # five em on
    (b"1000 0 d0 1 0 0 1 0 4000 cm 0 0 800 800 re f", "[1000]"),                    # moved by cm
    (b"1000 0 d0 800 0 0 800 0 5000 cm BI /W 1 /H 1 /BPC 1 /IM true ID \x00 EI", "[1000]"),  # an image
    (b"0 0 d0 0 0 3000 800 re f", "[0]"),                                         # wider than its width
], ids=["above", "above-declared", "further-on", "moved", "image", "no-width"])
def test_type3_glyphs_go_where_their_procedures_paint(tmp_path, procedure, widths):
    # PDFium places a Type 3 character where its procedure paints; the redaction weighed it by its
    # box on the line alone, and a zone over the painting, where PDFium shows the character,
    # kept it.
    src = type3_painting(procedure, widths)

    x0, y0, x1, y1 = [box for c, box in pdfium_chars(src) if c == "A"][-1]
    zone = (x0 + 1, y0 + 1, x1 - 1, y1 - 1)
    out_path = tmp_path / "out.pdf"
    out_path.write_bytes(corvane_core.Document(src).redact_pages_bytes({0: [zone]}))
    assert chars_left_in(out_path, zone) == []
    assert KEPT in pdftotext(out_path)


@pytest.mark.parametrize("procedure, widths, reason", [
    # A shading fills whatever the clip leaves: where such a glyph paints cannot be told.
    (b"1000 0 d0 /Sh0 sh", "[1000]", "paints what no box bounds"),
    # PDFium advances by the procedure's 1000, poppler by the 0 of /Widths: the glyphs after it
    # stand where one of them does not draw them.
    (b"1000 0 d0 0 0 800 800 re f", "[0]", "has a width of 0 where its procedure declares another"),
], ids=["shading", "width-0-declared-1000"])
def test_type3_glyphs_whose_painting_cannot_be_told_refuse(tmp_path, procedure, widths, reason):
    assert_refused(tmp_path, type3_painting(procedure, widths), "a Type 3 glyph kept beside the zones " + reason)


# --- codes that no codespace range holds whole ---------------------------------------------------

def test_bytes_beginning_a_longer_code_are_one_code(tmp_path):
    # Codespace <00>-<80> of one byte and <8140>-<9FFC> of two: 81 30 falls in neither, and PDFium
    # and poppler take it as one two-byte code. The reader took two codes, so that SECRETWORD after
    # it stood a glyph further on than drawn, and a zone over the end of the word as drawn kept it.
    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test def /CIDSystemInfo "
            b"<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def 2 begincodespacerange <00> <80> "
            b"<8140> <9FFC> endcodespacerange 2 begincidrange <00> <80> 0 <8140> <9FFC> 200 endcidrange endcmap "
            b"CMapName currentdict /CMap defineresource pop end end")
    objs = simple_page_objects(content=b"BT /F1 24 Tf 72 700 Td <41813020> Tj (SECRETWORD) Tj ET "
                               b"BT /F1 24 Tf 72 400 Td (KEPTWORD) Tj ET")
    objs[5] = ("<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding 12 0 R /DescendantFonts [9 0 R] "
               "/ToUnicode 11 0 R >>")
    objs[9] = ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Identity) /Supplement 0 >> /W [0 65535 600] >>")
    objs[11] = Stream("", b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> "
                          b"<80> endcodespacerange 1 beginbfrange <00> <80> <0000> endbfrange endcmap CMapName "
                          b"currentdict /CMap defineresource pop end end")
    objs[12] = Stream("/Type /CMap /CMapName /Test", cmap)
    src = build_pdf(objs)

    word = [box for c, box in pdfium_chars(src) if box[1] < 200 and c.isascii()][-4:]  # WORD, as drawn
    zone = (word[0][0] + 1, 70, word[-1][2] - 1, 100)
    out_path = tmp_path / "out.pdf"
    out_path.write_bytes(corvane_core.Document(src).redact_pages_bytes({0: [zone]}))
    assert chars_left_in(out_path, zone) == []
    assert KEPT in pdftotext(out_path)


# --- fonts whose glyphs are known to the renderer alone ------------------------------------------

@pytest.mark.parametrize("widths, descriptor, text_state", [
    ("/DW 0", "/Ascent 800 /Descent -200", b"6 Tc"),        # no advance: the glyphs overlap
    ("/DW 750", "/Ascent 50 /Descent -900", b""),           # a box below the baseline
], ids=["no-advance", "descriptor-below-the-baseline"])
def test_glyphs_of_fonts_without_a_program_are_weighed_as_letters(tmp_path, widths, descriptor, text_state):
    # A font of an unknown name without a program is drawn from a substitute of the renderer's
    # choosing. The redaction weighed its glyphs by their widths and the descriptor alone: zero
    # wide, or below the baseline, where PDFium draws letters, and a zone over a letter as drawn
    # kept it.
    font = composite_font(f"{widths} /FontDescriptor 12 0 R")
    font[5] = font[5].replace("/BaseFont /Helvetica", "/BaseFont /FooSans")
    font[9] = font[9].replace("/BaseFont /Helvetica", "/BaseFont /FooSans")
    font[12] = (f"<< /Type /FontDescriptor /FontName /FooSans /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
                f"{descriptor} /CapHeight 700 /StemV 80 >>")
    objs = simple_page_objects(content=b"BT /F1 40 Tf " + text_state + b" 85 500 Td " + shown_with(font, SECRET) +
                               b" Tj ET BT /F1 24 Tf 72 300 Td " + shown_with(font, KEPT) + b" Tj ET")
    objs.update(font)
    src = build_pdf(objs)

    x0, y0, x1, y1 = [box for c, box in pdfium_chars(src) if box[1] < 400][4]  # the E after SECR
    zone = (x0 + (x1 - x0) * 0.2, y0 + (y1 - y0) * 0.2, x1 - (x1 - x0) * 0.2, y1 - (y1 - y0) * 0.2)
    out_path = tmp_path / "out.pdf"
    out_path.write_bytes(corvane_core.Document(src).redact_pages_bytes({0: [zone]}))
    assert chars_left_in(out_path, zone, share=0.25) == []
    assert KEPT in pdftotext(out_path)


@pytest.mark.parametrize("font", [
    # PDFium draws a code past a Courier font's /Widths array with Courier's own width, poppler
    # with the default (0 here).
    "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 65 /LastChar 65 /Widths [600] >>",
    # PDFium draws an entry that is no number (K's, of the kept word) with 0, poppler with
    # /MissingWidth.
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 90 /Widths [250 "
    + "600 " * 42 + "null " + "600 " * 15 + "] /FontDescriptor 9 0 R >>",
    # PDFium draws every code of an empty array's range with 0, poppler with /MissingWidth.
    "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FirstChar 0 /LastChar 90 /Widths [] "
    "/FontDescriptor 9 0 R >>",
    # Without /Widths or a program, a font whose name is not a standard one every reader knows is
    # drawn from each reader's own substitute: PDFium from one whose widths follow the descriptor,
    # poppler with Helvetica's, this reader with its family's.
    "<< /Type /Font /Subtype /TrueType /BaseFont /FooSans /FontDescriptor 9 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Times /FontDescriptor 9 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Narrow >>",
    # Dingbats marked as a non-symbolic font: PDFium steps a quarter em, poppler by its widths.
    "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /FontDescriptor 9 0 R >>",
], ids=["courier-past-the-array", "entry-no-number-with-missing-width", "empty-array-with-missing-width",
        "unknown-name-without-widths", "name-one-reader-knows", "narrow-face", "dingbats-non-symbolic"])
def test_widths_that_readers_take_differently_refuse(tmp_path, font):
    objs = simple_page_objects(content=SHOW_KEPT + b" " + SHOW_SECRET)
    objs[5] = font
    objs[9] = MISSING_WIDTH_DESCRIPTOR.format(entry="/MissingWidth 500 ")
    assert_refused(tmp_path, build_pdf(objs), "a glyph kept beside the zones has a width that readers take differently")


@pytest.mark.parametrize("font", [
    "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /FontDescriptor 9 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+TimesNewRomanPSMT >>",
    "<< /Type /Font /Subtype /TrueType /BaseFont /CourierNew-BoldItalic /FontDescriptor 9 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-BoldOblique /FontDescriptor 9 0 R >>",
], ids=["arial-bold", "times-new-roman-subset", "courier-new", "helvetica-bold-oblique"])
def test_standard_names_without_widths_are_redacted(tmp_path, font):
    # The names every reader draws with the standard widths, as a standard font or one of its
    # common aliases, are placed alike: the redaction goes on.
    objs = simple_page_objects(content=SHOW_KEPT + b" " + SHOW_SECRET)
    objs[5] = font
    objs[9] = MISSING_WIDTH_DESCRIPTOR.format(entry="")
    assert_redacted(tmp_path, build_pdf(objs))


def test_a_zone_over_the_box_the_reader_gives_takes_a_glyph_drawn_wider(tmp_path):
    # "b" is a thousandth of an em wide by /Widths and drawn whole: a zone over the box the reader
    # gives it (found by the redaction property harness) kept it once the glyph was also weighed
    # as drawn, its wider box pulled in by a tenth past the zone.
    objs = simple_page_objects(content=b"BT /F1 24 Tf 72 700 Td (abc) Tj ET " + SHOW_KEPT)
    objs[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 97 /Widths [0 1] >>"
    src = build_pdf(objs)
    chars = [c for b in corvane_core.Document(src).get_rawdict(0)["blocks"] for line in b.get("lines", [])
             for s in line["spans"] for c in s["chars"]]
    x0, y0, x1, y1 = next(c["bbox"] for c in chars if c["c"] == "b")
    zone = (x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 0.5)
    out = corvane_core.Document(src).redact_pages_bytes({0: [zone]})
    left = [c["c"] for b in corvane_core.Document(out).get_rawdict(0)["blocks"] for line in b.get("lines", [])
            for s in line["spans"] for c in s["chars"]]
    assert "b" not in left and "".join(left).endswith(KEPT)
