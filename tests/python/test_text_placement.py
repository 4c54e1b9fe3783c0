"""Where the text of a page lands: vertical writing, right-to-left lines, word gaps, spacing,
ActualText and line ends, through the whole stack from content stream to the page outputs."""
import pathlib

import pytest

import corvane_core
from pdf_builder import Stream, build_pdf

FIXTURES = pathlib.Path(__file__).parent / "fixtures" / "reading"


def page_pdf(content: bytes, fonts: dict, extra_objs=None) -> bytes:
    """One page with the given fonts (/F1 -> object number) and content stream."""
    font_refs = " ".join(f"/{name} {num} 0 R" for name, num in fonts.items())
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                f"/Resources << /Font << {font_refs} >> >> >>"),
            4: Stream("", content)}
    objs.update(extra_objs or {})
    return build_pdf(objs)


def to_unicode(pairs: dict, code_bytes=1) -> Stream:
    width = 2 * code_bytes
    lo, hi = "0" * width, "F" * width
    entries = "\n".join(f"<{code:0{width}X}> <{''.join(f'{ord(c):04X}' for c in text)}>"
                        for code, text in pairs.items())
    body = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
            f"1 begincodespacerange <{lo}> <{hi}> endcodespacerange {len(pairs)} beginbfchar\n{entries}\n"
            "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end")
    return Stream("", body.encode())


def simple_font_objs(num: int, mapping: dict, width=500) -> dict:
    """A simple font (object num) whose glyphs are all `width` wide, mapped by a ToUnicode CMap."""
    widths = " ".join([str(width)] * 95)
    return {num: (f"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
                  f"/Widths [{widths}] /ToUnicode {num + 1} 0 R >>"),
            num + 1: to_unicode(mapping)}


def cjk_font_objs(num: int, mapping: dict) -> dict:
    """A two-byte Identity-H font (object num) of 1000-unit glyphs, mapped by a ToUnicode CMap."""
    return {num: (f"<< /Type /Font /Subtype /Type0 /BaseFont /Cjk /Encoding /Identity-H "
                  f"/DescendantFonts [{num + 1} 0 R] /ToUnicode {num + 2} 0 R >>"),
            num + 1: ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cjk /CIDSystemInfo "
                      "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 >>"),
            num + 2: to_unicode(mapping, code_bytes=2)}


def lines_of(doc, page=0):
    out = []
    for block in doc.get_rawdict(page)["blocks"]:
        for line in block.get("lines", []):
            out.append([ch for span in line["spans"] for ch in span["chars"]])
    return out


@pytest.mark.parametrize("name, text", [
    ("vertical-three-glyphs.pdf", "あいう"),
    ("rtl-lam-alef-ligature.pdf", "سلام"),
    ("rtl-two-code-points-one-glyph.pdf", "سلام"),
    ("actualtext-fi-ligature.pdf", "fi ok"),
])
def test_fixture_text(name, text):
    doc = corvane_core.Document(str(FIXTURES / name))
    assert doc.get_text_plain(0) == text
    assert doc.extract_text(0) == text
    assert len(lines_of(doc)) == 1


def test_vertical_glyph_boxes_follow_the_pen():
    # 12 pt glyphs from the pen at y 700 (92 from the top) downwards, one em each.
    doc = corvane_core.Document(str(FIXTURES / "vertical-three-glyphs.pdf"))
    (line,) = lines_of(doc)
    for i, ch in enumerate(line):
        x0, y0, x1, y1 = ch["bbox"]
        assert y0 == pytest.approx(92 + 12 * i, abs=0.01)
        assert y1 == pytest.approx(104 + 12 * i, abs=0.01)
        assert x0 == pytest.approx(94, abs=0.01) and x1 == pytest.approx(106, abs=0.01)


# Hebrew set in pieces, each drawn left to right, the pieces in reading order from the right:
# "אב " then "15", "(ג)(", "4" and ") דה" each start left of what was drawn before.
HEBREW = {ord("a"): "\u05d0", ord("b"): "\u05d1", ord("c"): "\u05d2", ord("d"): "\u05d3", ord("e"): "\u05d4",
          ord(" "): " ", ord("("): "(", ord(")"): ")", ord("1"): "1", ord("4"): "4", ord("5"): "5"}
HEBREW_PIECES = [(200, " ba"), (190, "15"), (170, "()c("), (165, "4"), (145, "ed )")]


def test_rtl_line_drawn_in_pieces_stays_one_line():
    escaped = [(x, s.replace("(", "\\(").replace(")", "\\)")) for x, s in HEBREW_PIECES]
    content = b" ".join(f"BT /F1 10 Tf {x} 700 Td ({s}) Tj ET".encode() for x, s in escaped)
    doc = corvane_core.Document(page_pdf(content, {"F1": 5}, simple_font_objs(5, HEBREW)))
    assert doc.get_text_plain(0) == "\u05d0\u05d1 15(\u05d2)(4) \u05d3\u05d4"
    assert len(lines_of(doc)) == 1
    # A piece on another baseline, or far to the left, is still a line of its own.
    apart = content + b" BT /F1 10 Tf 60 700 Td (ab) Tj ET BT /F1 10 Tf 200 680 Td (ab) Tj ET"
    doc = corvane_core.Document(page_pdf(apart, {"F1": 5}, simple_font_objs(5, HEBREW)))
    assert len(lines_of(doc)) == 3


@pytest.mark.parametrize("content, text", [
    # Character spacing taken back in TJ: a table's digits stay one line.
    (b"BT /F1 10 Tf 12 Tc 100 700 Td [(1) 1200 (2) 1200 (3)] TJ ET", "123"),
    # Letter-spaced text stays one word.
    (b"BT /F1 10 Tf 3 Tc 100 700 Td (HELLO) Tj ET", "HELLO"),
    (b"BT /F1 10 Tf -1 Tc 100 700 Td (HELLO) Tj ET", "HELLO"),
    # A gap that spacing does not explain is still a word gap.
    (b"BT /F1 10 Tf 3 Tc 100 700 Td [(AB) -500 (CD)] TJ ET", "AB CD"),
    # Columns set apart by spacing stay apart: "0", "2,2" and "1" in three columns.
    (b"BT /F1 10 Tf 40 Tc 100 700 Td [(02) 4000 (,) 4000 (21)] TJ ET", "0\n2,2\n1"),
])
def test_character_spacing(content, text):
    ascii_map = {c: chr(c) for c in range(32, 127)}
    doc = corvane_core.Document(page_pdf(content, {"F1": 5}, simple_font_objs(5, ascii_map)))
    assert doc.get_text_plain(0) == text


def test_character_spacing_does_not_widen_glyph_boxes():
    ascii_map = {c: chr(c) for c in range(32, 127)}
    content = b"BT /F1 10 Tf 12 Tc 100 700 Td [(1) 1200 (2)] TJ ET"
    doc = corvane_core.Document(page_pdf(content, {"F1": 5}, simple_font_objs(5, ascii_map)))
    (line,) = lines_of(doc)
    assert [ch["bbox"][2] - ch["bbox"][0] for ch in line] == pytest.approx([5, 5])


@pytest.mark.parametrize("gap, text", [
    (0, "山田太郎"),
    (100, "山田太郎"),      # justification
    (230, "山田 太郎"),     # the gap a word processor leaves around a Latin word or a number
    (500, "山田 太郎"),     # a name set apart
])
def test_word_gaps_next_to_cjk(gap, text):
    cjk = {1: "山", 2: "田", 3: "太", 4: "郎"}
    content = f"BT /F1 10 Tf 100 700 Td [<00010002> -{gap} <00030004>] TJ ET".encode()
    doc = corvane_core.Document(page_pdf(content, {"F1": 5}, cjk_font_objs(5, cjk)))
    assert doc.get_text_plain(0) == text


def test_latin_word_in_cjk_text_is_set_apart():
    cjk = {1: "日", 2: "本"}
    latin = {c: chr(c) for c in range(32, 127)}
    content = (b"BT /F1 10 Tf 1 0 0 1 100 700 Tm <0001> Tj /F2 10 Tf 1 0 0 1 113 700 Tm (TeX) Tj "
               b"/F1 10 Tf 1 0 0 1 131 700 Tm <0002> Tj ET")
    objs = {**cjk_font_objs(5, cjk), **simple_font_objs(8, latin)}
    doc = corvane_core.Document(page_pdf(content, {"F1": 5, "F2": 8}, objs))
    assert doc.get_text_plain(0) == "日 TeX 本"


@pytest.mark.parametrize("first, second, size, gap, text", [
    # A file name in a font of its own, 1.3 pt after a word at 8.97 pt (0.145 em): a word gap.
    ("F1", "F2", 8.97, 1.3, "File name"),
    ("F1", "F2", 8.97, 0.6, "Filename"),   # italic correction or a logo's kern: no gap
    ("F1", "F1", 8.97, 1.3, "Filename"),   # kerning within one font stays a kern
    # A change of size counts as a change of font; the gap is measured in the smaller em
    # (1.0 pt is 0.1 em at 10 pt but 0.125 em at 8 pt).
    ("F1", "F1s", 8.0, 1.0, "File name"),
    # Formulas: a letter's italic correction before a bracket, a raised script.
    ("F1", "F2)", 8.97, 1.3, "File)"),
    ("F1", "F1^", 8.0, 1.0, "File2"),
])
def test_word_gap_at_a_change_of_font(first, second, size, gap, text):
    latin = {c: chr(c) for c in range(32, 127)}
    x = 100 + 4 * 0.5 * size + gap  # "File" is four 500-unit glyphs
    second_size = 10.0 if second in ("F1s", "F1^") else size
    font = second[:2]
    shown, y = {"F2)": ("\\)", 700), "F1^": ("2", 703)}.get(second, ("name", 700))
    content = (f"BT /F1 {size} Tf 100 700 Td (File) Tj ET BT /{font} {second_size} Tf {x:.3f} {y} Td ({shown}) Tj ET"
               ).encode()
    objs = {**simple_font_objs(5, latin), **simple_font_objs(8, latin)}
    objs[8] = objs[8].replace("/Helvetica", "/Courier")
    doc = corvane_core.Document(page_pdf(content, {"F1": 5, "F2": 8}, objs))
    assert doc.get_text_plain(0) == text


@pytest.mark.parametrize("gap, text", [
    (0.0, "版はGitHub"),
    (1.0, "版はGitHub"),
    (1.5, "版は GitHub"),   # a Latin word in a font of its own, set apart by less than 0.2 em
])
def test_latin_word_after_cjk_in_a_font_of_its_own(gap, text):
    cjk = {1: "版", 2: "は", 3: "中"}
    latin = {c: chr(c) for c in range(32, 127)}
    content = (f"BT /F1 10 Tf 100 700 Td <00010002> Tj ET BT /F2 10 Tf {120 + gap:.3f} 700 Td (GitHub) Tj ET"
               ).encode()
    objs = {**cjk_font_objs(5, cjk), **simple_font_objs(8, latin)}
    doc = corvane_core.Document(page_pdf(content, {"F1": 5, "F2": 8}, objs))
    assert doc.get_text_plain(0) == text
    # Between two CJK fonts the CJK rule holds: 0.15 em is justification, not a space.
    content = b"BT /F1 10 Tf 100 700 Td <00010002> Tj ET BT /F2 10 Tf 121.5 700 Td <0003> Tj ET"
    objs = {**cjk_font_objs(5, cjk), **cjk_font_objs(8, cjk)}
    doc = corvane_core.Document(page_pdf(content, {"F1": 5, "F2": 8}, objs))
    assert doc.get_text_plain(0) == "版は中"


# Vocalised Arabic and pointed Hebrew as HarfBuzz shapes them with DejaVu Sans (2048 units per
# em): glyph, code point, advance, x offset, y offset, in the visual order it gives them, which
# draws every mark before its base. Arabic bases are their presentation forms.
ARABIC_SHAPED = [
    (1403, 0x652, 0, 138, -350), (5340, 0xFEE2, 1363, 0, 0), (1401, 0x650, 0, -12, -600), (5350, 0xFEEC, 944, 0, 0),
    (1401, 0x650, 0, -213, -350), (5259, 0xFE91, 570, 0, 0), (5352, 0xFEEE, 1058, 0, 0),
    (1400, 0x64F, 0, -173, 450), (5338, 0xFEE0, 678, 0, 0), (1400, 0x64F, 0, -12, 150), (5329, 0xFED7, 979, 0, 0),
    (3, 0x20, 651, 0, 0), (5354, 0xFEF0, 1707, 0, 0), (1401, 0x650, 0, -12, -150), (5325, 0xFED3, 979, 0, 0)]
HEBREW_SHAPED = [
    (1332, 0x5DD, 1359, 0, 0), (1305, 0x5B8, 0, -163, 0), (1331, 0x5DC, 1164, 0, 0), (1306, 0x5B9, 0, 0, 0),
    (1324, 0x5D5, 558, 0, 0), (1337, 0x5E2, 1282, 0, 0), (3, 0x20, 651, 0, 0), (1332, 0x5DD, 1359, 0, 0),
    (1306, 0x5B9, 0, 0, 0), (1324, 0x5D5, 558, 0, 0), (1331, 0x5DC, 1164, 0, 0), (1305, 0x5B8, 0, 0, 0),
    (1314, 0x5C1, 0, 0, 0), (1344, 0x5E9, 1451, 0, 0)]
# A Latin line the same way, where HarfBuzz draws the mark after its base: q, combining acute, f.
LATIN_SHAPED = [(84, 0x71, 1300, 0, 0), (690, 0x301, 0, -165, 0), (73, 0x66, 721, 0, 0)]


def is_mark_glyph(glyph) -> bool:
    import unicodedata
    return unicodedata.category(chr(glyph[1])) == "Mn"


def marks_after_bases(glyphs):
    """Every mark that leads its base in drawing order moved to follow it."""
    out, marks = [], []
    for glyph in glyphs:
        if is_mark_glyph(glyph):
            marks.append(glyph)
        else:
            out += [glyph] + marks
            marks = []
    return out + marks


def shaped_line_pdf(shaped, reordered: bool) -> bytes:
    """The glyphs at the places HarfBuzz gives them, drawn in its order or with every mark moved to
    the other side of its base in drawing order; a Type0 font whose ToUnicode gives the letters."""
    import unicodedata
    pen, placed = 100.0, []
    for gid, cp, advance, dx, dy in shaped:
        placed.append((gid, cp, pen + dx * 20 / 2048, 100 + dy * 20 / 2048))
        pen += advance * 20 / 2048
    if reordered:
        # HarfBuzz draws a right-to-left run's marks before their bases, a left-to-right run's after.
        marks_lead = any(cp >= 0x590 for _, cp, _, _ in placed)
        placed = marks_after_bases(placed) if marks_lead else marks_after_bases(placed[::-1])[::-1]
    content = b"BT /F1 20 Tf " + b" ".join(b"1 0 0 1 %.3f %.3f Tm <%04X> Tj" % (x, y, gid) for gid, _, x, y in placed)
    widths = " ".join(f"{gid} [{advance * 1000 / 2048:.1f}]" for gid, _, advance, _, _ in shaped)
    letters = {gid: unicodedata.normalize("NFKC", chr(cp)) for gid, cp, *_ in shaped}
    cmap = to_unicode(letters, code_bytes=2)
    objs = {5: ("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
                "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>"),
            6: ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
                f"/Ordering (Identity) /Supplement 0 >> /DW 0 /W [{widths}] >>"),
            7: cmap}
    return page_pdf(content + b" ET", {"F1": 5}, objs)


@pytest.mark.parametrize("reordered", [False, True], ids=["harfbuzz-order", "marks-on-the-other-side"])
@pytest.mark.parametrize("shaped, text", [
    (ARABIC_SHAPED, "فِى قُلُوبِهِمْ"),
    (HEBREW_SHAPED, "שָׁלוֹם עוֹלָם"),
    (LATIN_SHAPED, "q\u0301f"),
], ids=["arabic", "hebrew", "latin"])
def test_marks_follow_the_base_they_are_drawn_over(shaped, reordered, text):
    import unicodedata
    doc = corvane_core.Document(shaped_line_pdf(shaped, reordered))
    read = doc.get_text_plain(0)
    assert unicodedata.normalize("NFD", read) == unicodedata.normalize("NFD", text)
    assert read == text


def test_control_codes_are_no_text():
    # Helvetica without a map for codes 1 and 3: the glyphs are unknown, not control characters.
    objs = {5: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    doc = corvane_core.Document(page_pdf(b"BT /F1 10 Tf 100 700 Td (A\\003B\\001) Tj ET", {"F1": 5}, objs))
    for text in (doc.get_text_plain(0), doc.extract_text(0)):
        assert text == "A\ufffdB\ufffd"


@pytest.mark.parametrize("end, plain, extracted", [
    ("-", "abcdef", "abcdef"),
    ("\\227", "abc\u2014\ndef", "abc\u2014\ndef"),   # em dash (WinAnsi 0x97)
    ("\\226", "abc\u2013\ndef", "abc\u2013\ndef"),   # en dash
])
def test_line_final_dashes(end, plain, extracted):
    objs = {5: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
    content = f"BT /F1 10 Tf 100 700 Td (abc{end}) Tj 0 -12 Td (def) Tj ET".encode()
    doc = corvane_core.Document(page_pdf(content, {"F1": 5}, objs))
    assert doc.get_text_plain(0) == plain
    assert doc.extract_text(0) == extracted


@pytest.mark.parametrize("actual, shown, text", [
    ("<FEFF32FF>", "(AB)", "\u32ff"),        # one character standing for two glyphs
    ("(xy)", "(ABC)", "xy"),
    ("(ABC)", "(ABC)", "ABC"),
    ("(AxC)", "(ABC)", "AxC"),
])
def test_actual_text_stands_for_all_its_glyphs(actual, shown, text):
    objs = simple_font_objs(5, {c: chr(c) for c in range(32, 127)})
    content = f"BT /F1 10 Tf 100 700 Td /Span << /ActualText {actual} >> BDC {shown} Tj EMC ET".encode()
    doc = corvane_core.Document(page_pdf(content, {"F1": 5}, objs))
    assert doc.get_text_plain(0) == text
    (line,) = lines_of(doc)
    # The characters cover the glyphs they stand for, and no more.
    x0 = min(ch["bbox"][0] for ch in line)
    x1 = max(ch["bbox"][2] for ch in line)
    assert x0 == pytest.approx(100, abs=0.01)
    assert x1 == pytest.approx(100 + 5 * (len(shown) - 2), abs=0.01)


@pytest.mark.parametrize("huge", [
    # A scale whose square overflows a float: infinite size at a finite origin, in the text's
    # font and in another.
    f"/F1 1 Tf 1{'0' * 20} 0 0 1{'0' * 20} 10 10 Tm",
    f"/F2 1 Tf 1{'0' * 20} 0 0 1{'0' * 20} 10 10 Tm",
    # An invisible glyph a million units tall, whose tenth of an em holds the whole page.
    "3 Tr /F2 1000000 Tf 1 0 0 1 300 400 Tm",
])
def test_a_huge_glyph_hides_no_other_glyph(huge):
    # Every later "A" of the page still reads, wherever it is.
    ascii_map = {c: chr(c) for c in range(32, 127)}
    content = (f"BT {huge} (A) Tj ET "
               "BT /F1 12 Tf 100 700 Td (AB) Tj ET BT /F1 12 Tf 100 600 Td (BA) Tj ET").encode()
    objs = {**simple_font_objs(5, ascii_map), **simple_font_objs(7, ascii_map)}
    doc = corvane_core.Document(page_pdf(content, {"F1": 5, "F2": 7}, objs))
    placed = ["".join(ch["c"] for ch in line) for line in lines_of(doc)]
    assert placed.count("AB") == 1 and placed.count("BA") == 1, placed
