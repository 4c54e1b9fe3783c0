"""Which font inserted text is set in: chosen by family, weight, width and slant as the font files
declare them, regular, normal width and upright unless asked otherwise; usual names reach their
installed metric-compatible kin; a family that is not installed is named in a UserWarning. The
font used is read back from the output with pdffonts."""
import json
import os
import shutil
import subprocess
import warnings

import pytest

import corvane_core
from pdf_builder import build_pdf, simple_page_objects

README_FONTS = "/usr/share/fonts/truetype/dejavu"

pytestmark = [
    pytest.mark.skipif(not os.path.exists(os.path.join(README_FONTS, "DejaVuSans.ttf")), reason="DejaVu fonts missing"),
    pytest.mark.skipif(not shutil.which("pdffonts"), reason="pdffonts missing"),
]


def insert(tmp_path, fonts_dir, **task):
    job = {"0": [{"text": "Hello world", "rect": [72, 100, 400, 130], "color": [0, 0, 0], **task}]}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = corvane_core.Document(build_pdf(simple_page_objects())).insert_text_to_pages_json(
            json.dumps(job), fonts_dir)
    path = tmp_path / "out.pdf"
    path.write_bytes(out)
    listing = subprocess.run(["pdffonts", str(path)], capture_output=True, text=True).stdout
    # "ABCDEF+DejaVuSans-Bold-Identity-H" -> "DejaVuSans-Bold"
    used = [l.split()[0].split("+", 1)[1].removesuffix("-Identity-H") for l in listing.splitlines()
            if "Identity-H" in l]
    return used, [str(w.message) for w in caught if issubclass(w.category, UserWarning)]


@pytest.mark.parametrize("task, font", [
    ({}, "DejaVuSans"),
    ({"font_family": "DejaVu Sans"}, "DejaVuSans"),
    ({"font_family": "DejaVu Sans", "bold": True}, "DejaVuSans-Bold"),
    ({"font_family": "DejaVu Sans", "italic": True}, "DejaVuSans-Oblique"),
    ({"font_family": "DejaVu Serif"}, "DejaVuSerif"),
    ({"font_family": "DejaVu Serif", "bold": True, "italic": True}, "DejaVuSerif-BoldItalic"),
    ({"font_family": "dejavu sans mono"}, "DejaVuSansMono"),
])
def test_the_readme_folder_gives_the_family_and_style_asked_for(tmp_path, task, font):
    used, warned = insert(tmp_path, README_FONTS, **task)
    assert used == [font]
    assert warned == []


def fc_match(pattern):
    done = subprocess.run(["fc-match", "-f", "%{postscriptname}", pattern], capture_output=True, text=True)
    return done.stdout.strip()


@pytest.mark.skipif(not shutil.which("fc-match"), reason="fc-match missing")
@pytest.mark.parametrize("family, bold", [("Helvetica", False), ("Helvetica", True), ("Arial", False),
                                          ("Times", False), ("Courier", False)])
def test_usual_names_reach_the_installed_kin_with_a_warning(tmp_path, family, bold):
    used, warned = insert(tmp_path, README_FONTS, font_family=family, bold=bold)
    # The system's own matching, which knows the metric-compatible families.
    expected = fc_match(family + (":bold" if bold else ""))
    if not os.path.exists(README_FONTS + "/" + expected):  # not a font of the folder itself
        assert used == [expected]
    assert len(warned) == 1 and f"'{family}' is not installed" in warned[0], warned
    assert expected.split("-")[0] in warned[0].replace(" ", "")


def test_an_unknown_family_says_which_font_was_used(tmp_path):
    used, warned = insert(tmp_path, README_FONTS, font_family="No Such Family")
    assert used == ["DejaVuSans"]
    assert len(warned) == 1 and "'No Such Family' is not installed" in warned[0] and "DejaVu Sans" in warned[0]


def test_the_fonts_folder_comes_first(tmp_path):
    # The only font of the folder is used although the system has a better sans for "no family".
    folder = tmp_path / "mine"
    folder.mkdir()
    os.symlink(os.path.join(README_FONTS, "DejaVuSerif.ttf"), folder / "DejaVuSerif.ttf")
    used, warned = insert(tmp_path, str(folder))
    assert used == ["DejaVuSerif"] and warned == []
    # A family the folder has not comes from the system's fonts.
    used, warned = insert(tmp_path, str(folder), font_family="DejaVu Sans", bold=True)
    assert used == ["DejaVuSans-Bold"] and warned == []


def test_a_font_name_as_a_pdf_gives_it_finds_its_family(tmp_path):
    used, warned = insert(tmp_path, README_FONTS, font_family="ABCDEF+DejaVuSans-Bold", bold=True)
    assert used == ["DejaVuSans-Bold"] and warned == []
