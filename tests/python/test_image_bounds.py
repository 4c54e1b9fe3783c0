"""Hostile image files: a tiny stream declaring a huge image, painted many times. Plain text must
not touch the pixels at all, and the outputs that show pixels convert each image once per page.
Each case runs in a child process under an address-space limit and a timeout, so that a
regression fails here instead of hanging or exhausting the machine."""
import json
import os
import resource
import subprocess
import sys
import textwrap

import pytest

from pdf_builder import Stream, build_pdf

HERE = os.path.dirname(os.path.abspath(__file__))

def jpeg_declaring(width, height):
    """A one-component baseline JPEG of a few hundred bytes whose scan decodes to any size: its
    Huffman tables give the all-zero bit string a meaning (DC difference 0, end of block), so the
    padding a decoder reads past the end of the data is a valid flat image. The scan carries one bit
    for every eight blocks, the least the JPEG check lets through as a plausible frame."""
    def segment(marker, body):
        return bytes([0xFF, marker]) + (len(body) + 2).to_bytes(2, "big") + body

    one_code = bytes([1] + [0] * 15) + b"\x00"  # one code of length 1, for symbol 0
    return (b"\xff\xd8"
            + segment(0xDB, b"\x00" + bytes([1] * 64))
            + segment(0xC0, b"\x08" + height.to_bytes(2, "big") + width.to_bytes(2, "big") + b"\x01\x01\x11\x00")
            + segment(0xC4, b"\x00" + one_code)
            + segment(0xC4, b"\x10" + one_code)
            + segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
            + bytes((width + 7) // 8 * ((height + 7) // 8) // 64 + 256) + b"\xff\xd9")


def page_painting(image: Stream, paints: int) -> bytes:
    content = "".join(f"q 100 0 0 100 {i} {i} cm /Im Do Q\n" for i in range(paints))
    content += "BT /F1 12 Tf 72 720 Td (after the images) Tj ET"
    return build_pdf({
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /Font << /F1 6 0 R >> /XObject << /Im 5 0 R >> >> >>",
        4: Stream("", content.encode()),
        5: image,
        6: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    })


CASES = {
    # A 7 KB JPEG declaring 2577 x 9773 pixels, painted 40 times.
    "jpeg": (lambda: page_painting(Stream("/Type /XObject /Subtype /Image /Width 2577 /Height 9773 "
                                          "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                                          jpeg_declaring(2577, 9773)), 40), 40, (2577, 9773)),
    # 50 KB class: a 4096 x 4096 RGB Flate image painted 10 times.
    "flate": (lambda: page_painting(Stream("/Type /XObject /Subtype /Image /Width 4096 /Height 4096 "
                                           "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                           bytes(4096 * 4096 * 3), flate=True), 10), 10, (4096, 4096)),
}

CHILD = textwrap.dedent("""
    import json, sys
    import corvane_core
    doc = corvane_core.Document(sys.argv[1])
    text = doc.get_text_plain(0)
    page = json.loads(doc.get_json(0))
    images = [b for b in page["blocks"] if b["type"] == 1]
    print(json.dumps({"text": text, "sizes": [[b["width"], b["height"]] for b in images],
                      "distinct": len({b["image"] for b in images}),
                      "shown": sum(1 for b in images if b["image"].startswith("data:image/png;base64,"))}))
""")


def run_limited(path, seconds=30, address_space=3 << 30):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    r = subprocess.run([sys.executable, "-c", CHILD, path], capture_output=True, text=True, timeout=seconds,
                       preexec_fn=limit, env=env)
    assert r.returncode == 0, r.stderr[-2000:]
    return json.loads(r.stdout)


@pytest.mark.parametrize("name", sorted(CASES))
def test_huge_image_painted_many_times_is_converted_once(tmp_path, name):
    make, paints, size = CASES[name]
    path = tmp_path / f"{name}.pdf"
    path.write_bytes(make())
    assert path.stat().st_size < 60_000
    out = run_limited(str(path))
    assert out["text"] == "after the images"
    assert out["sizes"] == [list(size)] * paints
    assert out["shown"] == paints and out["distinct"] == 1

