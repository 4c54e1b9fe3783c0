"""Composite fonts without embedded programs whose /Encoding names a predefined CJK CMap: the
page text must read the legacy codes as their characters, one- and two-byte codes mixed."""
import shutil
import subprocess

import pytest

import corvane_core
from pdf_builder import Stream, build_pdf

CASES = [
    # CMap, ordering, shown bytes, text
    ("90ms-RKSJ-H", "Japan1", "あいう ABC".encode("cp932"), "あいう ABC"),
    ("90ms-RKSJ-V", "Japan1", "縦書き".encode("cp932"), "縦書き"),
    ("EUC-H", "Japan1", "日本語".encode("euc_jp"), "日本語"),
    ("GBK-EUC-H", "GB1", "中文字体".encode("gbk"), "中文字体"),
    ("GB-EUC-H", "GB1", "简体".encode("gb2312"), "简体"),
    ("B5pc-H", "CNS1", "繁體中文".encode("big5"), "繁體中文"),
    ("KSCms-UHC-H", "Korea1", "한국어".encode("cp949"), "한국어"),
    ("KSC-EUC-H", "Korea1", "한글".encode("euc_kr"), "한글"),
    # The JIS X 0208 row-cell CMaps and the other code-to-CID CMaps of the collections: EUC bytes
    # without their high bit.
    ("H", "Japan1", bytes(b & 0x7F for b in "あいうえお".encode("euc_jp")), "あいうえお"),
    ("V", "Japan1", bytes(b & 0x7F for b in "縦書き".encode("euc_jp")), "縦書き"),
    ("78-H", "Japan1", bytes(b & 0x7F for b in "日本".encode("euc_jp")), "日本"),
    ("GB-H", "GB1", bytes(b & 0x7F for b in "简体".encode("gb2312")), "简体"),
    ("KSC-H", "Korea1", bytes(b & 0x7F for b in "한글".encode("euc_kr")), "한글"),
    ("B5-H", "CNS1", "繁體".encode("big5"), "繁體"),
]


def cjk_pdf(cmap: str, ordering: str, shown: bytes) -> bytes:
    content = b"BT /F1 24 Tf 72 700 Td <" + shown.hex().encode() + b"> Tj ET"
    objs = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> >> >>",
        4: Stream("", content),
        5: f"<< /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding /{cmap} /DescendantFonts [6 0 R] >>",
        6: f"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Mincho /CIDSystemInfo << /Registry (Adobe) "
           f"/Ordering ({ordering}) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
        7: "<< /Type /FontDescriptor /FontName /Mincho /Flags 4 /FontBBox [0 -120 1000 880] /ItalicAngle 0 "
           "/Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>",
    }
    return build_pdf(objs)


@pytest.mark.parametrize("cmap,ordering,shown,text", CASES, ids=[c[0] for c in CASES])
def test_legacy_codes_read_as_their_characters(tmp_path, cmap, ordering, shown, text):
    pdf = cjk_pdf(cmap, ordering, shown)
    # Characters only: how vertical runs break into lines is the layout's business, not the CMap's.
    ours = "".join(corvane_core.Document(pdf).get_text_plain(0).split())
    assert ours == "".join(text.split())
    if shutil.which("pdftotext"):
        path = tmp_path / "cjk.pdf"
        path.write_bytes(pdf)
        theirs = subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", str(path), "-"], capture_output=True).stdout
        assert "".join(theirs.decode().split()) == ours


def composite_pdf(encoding: str, extra: dict | None = None) -> bytes:
    """A Type0 font whose /Encoding is `encoding` (a name or a reference), showing あい."""
    shown = bytes(b & 0x7F for b in "あい".encode("euc_jp"))
    objs = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> >> >>",
        4: Stream("", b"BT /F1 24 Tf 300 700 Td <" + shown.hex().encode() + b"> Tj ET"),
        5: f"<< /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding {encoding} /DescendantFonts [6 0 R] >>",
        6: "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Mincho /CIDSystemInfo << /Registry (Adobe) "
           "/Ordering (Japan1) /Supplement 2 >> /DW 1000 >>",
    }
    objs.update(extra or {})
    return build_pdf(objs)


def embedded_cmap(wmode: str, use: str = "") -> Stream:
    """An embedded encoding CMap mapping the JIS codes of あい to their CIDs."""
    body = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
            + (f"/{use} usecmap " if use else "")
            + "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> def /CMapName /Test def "
            + (f"/WMode {wmode} def " if wmode else "")
            + "1 begincodespacerange <2121> <7E7E> endcodespacerange "
            "1 begincidrange <2422> <2424> 843 endcidrange endcmap CMapName currentdict /CMap defineresource pop end end")
    return Stream("/Type /CMap /CMapName /Test", body.encode())


@pytest.mark.parametrize("encoding, extra, wmode", [
    ("/H", None, 0),
    ("/V", None, 1),
    ("/90ms-RKSJ-V", None, 1),
    ("/Identity-V", None, 1),
    # An embedded CMap: its program's /WMode, else its stream dictionary's, else the CMap it uses.
    ("7 0 R", {7: embedded_cmap("1")}, 1),
    ("7 0 R", {7: embedded_cmap("0")}, 0),
    ("7 0 R", {7: embedded_cmap("")}, 0),
    ("7 0 R", {7: embedded_cmap("", use="V")}, 1),
])
def test_writing_mode_of_the_encoding_cmap(encoding, extra, wmode):
    doc = corvane_core.Document(composite_pdf(encoding, extra))
    chars = [ch for b in doc.get_rawdict(0)["blocks"] for line in b.get("lines", [])
             for span in line["spans"] for ch in span["chars"]]
    assert chars and {ch["wmode"] for ch in chars} == {wmode}
    if wmode:
        # Vertical text runs down the page from where it starts.
        assert chars[1]["origin"][1] > chars[0]["origin"][1]
