"""Redaction against PDFium's own reading, on random pages: fonts of every kind (simple with odd
/Widths arrays and descriptors, composite with odd /W, /DW and vertical writing, Type 3 whose
procedures paint away from their box, embedded TrueType and bare CFF programs, simple or
composite, whose glyphs stand away from their origin and whose cmaps, names, encodings and CID
maps disagree), random text state, text inside forms under a matrix. A zone
is put inside one character as PDFium draws it; the output must show PDFium no character that
overlaps the zone by more than a quarter of its box. With --poppler, half the zones are put inside
a character as poppler reads it, and the output must show neither reader such a character (the
text of vertical fonts is left to PDFium: poppler gives their characters as a square ending at
their origin, not where it draws them). Prints the pages tried, refused and left with a character,
and keeps each failing input.

    PYTHONPATH=build/python .venv/bin/python bench/redact_drawn_property.py [--pages N] [--seed S] [--keep DIR]
                                                                             [--poppler]

Pages whose kept glyphs the readers place apart (fonts of an unknown name without /Widths, which
each draws from a substitute of its own, and the other disputed widths) are refused.
"""
import argparse
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
import box_fonts  # noqa: E402
import corvane_core  # noqa: E402
import pypdfium2 as pdfium  # noqa: E402
from pdf_builder import Stream, build_pdf, simple_page_objects  # noqa: E402


def to_unicode(code_space: bytes, codes: bytes) -> Stream:
    """A /ToUnicode CMap over `code_space` whose `codes` read as the characters of the same number."""
    return Stream("", b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                      + code_space + b" endcodespacerange 1 beginbfrange " + codes
                      + b" <0000> endbfrange endcmap CMapName currentdict /CMap defineresource pop end end")


def random_boxes(r, names):
    """For `names` and .notdef, each a box drawn at a random place about its origin with a random
    advance (box_fonts' glyphs)."""
    boxes = {}
    for n in [".notdef"] + names:
        dx, dy = r.choice([(0, 0), (0, 0), (1500, 0), (-1200, 0), (0, 1500), (0, -1300)])
        w, h = r.choice([400, 700, 1800]), r.choice([700, 300])
        boxes[n] = (dx, dy, w, h, r.choice([500, 1000, 250]))
    return boxes


def random_truetype(r, names):
    """A TrueType program of random boxes, and cmaps that map the same codes to different glyphs:
    which glyph a reader picks for a code shows as where it draws it."""
    boxes = random_boxes(r, names)
    keep_names = r.random() < 0.7
    cmaps = {}
    for platform, encoding, base in r.sample([(3, 1, 0), (3, 0, 0xF000), (1, 0, 0)], r.randint(1, 3)):
        cmaps[(platform, encoding)] = {base + code: r.choice(names) for code in range(32, 91)}
    return box_fonts.truetype_program(boxes, cmaps, keep_names)


def random_cff(r, names):
    """A bare CFF program of random boxes whose own encoding gives the codes random glyphs."""
    boxes = random_boxes(r, names)
    return box_fonts.cff_program(boxes, {c: r.choice(list(boxes)) for c in range(32, 91)})


def embedded_composite_font(r, names, cff):
    """A composite font of an embedded TrueType program (CIDs to glyphs by a random map, by
    identity or by none) or of a bare CFF program, with random widths or none."""
    widths = r.choice(["", f"/W [32 126 {r.randint(100, 900)}]", f"/DW {r.randint(100, 1500)}"])
    objs = {11: to_unicode(b"<0000> <FFFF>", b"<0000> <00FF>"), 30: "0", 31: "65"}
    if cff:
        subtype, program_key = "CIDFontType0", "FontFile3"
        objs[10] = Stream("/Subtype /Type1C", random_cff(r, names), flate=True)
        cid_map = ""
    else:
        subtype, program_key = "CIDFontType2", "FontFile2"
        objs[10] = Stream("", random_truetype(r, names), flate=True)
        cid_map = r.choice(["", "/CIDToGIDMap /Identity", "/CIDToGIDMap 13 0 R"])
        objs[13] = Stream("", b"".join(r.randint(0, len(names) + 2).to_bytes(2, "big") for _ in range(256)), flate=True)
    objs[5] = ("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Boxes /Encoding /Identity-H "
               "/DescendantFonts [9 0 R] /ToUnicode 11 0 R >>")
    objs[9] = (f"<< /Type /Font /Subtype /{subtype} /BaseFont /ABCDEF+Boxes /CIDSystemInfo << /Registry (Adobe) "
               f"/Ordering (Identity) /Supplement 0 >> {widths} {cid_map} /FontDescriptor 12 0 R >>")
    objs[12] = (f"<< /Type /FontDescriptor /FontName /ABCDEF+Boxes /Flags {r.choice([4, 32])} "
                "/FontBBox [-1200 -1300 3300 2200] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 "
                f"/StemV 80 /{program_key} 10 0 R >>")
    return objs, 2, False


def embedded_font(r):
    names = list("ABCDEFGHRSTW") + ["space"]
    encoding = r.choice(["", "/Encoding /WinAnsiEncoding", "/Encoding /MacRomanEncoding",
                         "/Encoding << /Differences [65 /S /E /C /R /E /T] >>",
                         "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [66 /W /A] >>"])
    widths = "" if r.random() < 0.1 else ("/FirstChar 32 /LastChar 90 /Widths ["
                                          + " ".join(str(r.choice([500, 600, 1000, 250])) for _ in range(59)) + "]")
    # A bare CFF program one time in three, chosen from what was drawn so far, so that the TrueType
    # pages of a seed stay as they were before CFF programs came in; one time in four, the program
    # is a composite font's.
    choice = random.Random(encoding + widths)
    cff = choice.random() < 0.33
    if choice.random() < 0.25:
        return embedded_composite_font(r, names, cff)
    subtype, program_key = ("Type1", "FontFile3") if cff else ("TrueType", "FontFile2")
    objs = {5: f"<< /Type /Font /Subtype /{subtype} /BaseFont /ABCDEF+Boxes {encoding} {widths} /FontDescriptor 9 0 R >>",
            9: (f"<< /Type /FontDescriptor /FontName /ABCDEF+Boxes /Flags {r.choice([4, 32, 36])} "
                "/FontBBox [-1200 -1300 3300 2200] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 "
                f"/StemV 80 /{program_key} 10 0 R >>"),
            10: (Stream("/Subtype /Type1C", random_cff(r, names), flate=True) if cff
                 else Stream("", random_truetype(r, names), flate=True)),
            30: "0", 31: "65"}
    return objs, 1, False


def random_font(r):
    """(objects, bytes per code, whether Type 3)."""
    kind = r.choice(["simple", "simple", "composite", "type3", "embedded"])
    if kind == "embedded":
        return embedded_font(r)
    base = r.choice(["Helvetica", "Times-Roman", "Courier", "Arial", "FooSans"])
    objs = {30: str(r.choice([250, 0, 1200])), 31: "65"}
    descriptor = (f"<< /Type /FontDescriptor /FontName /{base} /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
                  f"/Ascent {r.choice([800, 50, -300, 3000, 0])} /Descent {r.choice([-200, 0, -900, 100])} "
                  f"/CapHeight 700 /StemV 80 {r.choice(['', '/MissingWidth 500', '/MissingWidth 30 0 R'])} >>")
    if kind == "simple":
        first = r.choice([32, 65, 0, 200, None, "31 0 R"])
        values = [str(r.choice([r.randint(100, 900), 0, 600, "null"])) for _ in range(r.choice([0, 5, 30, 95]))]
        widths = "" if r.random() < 0.2 else (f"{'' if first is None else f'/FirstChar {first}'} "
                                              f"/LastChar {r.choice([126, 90, 255, 40])} /Widths [{' '.join(values)}]")
        objs[5] = f"<< /Type /Font /Subtype /Type1 /BaseFont /{base} {widths} /FontDescriptor 9 0 R >>"
        objs[9] = descriptor
        return objs, 1, False
    if kind == "composite":
        widths = r.choice(["", f"/W [32 126 {r.randint(100, 900)}]", f"/W [65 [{r.randint(0, 900)} {r.randint(0, 900)}]]",
                           "/DW 0", "/DW 30 0 R", f"/DW {r.randint(100, 1500)}"])
        encoding = r.choice(["/Identity-H", "/Identity-V"])
        if encoding == "/Identity-V":
            widths += " " + r.choice(["", "/DW2 [880 -1000]", "/DW2 [500 -500]", f"/W2 [65 [-{r.randint(200, 2000)} 300 800]]"])
        objs[5] = (f"<< /Type /Font /Subtype /Type0 /BaseFont /{base} /Encoding {encoding} /DescendantFonts [9 0 R] "
                   "/ToUnicode 11 0 R >>")
        objs[9] = (f"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{base} /CIDSystemInfo << /Registry (Adobe) "
                   f"/Ordering (Identity) /Supplement 0 >> {widths} /FontDescriptor 12 0 R >>")
        objs[11] = to_unicode(b"<0000> <FFFF>", b"<0000> <00FF>")
        objs[12] = descriptor
        return objs, 2, False
    names = list("ABCDEFGH")
    for k, name in enumerate(names):
        wx = r.choice([1000, 600, 0])
        dx, dy = r.choice([(0, 0), (0, 0), (0, 3000), (2000, 0), (-1500, 0), (0, -2000)])
        size = r.choice([800, 300, 2500])
        body = (f"{wx} 0 d0 {dx} {dy} {size} {size} re f" if r.random() < 0.8 else
                f"{wx} 0 d0 1 0 0 1 {dx} {dy} cm 0 0 m {size} {size} l {size} 0 {size} {size} 0 {size} c f")
        objs[40 + k] = Stream("", body.encode())
    matrix = r.choice(["0.001 0 0 0.001 0 0", "0.002 0 0 0.001 0 0", "0.001 0.0005 0 0.001 0 0"])
    objs[5] = (f"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [{matrix}] "
               f"/CharProcs << {' '.join(f'/{n} {40 + k} 0 R' for k, n in enumerate(names))} >> "
               f"/Encoding << /Differences [65 {' '.join('/' + n for n in names)}] >> /FirstChar 65 "
               f"/LastChar {64 + len(names)} /Widths [{' '.join(str(r.choice([1000, 600, 500])) for _ in names)}] "
               "/Resources << >> /ToUnicode 11 0 R >>")
    objs[11] = to_unicode(b"<00> <FF>", b"<00> <FF>")
    return objs, 1, True


def shown(text, code_bytes):
    if code_bytes == 2:
        return b"<" + "".join("%04X" % ord(c) for c in text).encode() + b">"
    return b"(" + text.encode() + b")"


def random_content(r, code_bytes, type3):
    alphabet = "ABCDEFGH" if type3 else "ABCDEFGH SECRTWO"
    objects = []
    for _ in range(r.randint(1, 3)):
        state = [f"/F1 {r.choice([24, 24, 12, 40, -24])} Tf"]
        for chance, operator in [(0.3, f"{round(r.uniform(-3, 8), 2)} Tc"), (0.3, f"{round(r.uniform(-5, 20), 2)} Tw"),
                                 (0.2, f"{r.choice([50, 150, -100])} Tz"), (0.2, f"{round(r.uniform(-10, 10), 2)} Ts")]:
            if r.random() < chance:
                state.append(operator)
        if r.random() < 0.2:
            state.append(f"{r.choice(['1 0 0.3 1', '0 1 -1 0', '1 0.2 0 1'])} {r.randint(100, 400)} {r.randint(200, 700)} Tm")
        else:
            state.append(f"{r.randint(60, 300)} {r.randint(100, 700)} Td")
        text = "".join(r.choice(alphabet) for _ in range(r.randint(3, 12)))
        if r.random() < 0.3:
            k = r.randint(1, len(text) - 1)
            body = (b"[" + shown(text[:k], code_bytes) + f" {r.randint(-2000, 2000)} ".encode()
                    + shown(text[k:], code_bytes) + b"] TJ")
        else:
            # Chosen from the text alone, so that fonts, text and places of a seed's pages stay
            # as they were before the quote operators came in: ' moves to the next line first,
            # " also sets the word and character spacing.
            q = random.Random(text)
            form = q.choice(["Tj", "Tj", "'", '"'])
            lead = f"{q.choice([-30, 0, 20])} TL " if form != "Tj" else ""
            spacing = f"{round(q.uniform(-5, 20), 2)} {round(q.uniform(-3, 8), 2)} " if form == '"' else ""
            body = (lead + spacing).encode() + shown(text, code_bytes) + b" " + form.encode()
        objects.append(b"BT " + " ".join(state).encode() + b" " + body + b" ET")
    return b"\n".join(objects)


def random_page(r) -> bytes:
    font, code_bytes, type3 = random_font(r)
    content = random_content(r, code_bytes, type3)
    if r.random() < 0.5:
        matrix = r.choice(["1 0 0 1 0 0", "0.5 0 0 0.5 100 100", "1 0 0 1 50 -80", "0 1 -1 0 600 0", "1.5 0 0.3 1 -50 0"])
        objs = simple_page_objects(content=b"q " + r.choice([b"", b"1 0 0 1 10 20 cm "]) + b"/Fm0 Do Q")
        objs[60] = Stream(f"/Type /XObject /Subtype /Form /BBox [-1000 -1000 2000 2000] /Matrix [{matrix}] "
                          "/Resources << /Font << /F1 5 0 R >> >>", content)
        objs[3] = objs[3].replace("/Resources <<", "/Resources << /XObject << /Fm0 60 0 R >>")
    else:
        objs = simple_page_objects(content=content)
    objs.update(font)
    return build_pdf(objs)


def pdfium_chars(pdf: bytes):
    page = pdfium.PdfDocument(pdf)[0]
    text, height = page.get_textpage(), page.get_height()
    boxes = [(text.get_text_range(k, 1), text.get_charbox(k)) for k in range(text.count_chars())]
    return [(c, (l, height - t, r, height - b)) for c, (l, b, r, t) in boxes if c.strip()]


def poppler_reader():
    """A function giving the characters poppler reads on page 0 of a PDF as pdfium_chars does, from
    bench/poppler_chars.cpp, built into build/ when missing or older than its source."""
    source = os.path.join(HERE, "poppler_chars.cpp")
    binary = os.path.join(HERE, "..", "build", "poppler_chars")
    if not os.path.exists(binary) or os.path.getmtime(binary) < os.path.getmtime(source):
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "poppler-cpp"], capture_output=True, text=True)
        if flags.returncode != 0:
            sys.exit("--poppler needs poppler's C++ library (Debian's libpoppler-cpp-dev)")
        subprocess.run(["g++", "-O1", "-o", binary, source, *flags.stdout.split()], check=True)

    def chars(pdf: bytes):
        out = []
        run = subprocess.run([binary], input=pdf, capture_output=True, timeout=60)
        for line in run.stdout.decode("utf-8", "replace").splitlines():
            parts = line.split(" ", 4)
            if len(parts) == 5 and parts[4].strip():
                x0, y0, x1, y1 = map(float, parts[:4])
                # poppler gives a character drawn over its neighbours (a negative size or
                # spacing, no width) a box from its origin to the next one's, not where it draws
                # it: a sliver along the line or across it when the text is turned
                w, h = abs(x1 - x0), abs(y1 - y0)
                if min(w, h) >= 0.3 * max(w, h):
                    out.append((parts[4], (min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1))))
        return out
    return chars


def overlaps(box, zone, share):
    w = min(box[2], zone[2]) - max(box[0], zone[0])
    h = min(box[3], zone[3]) - max(box[1], zone[1])
    return w > 0 and h > 0 and w * h > share * (box[2] - box[0]) * (box[3] - box[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", default=None, help="directory for the inputs that leave a character")
    parser.add_argument("--poppler", action="store_true", help="zones by poppler's reading too, and its check")
    args = parser.parse_args()
    poppler_chars = poppler_reader() if args.poppler else None
    tried = refused = left = 0
    for i in range(args.pages):
        r = random.Random(args.seed * 100000 + i)
        src = random_page(r)
        readers = [pdfium_chars]
        if poppler_chars and b"Identity-V" not in src:
            readers.append(poppler_chars)
        zone_reader = r.choice(readers) if len(readers) > 1 else pdfium_chars
        try:
            chars = [(c, b) for c, b in zone_reader(src)
                     if b[2] - b[0] > 2 and b[3] - b[1] > 2 and b[0] >= 0 and b[2] <= 612 and b[1] >= 0 and b[3] <= 792]
        except pdfium.PdfiumError:
            continue
        if not chars:
            continue
        _, box = r.choice(chars)
        dx, dy = (box[2] - box[0]) * 0.2, (box[3] - box[1]) * 0.2
        zone = (box[0] + dx, box[1] + dy, box[2] - dx, box[3] - dy)
        tried += 1
        try:
            out = corvane_core.Document(src).redact_pages_bytes({0: [zone]})
        except RuntimeError:
            refused += 1
            continue
        kept = [c for read in readers for c, b in read(out) if overlaps(b, zone, 0.25)]
        if kept:
            left += 1
            print(f"page {i}: {''.join(kept)!r} left in zone {[round(v) for v in zone]}")
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                with open(os.path.join(args.keep, f"seed{args.seed}_{i}.pdf"), "wb") as f:
                    f.write(src)
    print(f"pages tried {tried}, refused {refused}, left a character in the zone {left}")


if __name__ == "__main__":
    main()
