"""Where an inline image ends, as text extraction, redaction and the pdftotext reading see it: the
pixels of an unfiltered image are data whatever bytes they hold."""
from __future__ import annotations

import base64
import io
import json
import os
import re
import zlib
import shutil
import subprocess
from collections import Counter

import pytest

import corvane_core
import leak_scan
from conftest import CORPUS
from pdf_builder import Stream, build_pdf, simple_page_objects

WORD = "Classified"
# 8x2 RGB pixels holding what a search for "EI" stops at, and then a "BI" whose "ID" never comes:
# read from there as operators, the rest of the page was lost (by the redactor too, whose output
# ended inside the pixels).
PIXELS = (b"\x80\x81-8 EI< BI \x90" + bytes(range(0xA0, 0xC0)))[:48].ljust(48, b"\xfe")
IMAGE = b"q 40 0 0 10 72 600 cm BI /W 8 /H 2 /BPC 8 /CS /RGB ID " + PIXELS + b" EI Q\n"
TEXT = b"BT /F1 24 Tf 72 700 Td (Hello Classified Again) Tj ET"
WORD_ZONE = (134.0, 67.0, 236.5, 98.5)  # inside the word's glyph boxes, top-down as extraction gives them


def fixture(flate: bool) -> bytes:
    objs = simple_page_objects(content=IMAGE + TEXT)
    objs[4] = Stream("", IMAGE + TEXT, flate=flate)
    return build_pdf(objs)


def qdf_streams(pdf: bytes) -> list[bytes]:
    """The streams of a file qpdf wrote in QDF form (uncompressed), split without our own reader."""
    return re.findall(rb"\bstream\r?\n(.*?)\r?\nendstream", pdf, re.S)


@pytest.mark.parametrize("flate", [False, True])
def test_text_after_an_unfiltered_image_is_read(tmp_path, flate):
    path = tmp_path / "in.pdf"
    path.write_bytes(fixture(flate))
    doc = corvane_core.Document(str(path))
    assert doc.get_text_plain(0).split() == ["Hello", WORD, "Again"]
    if shutil.which("pdftotext"):
        theirs = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, check=True).stdout.decode()
        assert theirs.split() == ["Hello", WORD, "Again"]


@pytest.mark.skipif(not (shutil.which("qpdf") and shutil.which("pdftotext")), reason="qpdf and pdftotext are needed")
@pytest.mark.parametrize("flate", [False, True])
def test_redaction_sees_text_after_an_unfiltered_image(tmp_path, flate):
    src = tmp_path / "in.pdf"
    src.write_bytes(fixture(flate))
    # The word's place is given, not read back, so that the redactor is tested on its own.
    out = corvane_core.Document(str(src)).redact_pages_bytes({0: [WORD_ZONE]})
    out_path = tmp_path / "out.pdf"
    out_path.write_bytes(out)

    assert leak_scan.find_word(out, WORD) == []
    # The written content, inflated by qpdf: the pixels copied byte for byte, the word's bytes gone.
    qdf = tmp_path / "qdf.pdf"
    subprocess.run(["qpdf", "--qdf", "--normalize-content=n", "--object-streams=disable", str(out_path), str(qdf)],
                   check=True)
    page_content = [s for s in qdf_streams(qdf.read_bytes()) if b"BI" in s]
    assert len(page_content) == 1
    assert b"ID " + PIXELS + b" EI" in page_content[0]
    assert b"Classified" not in page_content[0] and b"<436c6173" not in page_content[0].lower()
    assert b"Hello" in page_content[0] or b"48656c6c6f" in page_content[0].lower()
    theirs = subprocess.run(["pdftotext", str(out_path), "-"], capture_output=True, check=True).stdout.decode()
    assert WORD not in theirs and "Hello" in theirs and "Again" in theirs


CORPUS_FILE = os.path.join(CORPUS, "pdfs", "opf__247224.pdf")


@pytest.mark.skipif(not os.path.exists(CORPUS_FILE) or not shutil.which("pdftotext"),
                    reason="the shared corpus and pdftotext are needed")
def test_page_with_large_unfiltered_images_keeps_its_text():
    text = corvane_core.Document(CORPUS_FILE).get_text_plain(10)
    assert "Geologic Drilling" in text
    theirs = subprocess.run(["pdftotext", "-f", "11", "-l", "11", CORPUS_FILE, "-"], capture_output=True,
                            check=True).stdout.decode()
    # Lines group differently ("!(" against "!" and "("): the characters are compared.
    assert Counter("".join(text.split())) == Counter("".join(theirs.split()))


def a85(data: bytes) -> bytes:
    return base64.a85encode(data) + b"~>"


# Inline images of every way of writing their data, each with what it shows: (content, width,
# height, colour space, RGB pixels).
INLINE_IMAGES = [
    (b"BI /W 2 /H 1 /BPC 8 /CS /RGB /F /AHx ID ff0000 00ff00> EI", 2, 1, "DeviceRGB",
     [(255, 0, 0), (0, 255, 0)]),
    # Unfiltered, sized, and a white-space byte (0x20) as its last sample.
    (b"BI /W 1 /H 1 /BPC 8 /CS /G ID \x20\nEI", 1, 1, "DeviceGray", [(32, 32, 32)]),
    (b"BI /W 2 /H 1 /BPC 8 /CS [/I /RGB 1 <0000ff ffff00>] ID \x01\x00 EI", 2, 1,
     "[/Indexed /DeviceRGB 1 <0000ff ffff00>]", [(255, 255, 0), (0, 0, 255)]),
    (b"BI /Width 1 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter [/A85 /Fl] ID "
     + a85(zlib.compress(b"\x10\xf0")) + b" EI", 1, 2, "DeviceGray", [(16, 16, 16), (240, 240, 240)]),
]


def test_inline_images_are_image_blocks(tmp_path):
    from PIL import Image

    content = b"BT /F1 12 Tf 72 720 Td (Before) Tj ET\n"
    for k, (image, *_rest) in enumerate(INLINE_IMAGES):
        content += b"q 20 0 0 10 %d 600 cm " % (72 + 30 * k) + image + b" Q\n"
    content += b"BT /F1 12 Tf 72 500 Td (After) Tj ET"
    path = tmp_path / "inline.pdf"
    path.write_bytes(build_pdf(simple_page_objects(content=content)))
    doc = corvane_core.Document(str(path))
    # Outputs without pixels first: the pixels shown after them are still the image's.
    assert doc.get_text_plain(0).split() == ["Before", "After"]
    assert [b["type"] for b in doc.get_dict(0)["blocks"]] == [0] + [1] * len(INLINE_IMAGES) + [0]

    blocks = json.loads(doc.get_images_json(0))
    assert len(blocks) == len(INLINE_IMAGES)
    for k, (block, (_, width, height, color_space, pixels)) in enumerate(zip(blocks, INLINE_IMAGES)):
        assert block["bbox"] == [72.0 + 30 * k, 182.0, 92.0 + 30 * k, 192.0]
        assert (block["width"], block["height"], block["color_space"]) == (width, height, color_space)
        shown = Image.open(io.BytesIO(base64.b64decode(block["image"].split(",", 1)[1]))).convert("RGB")
        assert [shown.getpixel((x, y)) for y in range(height) for x in range(width)] == pixels, color_space
    page = json.loads(doc.get_json(0))
    assert [b for b in page["blocks"] if b["type"] == 1] == blocks
    assert [b["type"] for b in doc.get_dict(0)["blocks"]] == [0] + [1] * len(INLINE_IMAGES) + [0]
    assert doc.get_text_plain(0).split() == ["Before", "After"]
    # get_images lists the page's image XObjects, which an inline image is not.
    assert doc.get_images(0) == []
    if shutil.which("pdfimages"):
        listed = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, check=True).stdout
        assert len(listed.decode().splitlines()) - 2 == len(INLINE_IMAGES)
