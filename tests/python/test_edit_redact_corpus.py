"""Redaction of one word on the first page of real files, checked with poppler and qpdf: the word
is gone once, every other word stays, the file still checks clean and reopens with its pages."""
import collections
import os
import re
import shutil
import subprocess

import pytest

import corvane_core
from conftest import CORPUS

FILES_TO_TRY = 12

pytestmark = pytest.mark.skipif(
    not os.path.isfile(os.path.join(CORPUS, "MANIFEST.tsv")) or not shutil.which("pdftotext") or not shutil.which("qpdf"),
    reason="corpus, poppler-utils or qpdf missing")


def first_page_text(path):
    return subprocess.run(["pdftotext", "-f", "1", "-l", "1", path, "-"], capture_output=True, text=True).stdout


def qpdf_clean(path):
    return subprocess.run(["qpdf", "--check", path], capture_output=True, text=True).returncode == 0


def lines(doc):
    """Characters of each line of page 0, in reading order."""
    return [[c for s in l["spans"] for c in s["chars"]] for b in doc.get_rawdict(0)["blocks"] for l in b.get("lines", [])]


def middle_word(doc):
    """(line index, chars) of a word of five letters or more from the middle of page 0, or None."""
    words = []
    for i, chars in enumerate(lines(doc)):
        cur = []
        for c in chars + [None]:
            if c and c["c"].isascii() and c["c"].isalpha():
                cur.append(c)
            else:
                if len(cur) >= 5:
                    words.append((i, cur))
                cur = []
    return words[len(words) // 2] if words else None


def zone_of(word):
    """The word's character boxes, pulled in by 0.3 on every side."""
    return (word[0]["bbox"][0] + 0.3, min(c["bbox"][1] for c in word) + 0.3, word[-1]["bbox"][2] - 0.3,
            max(c["bbox"][3] for c in word) - 0.3)


def assert_other_lines_keep_every_letter(before, after, line_index, path):
    def letters(chars):
        return "".join(c["c"] for c in chars if not c["c"].isspace())
    others = collections.Counter(letters(l) for i, l in enumerate(lines(before)) if i != line_index)
    lost = others - collections.Counter(letters(l) for l in lines(after))
    assert not lost, (path, list(lost))


def candidates():
    with open(os.path.join(CORPUS, "MANIFEST.tsv")) as f:
        rows = [line.split("\t") for line in f.read().splitlines()[1:]]
    for row in rows:
        path = os.path.join(CORPUS, "pdfs", row[0])
        if int(row[5]) < 3_000_000 and qpdf_clean(path):
            yield path


def test_one_word_redacted_on_real_files(tmp_path):
    done = 0
    for path in candidates():
        doc = corvane_core.Document(path)
        if doc.is_encrypted() or doc.page_count() < 1:
            continue
        found = middle_word(doc)
        if not found:
            continue
        line_index, word = found
        text = "".join(c["c"] for c in word)
        before = first_page_text(path)
        if not re.search(rf"\b{text}\b", before):
            continue
        out = str(tmp_path / f"{done}.pdf")
        doc.redact_pages(out, {0: [zone_of(word)]})

        after = first_page_text(out)
        w0 = collections.Counter(re.findall(r"\w+", before))
        w1 = collections.Counter(re.findall(r"\w+", after))
        assert w1[text] == w0[text] - 1, path
        assert sum((w0 - w1).values()) <= 2, (path, w0 - w1)
        assert sum((w1 - w0).values()) <= 2, (path, w1 - w0)
        assert qpdf_clean(out), path
        assert corvane_core.Document(out).page_count() == doc.page_count(), path
        assert_other_lines_keep_every_letter(doc, corvane_core.Document(out), line_index, path)
        done += 1
        if done == FILES_TO_TRY:
            break
    assert done >= 5


# Files whose neighbouring lines lost letters: descriptor ascent and descent taller than the line
# pitch (1.2 em boxes on lines 1.09 em apart: "Tax Commissioner" became "Ta ... sioner"), ASCII85
# inline image data holding "EI" inside it, large fonts next to small ones.
@pytest.mark.parametrize("name", ["pdflib__with_comments.pdf", "pdfminer__issue-1008-inline-ascii85.pdf",
                                  "pdflib__standard_fonts_demo.pdf", "pdfjs__issue6387.pdf"])
def test_zone_over_one_word_takes_nothing_of_the_other_lines(name):
    path = os.path.join(CORPUS, "pdfs", name)
    if not os.path.isfile(path):
        pytest.skip("file not in the corpus")
    doc = corvane_core.Document(path)
    line_index, word = middle_word(doc)
    text = "".join(c["c"] for c in word)
    red = corvane_core.Document(doc.redact_pages_bytes({0: [zone_of(word)]}))
    def count(d):
        return sum("".join(c["c"] for c in l).count(text) for l in lines(d))
    assert count(red) == count(doc) - 1
    assert_other_lines_keep_every_letter(doc, red, line_index, path)


@pytest.mark.parametrize("name", ["pdfjs__vertical.pdf", "pdfjs__issue6387.pdf"])
def test_vertical_text_loses_exactly_the_glyphs_under_the_zone(name):
    path = os.path.join(CORPUS, "pdfs", name)
    if not os.path.isfile(path):
        pytest.skip("file not in the corpus")

    def vertical_chars(doc):
        return [c for b in doc.get_rawdict(0)["blocks"] for l in b.get("lines", []) if l.get("wmode") == 1
                for s in l["spans"] for c in s["chars"]]

    doc = corvane_core.Document(path)
    before = vertical_chars(doc)
    chosen = before[2:4]
    zone = (min(c["bbox"][0] for c in chosen) + 0.3, min(c["bbox"][1] for c in chosen) + 0.3,
            max(c["bbox"][2] for c in chosen) - 0.3, max(c["bbox"][3] for c in chosen) - 0.3)
    after = vertical_chars(corvane_core.Document(doc.redact_pages_bytes({0: [zone]})))
    expected = before[:2] + before[4:]
    assert [c["c"] for c in after] == [c["c"] for c in expected]
    for a, b in zip(after, expected):
        assert a["origin"] == pytest.approx(b["origin"], abs=0.01)
