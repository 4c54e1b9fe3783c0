import os
import threading

import pytest

import corvane_core

NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

needs_nimbus = pytest.mark.skipif(not os.path.exists(NIMBUS), reason="URW fonts not installed")


def test_registered_first_with_doc_and_defaults():
    names = [n for n in vars(corvane_core) if not n.startswith("__")]
    assert names.index("measure_text_width") < names.index("Document")
    doc = corvane_core.measure_text_width.__doc__
    assert "Measure the horizontal pixel width of a text string using HarfBuzz and FreeType." in doc
    assert "is_bold: bool = False" in doc and "is_italic: bool = False" in doc


@needs_nimbus
def test_keywords_defaults_and_style_flags():
    plain = corvane_core.measure_text_width("Hello", NIMBUS, 12.0)
    assert isinstance(plain, float) and plain > 0
    assert corvane_core.measure_text_width(text="Hello", font_path=NIMBUS, font_size=12, is_bold=True, is_italic=True) == plain
    assert corvane_core.measure_text_width("Hello", NIMBUS, 12.0, False, False) == plain
    # H is 722 units of 1000 wide.
    assert corvane_core.measure_text_width("H", NIMBUS, 10) == pytest.approx(7.22, abs=1 / 64)


@needs_nimbus
@pytest.mark.parametrize(
    "text, path, size",
    [
        ("", NIMBUS, 12.0),
        ("Hello", "", 12.0),
        ("Hello", "/nonexistent/font.otf", 12.0),
        ("Hello", "/", 12.0),
        ("Hello", NIMBUS + "\0.otf", 12.0),
        ("Hello", NIMBUS, 0.0),
        ("Hello", NIMBUS, float("nan")),
        ("Hello", NIMBUS, float("inf")),
    ],
)
def test_unusable_input_gives_zero(text, path, size):
    assert corvane_core.measure_text_width(text, path, size) == 0.0


def test_argument_types():
    with pytest.raises(TypeError):
        corvane_core.measure_text_width("Hello", NIMBUS, "12")
    with pytest.raises(TypeError):
        corvane_core.measure_text_width("Hello")


@pytest.mark.skipif(not os.path.exists(DEJAVU), reason="DejaVu fonts not installed")
def test_right_to_left_and_threads():
    word = "\u05e9\u05dc\u05d5\u05dd"
    whole = corvane_core.measure_text_width(word, DEJAVU, 12.0)
    parts = sum(corvane_core.measure_text_width(c, DEJAVU, 12.0) for c in word)
    assert whole > 0 and whole == pytest.approx(parts, abs=1e-3)

    results = []

    def work():
        for _ in range(20):
            results.append(corvane_core.measure_text_width(word, DEJAVU, 12.0))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [whole] * 80
