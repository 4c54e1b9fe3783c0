"""Document.render_page: sizes, windows, errors, sources, and agreement with pdftoppm."""
import math
import os
import shutil
import subprocess

import pytest

import corvane_core
from conftest import CORPUS
from pdf_builder import build_pdf, simple_page_objects

pytestmark = pytest.mark.skipif(not hasattr(corvane_core.Document, "render_page"),
                                reason="render_page is not registered in this build")

RED_SQUARE = b"1 0 0 rg 100 600 100 100 re f"  # 100..200 across, 92..192 down from the top


def page_pdf(content=RED_SQUARE, media="0 0 612 792", pages=1):
    return build_pdf(simple_page_objects(pages=pages, media=media, content=content))


def pixel(r, x, y):
    i = y * r["stride"] + x * 4
    return tuple(r["samples"][i:i + 4])


def window(r, x0, y0, w, h):
    return b"".join(r["samples"][(y0 + y) * r["stride"] + x0 * 4:(y0 + y) * r["stride"] + (x0 + w) * 4]
                    for y in range(h))


def test_full_page_dict():
    r = corvane_core.Document(page_pdf()).render_page()
    assert list(r) == ["width", "height", "channels", "stride", "samples"]
    assert (r["width"], r["height"], r["channels"], r["stride"]) == (612, 792, 4, 2448)
    assert isinstance(r["samples"], bytes) and len(r["samples"]) == 1938816
    assert pixel(r, 10, 10) == (255, 255, 255, 255)
    assert pixel(r, 150, 142) == (255, 0, 0, 255)


@pytest.mark.parametrize("kwargs,size", [
    ({"scale": 0.001}, (1, 1)),
    ({"scale": 0.5}, (306, 396)),
    ({"scale": 2}, (1224, 1584)),
    ({"clip": [0, 0, 0, 0]}, (1, 1)),
    ({"clip": (90, 80, 210.4, 200.2), "scale": 1.5}, (181, 181)),
    ({"clip": (210.4, 200.2, 90, 80), "scale": 1.5}, (181, 181)),
    ({"clip": [700, 10, 800, 50]}, (0, 40)),
])
def test_sizes_and_windows(kwargs, size):
    r = corvane_core.Document(page_pdf()).render_page(0, **kwargs)
    assert (r["width"], r["height"]) == size
    assert r["stride"] == r["width"] * 4
    assert len(r["samples"]) == r["height"] * r["stride"]


def test_clip_is_the_same_window_of_the_full_render():
    doc = corvane_core.Document(page_pdf())
    full = doc.render_page(0, 1.5)
    part = doc.render_page(0, 1.5, [90, 80, 210.4, 200.2])
    assert part["samples"] == window(full, 135, 120, 181, 181)
    corner = doc.render_page(0, 1.5, clip=[0, 0, 0, 0])
    assert corner["samples"] == window(full, 0, 0, 1, 1)


@pytest.mark.parametrize("args,message", [
    ((0, 0.0), "scale must be > 0"),
    ((0, -2.0), "scale must be > 0"),
    ((0, math.nan), "scale must be > 0"),
    ((0, math.inf), "scale must be > 0"),
    ((0, 1e300), "scale must be > 0"),  # infinite once narrowed to single precision
    ((-1, 1.0), "page_index out of range"),
    ((1, 1.0), "page_index out of range"),
    ((0, 1.0, [0, 0, math.nan, 1]), "render_page_to_bytes failed: clip values must be finite"),
    ((0, 1.0, [0, -math.inf, 1, 1]), "render_page_to_bytes failed: clip values must be finite"),
    # 612000 x 792000 pixels: refused by the pixel budget before anything is allocated.
    ((0, 1000.0), "render_page_to_bytes failed: FPDFBitmap_CreateEx failed"),
])
def test_errors(args, message):
    doc = corvane_core.Document(page_pdf())
    with pytest.raises(RuntimeError) as e:
        doc.render_page(*args)
    assert str(e.value) == message
    assert doc.render_page(0, 0.1)["width"] == 61  # still usable


@pytest.mark.parametrize("clip", [[1, 2, 3], [1, 2, 3, 4, 5], "abcd", [1, 2, "x", 4], 5])
def test_bad_clip_is_a_type_error(clip):
    with pytest.raises(TypeError, match="clip must be None or a sequence of four numbers"):
        corvane_core.Document(page_pdf()).render_page(0, 1.0, clip)


def test_keywords_and_defaults():
    doc = corvane_core.Document(page_pdf(pages=2))
    assert doc.render_page(page_index=1, scale=0.5, clip=None)["width"] == 306
    with pytest.raises(TypeError):
        doc.render_page(0.5)


def test_bytes_document_renders_its_bytes_not_a_file_named_memory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "<memory>").write_bytes(page_pdf(b"0 0 1 rg 0 0 612 792 re f"))
    r = corvane_core.Document(page_pdf()).render_page(0)
    assert pixel(r, 150, 142) == (255, 0, 0, 255)
    assert pixel(r, 10, 10) == (255, 255, 255, 255)
    # Bytes that PDFium cannot load fail; they never fall back to the file.
    broken = corvane_core.Document(page_pdf().replace(b"%PDF-", b"%XYZ-", 1))
    with pytest.raises(RuntimeError, match="^render_page_to_bytes failed: "):
        broken.render_page(0)


def test_path_document_renders_the_current_file(tmp_path):
    path = tmp_path / "f.pdf"
    path.write_bytes(page_pdf())
    doc = corvane_core.Document(str(path))
    assert pixel(doc.render_page(0), 150, 142) == (255, 0, 0, 255)
    replacement = tmp_path / "g.pdf"
    replacement.write_bytes(page_pdf(b"0 0 1 rg 0 0 612 792 re f"))
    os.replace(replacement, path)
    assert pixel(doc.render_page(0), 150, 142) == (0, 0, 255, 255)


# Corpus pages compared with poppler at the same resolution: the size may differ by one pixel
# (rounding), and the mean absolute difference per RGB channel stays small (anti-aliasing and
# glyph rasterisation differ; a shifted or wrongly scaled page would be far above the limit).
CORPUS_PAGES = [
    ("biblatex__03-localization-keys-biber.pdf", 0, 1.0),
    ("pdf20ex__Simple_PDF_2.0_file.pdf", 0, 1.0),
    ("pdflib__with_cropbox.pdf", 0, 1.0),
    ("pdfminer__matplotlib.pdf", 0, 2.0),
    ("pdfplumber__nics-background-checks-2015-11-rotated.pdf", 0, 1.0),
    ("pikepdf__graph.pdf", 0, 1.0),
    ("pysamples__habibi-rotated.pdf", 0, 1.0),
    ("pysamples__pdflatex-4-pages.pdf", 1, 1.0),
    ("pdflib__us_constitution.pdf", 0, 0.5),
]
MAX_MEAN_DIFFERENCE = 16.0


def read_ppm(path):
    data = open(path, "rb").read()
    magic, w, h, _maxval, rest = data.split(maxsplit=4)
    assert magic == b"P6"
    w, h = int(w), int(h)
    return w, h, rest[:w * h * 3]


def mean_difference(render, w, h, rgb):
    cw, ch = min(w, render["width"]), min(h, render["height"])
    total = 0
    for y in range(ch):
        ours = render["samples"][y * render["stride"]:y * render["stride"] + cw * 4]
        theirs = rgb[y * w * 3:y * w * 3 + cw * 3]
        # Drop our alpha byte so both rows are RGB.
        ours_rgb = bytes(b for i, b in enumerate(ours) if i % 4 != 3)
        total += sum(abs(a - b) for a, b in zip(ours_rgb, theirs))
    return total / (cw * ch * 3)


@pytest.mark.parametrize("name,page,scale", CORPUS_PAGES)
def test_matches_poppler_on_corpus_pages(tmp_path, name, page, scale):
    path = os.path.join(CORPUS, "pdfs", name)
    if not os.path.isfile(path):
        pytest.skip("corpus not available")
    if not shutil.which("pdftoppm"):
        pytest.skip("pdftoppm not installed")
    r = corvane_core.Document(path).render_page(page, scale)
    subprocess.run(["pdftoppm", "-r", str(72 * scale), "-f", str(page + 1), "-l", str(page + 1),
                    "-singlefile", path, str(tmp_path / "ref")], check=True, capture_output=True)
    w, h, rgb = read_ppm(tmp_path / "ref.ppm")
    assert abs(w - r["width"]) <= 1 and abs(h - r["height"]) <= 1, (w, h, r["width"], r["height"])
    mad = mean_difference(r, w, h, rgb)
    assert mad < MAX_MEAN_DIFFERENCE, f"{name} page {page}: mean difference {mad:.2f}"

    # A window of the page is exactly the same pixels as the full render.
    # Whole points, so the window edges need no rounding at these scales.
    clip = [int(r["width"] / scale * 0.25), int(r["height"] / scale * 0.3),
            int(r["width"] / scale * 0.6), int(r["height"] / scale * 0.55)]
    part = corvane_core.Document(path).render_page(page, scale, clip)
    x0, y0 = math.floor(clip[0] * scale), math.floor(clip[1] * scale)
    assert part["samples"] == window(r, x0, y0, part["width"], part["height"])
