"""Hostile files, generated here, read in a child process under an address-space and time limit: work
and memory must stay bounded by the input, not by a multiple of it."""
import io
import json
import os
import resource
import subprocess
import sys
import textwrap
import zlib

import pytest

from pdf_builder import Stream, build_pdf

HERE = os.path.dirname(os.path.abspath(__file__))
MEMORY_LIMIT = 3 << 30
TIME_LIMIT_S = 60


def _limit_child():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


def run_limited(pdf_path: str, code: str) -> str:
    """Runs `code` with `doc` open on pdf_path in a fresh interpreter; returns what it printed."""
    script = "import corvane_core, json\ndoc = corvane_core.Document(%r)\n" % pdf_path + textwrap.dedent(code)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env,
                          timeout=TIME_LIMIT_S, preexec_fn=_limit_child, cwd=HERE)
    assert done.returncode == 0, done.stderr[-2000:]
    return done.stdout


def flate_of_spaces(size: int) -> bytes:
    packer = zlib.compressobj(9)
    chunk = b" " * (1 << 20)
    out = [packer.compress(chunk) for _ in range(size >> 20)]
    out.append(packer.compress(b" " * (size & ((1 << 20) - 1))))
    out.append(packer.flush())
    return b"".join(out)


def page_with(contents: list[int], resources: str, extra: dict) -> dict:
    refs = " ".join(f"{n} 0 R" for n in contents)
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [{refs}] /Resources {resources} >>"}
    objs.update(extra)
    return objs


def flate_bombs_pdf() -> bytes:
    # Twenty distinct streams that each inflate to just under the ceiling of one stream.
    bomb = flate_of_spaces((255 << 20) - 64)
    text = Stream("", b"BT /F1 12 Tf 72 720 Td (Hello) Tj ET")
    extra = {4: text, 100: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    for i in range(20):
        extra[5 + i] = (f"<< /Filter /FlateDecode /Length {len(bomb)} >>\nstream\n".encode() + bomb +
                        b"\nendstream")
    return build_pdf(page_with(list(range(4, 25)), "<< /Font << /F1 100 0 R >> >>", extra))


def shared_tounicode_pdf() -> bytes:
    # Thirty fonts share one large ToUnicode CMap: it must be parsed once, not once per font.
    lines = ["/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
             "1 begincodespacerange <0000> <FFFF> endcodespacerange"]
    codes = list(range(0x0100, 0xFF00))
    for start in range(0, len(codes), 100):
        block = codes[start:start + 100]
        lines.append(f"{len(block)} beginbfchar")
        lines.extend(f"<{c:04X}> <{0x4E00 + (c % 0x5000):04X}>" for c in block)
        lines.append("endbfchar")
    lines.append("1 beginbfchar <0041> <0058> endbfchar")
    lines.append("endcmap CMapName currentdict /CMap defineresource pop end end")
    cmap = Stream("", "\n".join(lines).encode())
    extra = {4: None, 5: cmap}
    fonts, shows = [], []
    for i in range(30):
        num = 10 + 2 * i
        extra[num] = (f"<< /Type /Font /Subtype /Type0 /BaseFont /F{i} /Encoding /Identity-H "
                      f"/DescendantFonts [{num + 1} 0 R] /ToUnicode 5 0 R >>")
        extra[num + 1] = (f"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /F{i} "
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 500 >>")
        fonts.append(f"/F{i} {num} 0 R")
        shows.append(f"BT /F{i} 12 Tf {20 + 18 * i} 700 Td <0041> Tj ET")
    extra[4] = Stream("", "\n".join(shows).encode())
    return build_pdf(page_with([4], "<< /Font << %s >> >>" % " ".join(fonts), extra))


def undecodable_xref_stream_pdf() -> bytes:
    # A cross-reference stream labelled FlateDecode whose bytes do not inflate, but read raw would
    # place the page elsewhere; the offsets must come from the scan of the file instead.
    body = (b"%PDF-1.5\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
            b"2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
            b"3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            b"/Resources << /Font << /F1 5 0 R >> >> >> endobj\n")
    content = b"BT /F1 12 Tf 72 720 Td (Scanned) Tj ET"
    body += b"4 0 obj << /Length %d >> stream\n" % len(content) + content + b"\nendstream endobj\n"
    body += b"5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
    # Type 0, then five type-1 entries that all point at offset 9 (object 1): raw they would make
    # every object the catalog. A stored block whose length check fails: not inflatable.
    entries = bytes([0, 0, 0, 0]) + bytes([1, 0, 9, 0]) * 5
    xref_at = len(body)
    body += (b"6 0 obj << /Type /XRef /W [1 2 1] /Size 6 /Root 1 0 R /Filter /FlateDecode /Length %d >>\n"
             b"stream\n" % len(entries) + entries + b"\nendstream endobj\n")
    body += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return body


def jpeg_with_undefined_huffman_table() -> bytes:
    pil = pytest.importorskip("PIL.Image")
    out = io.BytesIO()
    pil.new("RGB", (8, 8), (200, 30, 30)).save(out, "JPEG", quality=90)
    data = bytearray(out.getvalue())
    sos = data.find(b"\xff\xda")
    assert sos > 0 and data[sos + 4] == 3
    data[sos + 6] = 0x22  # DC and AC slot 2: no DHT segment defines them
    return bytes(data)


def jpeg_pdf() -> bytes:
    jpeg = jpeg_with_undefined_huffman_table()
    image = (b"<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
             b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg) + jpeg + b"\nendstream")
    return build_pdf(page_with([4], "<< /XObject << /Im0 5 0 R >> >>",
                               {4: Stream("", b"q 100 0 0 100 72 600 cm /Im0 Do Q"), 5: image}))


CASES = {
    "flate-bombs-on-one-page": (flate_bombs_pdf, """
        text = doc.get_text_plain(0)
        print(json.dumps(text))
    """),
    "tounicode-shared-by-thirty-fonts": (shared_tounicode_pdf, """
        print(json.dumps(doc.get_text_plain(0)))
    """),
    "undecodable-xref-stream": (undecodable_xref_stream_pdf, """
        print(json.dumps(doc.get_text_plain(0)))
    """),
    "jpeg-undefined-huffman-table": (jpeg_pdf, """
        blocks = json.loads(doc.get_images_json(0))
        print(json.dumps([b.get("image", "") for b in blocks]))
    """),
}


def expected(name: str, out):
    if name == "flate-bombs-on-one-page":
        assert out == "Hello"
    elif name == "tounicode-shared-by-thirty-fonts":
        assert out.replace(" ", "").replace("\n", "") == "X" * 30
    elif name == "undecodable-xref-stream":
        assert out == "Scanned"
    elif name == "jpeg-undefined-huffman-table":
        # Refused before the decoder: no decoded picture, and no crash on the way.
        assert all(not image for image in out)


@pytest.mark.parametrize("name", sorted(CASES))
def test_hostile_file_is_read_within_limits(tmp_path, name):
    make, code = CASES[name]
    path = tmp_path / f"{name}.pdf"
    path.write_bytes(make())
    expected(name, json.loads(run_limited(str(path), code)))
