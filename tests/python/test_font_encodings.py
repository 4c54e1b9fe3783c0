"""Fonts read as the file means them: a simple font without an encoding of its own reads its
codes through its program's built-in encoding (Type 1, CFF, symbolic TrueType), and a Type 1 font
without a program through the standard encoding. Fixtures are written by the tests: Type 1
programs from the installed Latin Modern fonts, CFF and TrueType programs built with fontTools."""
import io
import pathlib
import unicodedata

import pytest

import corvane_core
from pdf_builder import Stream, build_pdf

LM = pathlib.Path("/usr/share/texmf/fonts/type1/public/lm")


def page_pdf(content: bytes, font_objs: dict) -> bytes:
    """One page showing `content` with /F1 = object 5; `font_objs` from 5 on."""
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> >>"),
            4: Stream("", content)}
    objs.update(font_objs)
    return build_pdf(objs)


def show(*strings: bytes) -> bytes:
    """Each string on a line of its own."""
    lines = b" ".join(b"(" + s.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b") Tj 0 -20 Td"
                      for s in strings)
    return b"BT /F1 12 Tf 72 720 Td " + lines + b" ET"


def text_of(pdf: bytes) -> str:
    return unicodedata.normalize("NFKC", corvane_core.Document(pdf).get_text_plain(0))


def pfb_font_file(path: pathlib.Path) -> Stream:
    """A .pfb's three segments as a /FontFile stream."""
    data, parts = path.read_bytes(), []
    i = 0
    while i + 6 <= len(data) and data[i] == 0x80 and data[i + 1] in (1, 2):
        n = int.from_bytes(data[i + 2:i + 6], "little")
        parts.append(data[i + 6:i + 6 + n])
        i += 6 + n
    assert len(parts) == 3, path
    lengths = " ".join(f"/Length{k + 1} {len(p)}" for k, p in enumerate(parts))
    return Stream(lengths, b"".join(parts), flate=True)


def simple_font(subtype: str, base: str, file_key: str | None, program: Stream | None, flags: int,
                encoding: str = "") -> dict:
    descriptor = (f"<< /Type /FontDescriptor /FontName /{base} /Flags {flags} /FontBBox [0 -250 1000 900] "
                  f"/ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 80"
                  + (f" {file_key} 7 0 R" if file_key else "") + " >>")
    objs = {5: f"<< /Type /Font /Subtype /{subtype} /BaseFont /{base} /FontDescriptor 6 0 R {encoding}>>",
            6: descriptor}
    if program is not None:
        objs[7] = program
    return objs


needs_lm = pytest.mark.skipif(not (LM / "lmr10.pfb").exists(), reason="Latin Modern Type 1 fonts not installed")

# Latin Modern's built-in encoding puts fi at 0x81, fl at 0x82, the curly double quotes at 0x93
# and 0x94, the dashes at 0x96 and 0x97: read as themselves they are C1 controls.
LM_LINES = (b"\x93Interfacing with C\x94", b"C header \x81les", b"\x82oor 1\x962 \x97 end")


@needs_lm
@pytest.mark.parametrize("flags, encoding, expected", [
    # No /Encoding: the program's own encoding.
    (32, "", ["\u201cInterfacing with C\u201d", "C header files", "floor 1\u20132 \u2014 end"]),
    (4, "", ["\u201cInterfacing with C\u201d", "C header files", "floor 1\u20132 \u2014 end"]),
    # A symbolic font's differences apply over its program's own encoding.
    (4, "/Encoding << /Type /Encoding /Differences [67 /D] >> ",
     ["\u201cInterfacing with D\u201d", "D header files", "floor 1\u20132 \u2014 end"]),
    # A base encoding named by the font beats the program's.
    (4, "/Encoding /WinAnsiEncoding ",
     ["\u201cInterfacing with C\u201d", "C header \ufffdles", "\ufffdoor 1\u20132 \u2014 end"]),
])
def test_type1_program_encoding(flags, encoding, expected):
    objs = simple_font("Type1", "ABCDEF+LMRoman10-Regular", "/FontFile", pfb_font_file(LM / "lmr10.pfb"),
                       flags, encoding)
    text = text_of(page_pdf(show(*LM_LINES), objs))
    for line in expected:
        if "\ufffd" in line:
            # WinAnsi leaves 0x81 undefined and reads 0x82 as a low quote: not the program's fi, fl.
            assert "files" not in text and "floor" not in text, text
        else:
            assert line in text, text


def _cff_font(glyph_names: list[str], encoding: dict[int, str]) -> bytes:
    """A bare CFF program with the given glyphs (simple boxes) and a custom built-in encoding."""
    pytest.importorskip("fontTools")
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.t2CharStringPen import T2CharStringPen

    names = [".notdef"] + glyph_names
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    strings = {}
    for n in names:
        pen = T2CharStringPen(600, None)
        pen.moveTo((50, 0)); pen.lineTo((550, 0)); pen.lineTo((550, 700)); pen.lineTo((50, 700)); pen.closePath()
        strings[n] = pen.getCharString()
    fb.setupCFF("TestArabic", {"FullName": "TestArabic"}, strings, {})
    fb.setupHorizontalMetrics({n: (600, 50) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2()
    fb.setupPost()
    cff = fb.font["CFF "].cff
    top = cff.topDictIndex[0]
    top.Encoding = [encoding.get(c, ".notdef") for c in range(256)]
    out = io.BytesIO()
    cff.compile(out, fb.font)
    return out.getvalue()


def test_cff_program_encoding_reads_its_glyph_names():
    # An Arabic font whose built-in encoding puts its letters on Latin codes: the glyph names say
    # what the codes mean, not the Latin letters of the codes.
    arabic = {0x41: "uni062D", 0x42: "uni064E", 0x43: "uni0628", 0x44: "uni064A", 0x45: "afii57415"}
    program = _cff_font(sorted(set(arabic.values())), arabic)
    objs = simple_font("Type1", "ABCDEF+TestArabic", "/FontFile3", Stream("/Subtype /Type1C", program), 4)
    text = text_of(page_pdf(show(b"ABCDCD"), objs))
    # Right-to-left reordering is the layout's business: the characters are what is checked here.
    letters = sorted(ch for ch in text if not ch.isspace())
    assert letters == sorted("\u062d\u064e\u0628\u064a\u0628\u064a"), text


def test_cff_program_encoding_leaves_numbered_and_unknown_names_alone():
    # Names that only number a glyph, or that no list knows, say nothing of the character: those
    # codes keep reading as before, while a known name reads as its character.
    encoding = {0x41: "a100", 0x42: "g12", 0x43: "uni2022", 0x44: "suppress"}
    program = _cff_font(sorted(encoding.values()), encoding)
    objs = simple_font("Type1", "ABCDEF+TestPi", "/FontFile3", Stream("/Subtype /Type1C", program), 4)
    assert "AB\u2022D" in text_of(page_pdf(show(b"ABCD"), objs))


def _symbol_truetype(glyphs: dict[int, str], unicode_of: dict[str, int], with_names: bool) -> bytes:
    """A TrueType program with a (3,0) symbol cmap putting `glyphs` at 0xF000 + code."""
    pytest.importorskip("fontTools")
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_4

    names = [".notdef"] + sorted(set(glyphs.values()))
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    box = {}
    for n in names:
        pen = TTGlyphPen(None)
        pen.moveTo((50, 0)); pen.lineTo((550, 0)); pen.lineTo((550, 700)); pen.lineTo((50, 700)); pen.closePath()
        box[n] = pen.glyph()
    fb.setupGlyf(box)
    fb.setupHorizontalMetrics({n: (600, 50) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "TestPi", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost(keepGlyphNames=with_names)
    tables = []
    symbol = cmap_format_4(4)
    symbol.platformID, symbol.platEncID, symbol.language = 3, 0, 0
    symbol.cmap = {0xF000 + code: name for code, name in glyphs.items()}
    tables.append(symbol)
    if unicode_of:
        uni = cmap_format_4(4)
        uni.platformID, uni.platEncID, uni.language = 3, 1, 0
        uni.cmap = {cp: name for name, cp in unicode_of.items()}
        tables.append(uni)
    fb.font["cmap"].tables = tables
    out = io.BytesIO()
    fb.font.save(out)
    return out.getvalue()


@pytest.mark.parametrize("with_names, unicode_of, expected", [
    # Glyph names of the post table give the characters.
    (True, {}, "\u2022\u2192\u2665"),
    # Without names, the font's Unicode cmap gives them.
    (False, {"bullet": 0x2022, "arrowright": 0x2192, "heart": 0x2665}, "\u2022\u2192\u2665"),
])
def test_symbolic_truetype_program_encoding(with_names, unicode_of, expected):
    glyphs = {0x41: "bullet", 0x42: "arrowright", 0x43: "heart"}
    program = _symbol_truetype(glyphs, unicode_of, with_names)
    objs = simple_font("TrueType", "ABCDEF+TestPi", "/FontFile2", Stream("", program), 4)
    assert expected in text_of(page_pdf(show(b"ABC"), objs))
    # A font that is not symbolic keeps reading its codes as before.
    objs = simple_font("TrueType", "ABCDEF+TestPi", "/FontFile2", Stream("", program), 32)
    assert "ABC" in text_of(page_pdf(show(b"ABC"), objs))


@pytest.mark.parametrize("base, encoding, expected", [
    # A Latin Type 1 font without a program and without /Encoding carries the standard encoding.
    ("Helvetica", "", "\u2018quoted\u2019 1\u20132"),
    ("Times-Roman", "", "\u2018quoted\u2019 1\u20132"),
    # With an encoding named, that one; a symbol font keeps its own table.
    ("Helvetica", "/Encoding /WinAnsiEncoding ", "`quoted' 1\u00b12"),
])
def test_type1_without_program_reads_standard_encoding(base, encoding, expected):
    objs = {5: f"<< /Type /Font /Subtype /Type1 /BaseFont /{base} {encoding}>>"}
    assert expected in text_of(page_pdf(show(b"`quoted' 1\xb12"), objs))


def test_symbol_font_without_program_keeps_its_table():
    objs = {5: "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"}
    assert "\u03b1\u03b2" in text_of(page_pdf(show(b"ab"), objs))


def _tounicode(pairs: dict) -> Stream:
    entries = "\n".join(f"<{code:04X}> <{''.join(f'{ord(c):04X}' for c in text)}>" for code, text in pairs.items())
    body = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
            f"1 begincodespacerange <0000> <FFFF> endcodespacerange {len(pairs)} beginbfchar\n{entries}\n"
            "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end")
    return Stream("", body.encode())


def _two_fonts_pdf(content: bytes, pairs: dict) -> bytes:
    """/F1 and /F2: two Identity-H fonts of 600-unit glyphs with the same ToUnicode map."""
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R /F2 8 0 R >> >> >>"),
            4: Stream("", content), 7: _tounicode(pairs)}
    for num, base in ((5, "GlyphA"), (8, "GlyphB")):
        objs[num] = (f"<< /Type /Font /Subtype /Type0 /BaseFont /{base} /Encoding /Identity-H "
                     f"/DescendantFonts [{num + 1} 0 R] /ToUnicode 7 0 R >>")
        objs[num + 1] = (f"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{base} /CIDSystemInfo "
                         "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 >>")
    return build_pdf(objs)


@pytest.mark.parametrize("content, expected", [
    # One glyph for a whole word with repeated letters: every letter is kept.
    (b"BT /F1 20 Tf 72 700 Td <0001> Tj ET", "\u062d\u064e\u0628\u064a\u0628\u064a"),
    (b"BT /F1 20 Tf 72 700 Td <0002> Tj ET", "xyxyx"),
    # A glyph drawn again over itself in another font (a fake bold) is dropped with all its letters.
    (b"BT /F1 20 Tf 72 700 Td <0002> Tj ET BT /F2 20 Tf 72.5 700 Td <0002> Tj ET", "xyxyx"),
    # ... also when something else was drawn in between.
    (b"BT /F1 20 Tf 72 700 Td <0002> Tj ET BT /F1 20 Tf 300 700 Td <0004> Tj ET "
     b"BT /F2 20 Tf 72.5 700 Td <0002> Tj ET", "xyxyxy"),
    # The same font: dropped when drawn, with all its letters.
    (b"BT /F1 20 Tf 72 700 Td <0002> Tj ET BT /F1 20 Tf 72.5 700 Td <0002> Tj ET", "xyxyx"),
    # A glyph's later letters sit where its first one ends: the next glyph starting there with the
    # same letter is a glyph of its own.
    (b"BT /F1 20 Tf 72 700 Td <00030004> Tj ET", "xyy"),
    (b"BT /F1 20 Tf 72 700 Td <0003> Tj ET BT /F2 20 Tf 84 700 Td <0004> Tj ET", "xyy"),
])
def test_glyph_of_several_characters_keeps_them_all(content, expected):
    pairs = {1: "\u062d\u064e\u0628\u064a\u0628\u064a", 2: "xyxyx", 3: "xy", 4: "y"}
    text = corvane_core.Document(_two_fonts_pdf(content, pairs)).get_text_plain(0)
    got = "".join(ch for ch in text if not ch.isspace())
    if expected.isascii():
        assert got == expected, text
    else:
        assert sorted(got) == sorted(expected), text


BOLD, ITALIC = 16, 2  # the span and character flags that say bold and italic


@pytest.mark.parametrize("base, descriptor, bold, italic", [
    ("CMR10", "/Flags 32 /ItalicAngle 0", False, False),
    # TeX's bold series in the name.
    ("ABCDEF+CMBX12", "/Flags 32 /ItalicAngle 0", True, False),
    ("CMB10", "/Flags 32 /ItalicAngle 0", True, False),
    ("CMSSBX10", "/Flags 32 /ItalicAngle 0", True, False),
    ("SFBX1440", "/Flags 32 /ItalicAngle 0", True, False),
    ("CMBR10", "/Flags 32 /ItalicAngle 0", False, False),  # CM Bright: "br" is no bold
    # Style words.
    ("Foo-Bold", "/Flags 32", True, False),
    ("Foo-Semibold", "/Flags 32", True, False),
    ("Foo-Black", "/Flags 32", True, False),
    ("Foo-Heavy", "/Flags 32", True, False),
    ("Foo-Demi", "/Flags 32", True, False),
    ("Foo-Oblique", "/Flags 32", False, True),
    ("Foo-BoldItalic", "/Flags 32", True, True),
    # The descriptor: weight, ForceBold, slant.
    ("Foo", "/Flags 32 /FontWeight 600", True, False),
    ("Foo", "/Flags 32 /FontWeight 500", False, False),
    ("Foo", "/Flags 262176", True, False),
    ("CMTI10", "/Flags 32 /ItalicAngle -14.04", False, True),
    ("CMBXTI10", "/Flags 32 /ItalicAngle -14.04", True, True),
])
def test_bold_and_italic_flags(base, descriptor, bold, italic):
    objs = {5: f"<< /Type /Font /Subtype /Type1 /BaseFont /{base} /FontDescriptor 6 0 R /Encoding /WinAnsiEncoding >>",
            6: f"<< /Type /FontDescriptor /FontName /{base} {descriptor} /Ascent 700 /Descent -200 >>"}
    doc = corvane_core.Document(page_pdf(show(b"Heading"), objs))
    spans = [s for b in doc.get_dict(0)["blocks"] for line in b.get("lines", []) for s in line["spans"]]
    chars = [c for b in doc.get_rawdict(0)["blocks"] for line in b.get("lines", []) for s in line["spans"]
             for c in s["chars"]]
    for flags in [s["flags"] for s in spans] + [c["flags"] for c in chars]:
        assert bool(flags & BOLD) == bold and bool(flags & ITALIC) == italic, (base, flags)
