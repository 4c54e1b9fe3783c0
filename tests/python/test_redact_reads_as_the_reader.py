"""A redaction reads the content as the page reader does: white space (NUL included), operators
with operands that do not fit, names with #xx escapes, fonts set through the graphics state, word
spacing of two-byte codes and widths of fonts found behind arrays of dictionaries. Each file hides
SECRET under the zone and keeps words outside it; through every way in, the output bytes (every
stream and string decoded, the file cut at every %%EOF) and pdftotext must show no SECRET, and
pdftotext must show the kept words where they were."""
import os
import re
import shutil
import subprocess

import pytest

import corvane_core
import leak_scan
from conftest import CORPUS
from pdf_builder import Stream, build_pdf, simple_page_objects
import redact_sweep
from test_edit_redact_output import redact_through

pytestmark = pytest.mark.skipif(not (shutil.which("pdftotext") and shutil.which("qpdf")),
                                reason="poppler-utils and qpdf are needed")

SECRET = "SECRET"
WAYS = ["pages_bytes", "pages", "rects", "document_from_bytes"]

# Helvetica with every code 32..126 one em wide: a reader that misses the font (default widths of
# about half an em) places the later glyphs of a line far from where they are drawn.
WIDE_FONT = ("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
             "/Widths [" + " ".join(["1000"] * 95) + "] >>")


def pdftotext_words(path):
    """poppler's words with their boxes (top-down)."""
    out = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True, text=True).stdout
    return [(w, tuple(float(v) for v in box))
            for *box, w in re.findall(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<', out)]


def qpdf_status(path):
    return subprocess.run(["qpdf", "--check", str(path)], capture_output=True).returncode


def check_redaction(tmp_path, src: bytes, zone, kept, way):
    """Redacts `zone` (top-down) on page 0 through `way`; SECRET must be gone from the bytes and
    from pdftotext, each word of `kept` must stay where pdftotext had it (within 0.01)."""
    src_path = tmp_path / "in.pdf"
    src_path.write_bytes(src)
    before = pdftotext_words(src_path)
    assert any(SECRET in w for w, _ in before), "pdftotext must see the secret in the input"
    assert leak_scan.find_word(src, SECRET), "the scanner must see the secret in the input"
    out_path = tmp_path / f"out_{way}.pdf"
    out = redact_through(way, src_path, zone, out_path)
    assert leak_scan.find_word(out, SECRET) == []
    for cut in leak_scan.cut_at_every_eof(out):
        assert leak_scan.find_word(cut, SECRET) == []
    assert len(leak_scan.cut_at_every_eof(out)) == 1
    after = pdftotext_words(out_path)
    # Nothing but the kept words: no letter of the secret is left either.
    assert sorted(w for w, _ in after) == sorted(kept), after
    assert leak_scan.find_word(out, SECRET[2:]) == []
    for word in kept:
        [box] = [b for w, b in before if w == word]
        moved = [b for w, b in after if w == word]
        assert moved, (word, after)
        assert all(abs(p - q) <= 0.01 for p, q in zip(box, moved[0])), (word, box, moved[0])
    assert qpdf_status(out_path) <= qpdf_status(src_path)
    return out


def page_with(content: bytes, resources="/Font << /F1 5 0 R >>", font=WIDE_FONT, extra=None):
    objs = simple_page_objects(content=content)
    objs[3] = objs[3].replace("/Resources << /Font << /F1 5 0 R >> >>", f"/Resources << {resources} >>")
    objs[5] = font
    objs.update(extra or {})
    return build_pdf(objs)


# One em per glyph at 20 pt from x 72 on baseline 660: KEEP 72..152, SECRET 172..292, MORE from
# 312; LOW stands far below. The zone covers the secret only.
LINE = b"72 660 Td (KEEP SECRET MORE) Tj"
ZONE = (171, 115, 293, 140)
KEPT = ["KEEP", "MORE", "LOW"]
LOW = b" BT /F1 20 Tf 72 300 Td (LOW) Tj ET"


def nul(text: bytes) -> bytes:
    return text.replace(b" ", b"\0")


SEPARATOR_CASES = {
    # NUL is white space to every reader: 72\0660 Td, (SECRET)\0Tj, Tm and cm operands.
    "nul_in_td": b"BT /F1 20 Tf " + nul(b"72 660 Td") + b" (KEEP ) Tj (SECRET)\0Tj ( MORE) Tj ET",
    "nul_in_tm": b"BT /F1 20 Tf " + nul(b"1 0 0 1 72 660 Tm") + b" (KEEP SECRET MORE)\0Tj ET",
    "nul_in_cm": b"q " + nul(b"1 0 0 1 0 300 cm") + b" BT /F1 20 Tf 72 360 Td (KEEP SECRET MORE) Tj ET Q",
    # A Tf without a font name is no Tf: the size stays 20, not 500.
    "tf_without_name": b"BT /F1 20 Tf 72 660 Td (KEEP ) Tj 5 500 Tf (SECRET MORE) Tj ET",
    # /F#31 is /F1: the font is found and its widths place the secret.
    "escaped_font_name": b"BT /F#31 20 Tf " + LINE + b" ET",
}


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("case", sorted(SEPARATOR_CASES))
def test_content_read_as_the_reader_reads_it(tmp_path, case, way):
    src = page_with(SEPARATOR_CASES[case] + LOW)
    check_redaction(tmp_path, src, ZONE, KEPT, way)


@pytest.mark.parametrize("way", WAYS)
def test_escaped_form_name_is_rewritten(tmp_path, way):
    form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>",
                  b"BT /F1 20 Tf " + LINE + b" ET")
    src = page_with(b"q /Fm#31 Do Q" + LOW, resources="/Font << /F1 5 0 R >> /XObject << /Fm1 20 0 R >>",
                    extra={20: form})
    check_redaction(tmp_path, src, ZONE, KEPT, way)


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("where", ["page", "form", "page_with_soft_mask"])
def test_font_set_through_the_graphics_state(tmp_path, where, way):
    # No Tf at all: /GS1 gs sets the one-em font at 20 pt, from the page's or the form's resources.
    # With a soft mask as well, the same gs paints the mask's group, whose secret goes too.
    states = "/Font << /F1 5 0 R >> /ExtGState << /GS1 << /Font [5 0 R 20] >> >>"
    shown = b"/GS1 gs BT " + LINE + b" ET" + LOW
    if where == "page":
        src = page_with(shown, resources=states)
    elif where == "page_with_soft_mask":
        group = Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency >> "
                       "/Resources << /Font << /F1 5 0 R >> >>", b"BT /F1 20 Tf 172 660 Td (SECRET) Tj ET")
        masked = states.replace("20] >>", "20] /SMask << /S /Luminosity /G 21 0 R >> >>")
        src = page_with(shown, resources=masked, extra={21: group})
    else:
        form = Stream(f"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << {states} >>", shown)
        src = page_with(b"/Fm0 Do", resources="/XObject << /Fm0 20 0 R >>", extra={20: form})
    check_redaction(tmp_path, src, ZONE, KEPT, way)
    # The reader places the glyphs there too, with the font's name.
    chars = [c for b in corvane_core.Document(src).get_rawdict(0)["blocks"] for l in b["lines"]
             for s in l["spans"] for c in s["chars"] if s["font"] == "Helvetica"]
    text = "".join(c["c"] for c in chars)
    assert [round(c["bbox"][0]) for c in chars[text.index(SECRET):][:6]] == [172, 192, 212, 232, 252, 272]


def type0_page(content: bytes) -> bytes:
    """A composite font over Identity-H (two-byte codes), half an em per glyph, its codes 0x0020..
    0x007E reading as the same characters."""
    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def "
            b"1 begincodespacerange <0000> <FFFF> endcodespacerange "
            b"1 beginbfrange <0020> <007E> <0020> endbfrange endcmap CMapName currentdict /CMap defineresource pop end end")
    extra = {
        6: "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDSystemInfo << /Registry (Adobe) "
           "/Ordering (Identity) /Supplement 0 >> /DW 500 /W [32 126 500] /FontDescriptor 7 0 R >>",
        7: "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [0 -200 1000 800] /ItalicAngle 0 "
           "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>",
        8: Stream("", cmap),
    }
    font = "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [6 0 R] /ToUnicode 8 0 R >>"
    return page_with(content, resources="/Font << /F1 9 0 R /F2 5 0 R >>", font=font,
                     extra={**extra, 9: WIDE_FONT})


def two_byte(text: str) -> bytes:
    return b"<" + "".join(f"{ord(c):04X}" for c in text).encode() + b">"


@pytest.mark.parametrize("way", WAYS)
def test_word_spacing_skips_two_byte_spaces(tmp_path, way):
    # KEEP at 72..112, the two-byte spaces (no word spacing) at 112..122 and 182..192, SECRET at
    # 122..182 and MORE from 192: with Tw given to 0x0020 the secret would be read 100 pt on and
    # the glyphs kept after a removed space moved by as much. (The P of KEEP is drawn wider than
    # its half em, to 114.4: the zone starts after it.)
    src = type0_page(b"BT /F2 20 Tf 100 Tw 72 660 Td " + two_byte("KEEP SECRET MORE") + b" Tj ET" + LOW)
    words = [w for w, _ in pdftotext_words_of(tmp_path, src)]
    assert words[:3] == ["KEEP", "SECRET", "MORE"]
    check_redaction(tmp_path, src, (116, 115, 191, 140), ["KEEP", "MORE", "LOW"], way)
    chars = [c for b in corvane_core.Document(src).get_rawdict(0)["blocks"] for l in b["lines"]
             for s in l["spans"] for c in s["chars"]]
    secret = "".join(c["c"] for c in chars).index(SECRET)
    assert [round(c["bbox"][0]) for c in chars[secret:secret + 6]] == [122, 132, 142, 152, 162, 172]


def pdftotext_words_of(tmp_path, pdf: bytes):
    path = tmp_path / "probe.pdf"
    path.write_bytes(pdf)
    return pdftotext_words(path)


# Every way a font dictionary is reached, each behind an array of dictionaries written before the
# key that leads to it (a viewport's /VP [<< /Measure << ... >> >>] hid the page's resources).
ARRAY_OF_DICTS = "/VP [<< /Measure << /Subtype /RL /A [<< /C 1 /U (\\ ) >>] >> /Type /Viewport >>]"


def reached_through(where: str) -> bytes:
    content = b"BT /F1 20 Tf " + LINE + b" ET" + LOW
    objs = simple_page_objects(content=content)
    objs[5] = ("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
               f"{ARRAY_OF_DICTS if where == 'font' else ''} /Widths 12 0 R >>")
    objs[12] = "[" + " ".join(["1000"] * 95) + "]"
    if where == "page":
        objs[3] = objs[3].replace("/Resources", f"{ARRAY_OF_DICTS} /Resources")
    elif where == "parent":
        objs[3] = objs[3].replace("/Resources << /Font << /F1 5 0 R >> >>", "")
        objs[2] = objs[2].replace("/Count", f"{ARRAY_OF_DICTS} /Resources << /Font << /F1 5 0 R >> >> /Count")
    elif where == "form":
        objs[20] = Stream(f"/Type /XObject /Subtype /Form /BBox [0 0 612 792] {ARRAY_OF_DICTS} "
                          "/Resources << /Font << /F1 5 0 R >> >>", content)
        objs[3] = objs[3].replace("/Resources << /Font << /F1 5 0 R >> >>",
                                  "/Resources << /XObject << /Fm0 20 0 R >> >>")
        objs[4] = Stream("", b"/Fm0 Do")
    return build_pdf(objs)


@pytest.mark.parametrize("where", ["page", "parent", "form", "font"])
def test_fonts_behind_arrays_of_dictionaries_are_found(tmp_path, where):
    src = reached_through(where)
    chars = [(s["font"], c) for b in corvane_core.Document(src).get_rawdict(0)["blocks"] for l in b["lines"]
             for s in l["spans"] for c in s["chars"]]
    assert {font for font, _ in chars} == {"Helvetica"}
    line = [c for _, c in chars if abs(c["origin"][1] - 132) < 1]
    assert [round(c["bbox"][2] - c["bbox"][0]) for c in line] == [20] * len(line)
    for way in WAYS:
        check_redaction(tmp_path, src, ZONE, KEPT, way)


AUTOCAD = os.path.join(CORPUS, "pdfs", "pypdf__AutoCad_Diagram.pdf")


@pytest.mark.skipif(not os.path.isfile(AUTOCAD), reason="corpus missing")
def test_autocad_diagram_font_is_found_and_kept_words_stay(tmp_path):
    doc = corvane_core.Document(AUTOCAD)
    spans = [s for b in doc.get_dict(0)["blocks"] for l in b.get("lines", []) for s in l["spans"]]
    assert {s["font"] for s in spans} == {"ArialMT"}
    chars = [c for b in doc.get_rawdict(0)["blocks"] for l in b.get("lines", []) for s in l["spans"]
             for c in s["chars"]]
    widths = {round(c["bbox"][2] - c["bbox"][0], 2) for c in chars if c["c"].isalpha()}
    assert len(widths) > 5  # not one width for every glyph
    # A word that occurs once, redacted: nothing of it left, the other characters where they were.
    r = redact_sweep.redact_one_word(AUTOCAD, tmp_path / "out.pdf")
    assert r and r["leaks"] == [] and r["problems"] == [], r


def page_whose_font_is(where: str, value: str, more_objects=None) -> bytes:
    """KEPTWORD at 24 pt in a font reached through `where`, whose reference is `value`."""
    shown = b"BT /GS1 gs 72 300 Td (KEPTWORD) Tj ET" if where == "state" else b"BT /F1 24 Tf 72 300 Td (KEPTWORD) Tj ET"
    objs = simple_page_objects(content=shown)
    objs.update(more_objects or {})
    if where == "descendant":
        objs[5] = ("<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiMin-W3 /Encoding /90ms-RKSJ-H "
                   f"/DescendantFonts [{value}] >>")
    elif where == "resource":
        objs[3] = objs[3].replace("/F1 5 0 R", f"/F1 {value}")
    else:
        objs[3] = objs[3].replace(">> >>", f">> /ExtGState << /GS1 << /Font [{value} 24] >> >> >>", 1)
    return build_pdf(objs)


def char_boxes(pdf: bytes):
    return [(c["c"], tuple(round(v, 2) for v in c["bbox"]))
            for b in corvane_core.Document(pdf).get_rawdict(0)["blocks"] for l in b["lines"]
            for s in l["spans"] for c in s["chars"] if not c["c"].isspace()]


# What a font reference can name that is no font: no object, an object stream (a file written
# anew leaves it out), stream data after a dictionary no reader can read.
NO_FONT_OBJECTS = {
    "no object": {},
    "object stream": {9: Stream("/Type /ObjStm /N 1 /First 4", b"7 0 << /A 1 >>")},
    # A dictionary in the data is the stream's data, not its dictionary.
    "unreadable dictionary": {9: b"<#< /Length 14 >>\nstream\n<< /Type /A >>\nendstream"},
}


@pytest.mark.parametrize("target", list(NO_FONT_OBJECTS))
@pytest.mark.parametrize("where", ["descendant", "resource", "state"])
def test_a_font_reference_to_no_object_reads_as_null(tmp_path, where, target):
    # A file written anew (every redaction's output) writes a reference to no object, or to an
    # object stream, as null. Read otherwise, a redacted page moved every glyph after the zone
    # (the missing font had one width before and another after), some of them into the zone.
    missing = page_whose_font_is(where, "9 0 R", NO_FONT_OBJECTS[target])
    null = page_whose_font_is(where, "null")
    before = char_boxes(missing)
    assert before == char_boxes(null)
    x0, y0, x1, y1 = before[3][1]
    out = corvane_core.Document(missing).redact_pages_bytes({0: [(x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 0.5)]})
    assert char_boxes(out) == before[:3] + before[4:]


# Spellings of a reference to the font at 9 that some readers take and others do not: with a sign,
# with bytes glued to the "R" or to the generation, with a NUL between the parts, past INT_MAX.
ODD_REFERENCES = ["9 0R", "9 -0 R", "+9 0 R", "9 0 RG", "9 0R24", "9\x000 R", "9 0\x00R", "4294967305 0 R"]


@pytest.mark.parametrize("where", ["resource", "state"])
def test_a_reference_keeps_its_reading_through_the_rewrite(where):
    # The font at 9 is one em wide for every code, and 9 is renumbered in the output (object 7
    # is named by nothing). Before, the rewrite kept "9 0R" and the like as written and renumbered
    # "9\x000 R", which the reader takes for no reference: the redacted page took another object,
    # or none, for its font or this font for none, and its kept glyphs moved, into the zone too.
    for value in ODD_REFERENCES:
        src = page_whose_font_is(where, value, {7: "<< /Unused 1 >>", 9: WIDE_FONT})
        before = char_boxes(src)
        x0, y0, x1, y1 = before[3][1]
        out = corvane_core.Document(src).redact_pages_bytes({0: [(x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 0.5)]})
        assert char_boxes(out) == before[:3] + before[4:], value


# The widths of the font at 9 (object 10), as a damaged or unusual file writes them, and the
# width the reader takes for "E" (at 24 pt).
WIDTHS_AS_READ = {
    # Stray bytes and a dictionary after the array: the rewrite wrote the dictionary in its place.
    "bytes after the array": ("[" + " 900" * 95 + "] x\n<< /Type /Annot /A 1 >>", {}, 21.6),
    # Indirect numbers: the reader took "11 0 R" for the widths 11, 0 and 0; the rewrite wrote the
    # reference anew, or null, and the glyphs after it moved.
    "an indirect width": ("[ 900 11 0 R" + " 900" * 93 + "]", {11: "800"}, 19.2),
    # A reference to nothing is null: "E" is drawn with the default width, 0 without /MissingWidth,
    # and the widths after it stay.
    "a reference to nothing": ("[ 900 40 0 R" + " 900" * 93 + "]", {}, 0.0),
    # Stream data after the array, or inside it, behind a dictionary: the rewrite wrote the stream
    # with its dictionary and no array, and the font took default widths.
    "a stream after the array": ("[" + " 900" * 95 + "]\n<< /Length 3 >>\nstream\nabc\nendstream", {}, 21.6),
    "a stream inside the array": ("[" + " 900" * 50 + "\n<< /Length 9 0 R >>\nstream\n" + " 900" * 45 + " ]", {},
                                  21.6),
    # The array after a stray bracket, and stream data behind it: the reader takes the body's
    # first "[" for the widths; the rewrite wrote the stream alone.
    "a stray bracket before the array": ("][" + " 900" * 95 + "\n<< /Length 3 >>\nstream\nabc ]\nendstream", {},
                                         21.6),
    # An object stream, left out of a file written anew and named there as null: the reader took
    # the first array in its data for the widths.
    "an object stream": (Stream("/Type /ObjStm /N 1 /First 4", b"7 0 [" + b" 900" * 95 + b" ]"), {}, 16.01),
}


@pytest.mark.parametrize("case", list(WIDTHS_AS_READ))
def test_widths_are_written_as_read(case):
    widths, more, e_width = WIDTHS_AS_READ[case]
    wide = WIDE_FONT.replace("/Widths [" + " ".join(["1000"] * 95) + "]", "/FirstChar 68 /Widths 10 0 R")
    wide = wide.replace("/FirstChar 32 ", "")
    src = page_whose_font_is("resource", "9 0 R", {9: wide, 10: widths, **more})
    before = char_boxes(src)
    assert round(before[1][1][2] - before[1][1][0], 2) == e_width
    x0, y0, x1, y1 = before[3][1]
    out = corvane_core.Document(src).redact_pages_bytes({0: [(x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 0.5)]})
    assert char_boxes(out) == before[:3] + before[4:]


# The page's font, also named as a kid of the page tree, its dictionary broken so that the reader
# finds its keys by a plain search. The rewrite restated that node with a node's keys alone: the
# font lost its /BaseFont and widths, and the kept glyphs after the zone moved.
FONT_AND_KID = {
    "unclosed array": "<< [ /BaseFont /Times-Bold >>",
    "unclosed array, widths": ("<< [ /Subtype /Type1 /BaseFont /Times-Bold /FirstChar 32 /LastChar 126 "
                               "/Widths [" + " 1000" * 95 + "] >>"),
    "unclosed string": "<< /Type /Font (/BaseFont /Times-Bold >>",
    "whole dictionary": "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>",
}


@pytest.mark.parametrize("case", sorted(FONT_AND_KID))
def test_a_font_that_is_also_a_page_tree_kid_keeps_its_keys(case):
    objs = simple_page_objects(content=b"BT /F1 24 Tf 72 300 Td (KEPTWORD) Tj ET")
    objs[2] = objs[2].replace("[3 0 R]", "[3 0 R 5 0 R]")
    objs[5] = FONT_AND_KID[case]
    src = build_pdf(objs)
    before = char_boxes(src)
    assert round(before[0][1][2] - before[0][1][0], 2) != 16.01  # not Helvetica's K
    x0, y0, x1, y1 = before[3][1]
    out = corvane_core.Document(src).redact_pages_bytes({0: [(x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 0.5)]})
    assert corvane_core.Document(out).page_count() == 1
    assert char_boxes(out) == before[:3] + before[4:]


def test_a_page_tree_nodes_broken_box_is_written_as_read():
    # The box inherited from the node holds a string that never closes: the reader cuts the array
    # at its balancing bracket and reads its four numbers. The node written anew left the box out,
    # and the redacted page took the default size, every glyph placed 592 pt lower (top-down).
    objs = simple_page_objects(content=b"BT /F1 24 Tf 72 100 Td (KEPTWORD) Tj ET")
    objs[3] = objs[3].replace("/MediaBox [0 0 612 792] ", "")
    objs[2] = objs[2].replace(" >>", " /MediaBox [0 0 300 200 (x] >>")
    src = build_pdf(objs)
    assert corvane_core.Document(src).page_rect(0) == [0.0, 0.0, 300.0, 200.0]
    before = char_boxes(src)
    x0, y0, x1, y1 = before[3][1]
    out = corvane_core.Document(src).redact_pages_bytes({0: [(x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 0.5)]})
    assert corvane_core.Document(out).page_rect(0) == [0.0, 0.0, 300.0, 200.0]
    assert char_boxes(out) == before[:3] + before[4:]


def test_new_objects_take_no_number_a_packed_object_names(tmp_path):
    # The page, packed in an object stream, names as its font the number that comes after every
    # object of the file: the first number a new object would take. Given to the redacted page's
    # new content, it would make that stream the page's font.
    def page(font_number):
        objs = simple_page_objects(content=b"BT /F1 24 Tf 72 300 Td (KEPTWORD) Tj ET")
        objs[3] = objs[3].replace("/F1 5 0 R", f"/F1 {font_number} 0 R")
        return build_pdf(objs, xref="stream", objstm=(3,))
    src = page(int(re.search(rb"/Size (\d+)", page(99)).group(1)))
    before = char_boxes(src)
    x0, y0, x1, y1 = before[3][1]
    out = corvane_core.Document(src).redact_pages_bytes({0: [(x0 - 0.5, y0 - 0.5, x1 + 0.5, y1 + 0.5)]})
    assert char_boxes(out) == before[:3] + before[4:]
