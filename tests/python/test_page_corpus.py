"""Page outputs on real files of the shared corpus (skipped when it is absent): the text agrees
loosely with poppler's, and the all-pages calls agree with the single-page calls."""
import json
import os
import re

import pytest

import corvane_core
from conftest import CORPUS

# Files whose text poppler and this module read alike, with the least share of poppler's words
# that must be found in the module's text.
FILES = {
    "biblatex__03-localization-keys-biber.pdf": 0.99,
    "opf__008677.pdf": 0.99,
    "opf__064034.pdf": 0.98,
    "opf__219789.pdf": 0.95,
    "opf__509284.pdf": 0.9,
}


def words(text):
    return set(re.findall(r"\w+", text.lower()))


def corpus_path(name):
    path = os.path.join(CORPUS, "pdfs", name)
    ref = os.path.join(CORPUS, "refs", name + ".txt")
    if not (os.path.isfile(path) and os.path.isfile(ref)):
        pytest.skip("shared corpus not present")
    return path, ref


@pytest.mark.parametrize("name", sorted(FILES))
def test_text_agrees_with_poppler(name):
    path, ref = corpus_path(name)
    doc = corvane_core.Document(path)
    pages = [doc.get_text_plain(i) for i in range(doc.page_count())]
    all_text = doc.get_all_text()
    assert all_text == "\f".join(pages)
    expected = words(open(ref, encoding="utf-8", errors="replace").read())
    found = words(all_text)
    recall = len(expected & found) / len(expected)
    assert recall >= FILES[name], f"{name}: {recall:.3f} of poppler's words found"


def test_all_pages_json_agrees_with_single_pages():
    path, _ = corpus_path("opf__008677.pdf")
    doc = corvane_core.Document(path)
    text = doc.get_all_dicts_json(sort=True)
    assert text == "[" + ",".join(doc.get_json(i, sort=True) for i in range(doc.page_count())) + "]"
    pages = json.loads(text)
    assert [p["page_num"] for p in pages] == list(range(doc.page_count()))
    # Every image block of a page is in its images JSON, and its pixels were converted.
    for i in range(doc.page_count()):
        images = json.loads(doc.get_images_json(i))
        assert images == [b for b in pages[i]["blocks"] if b["type"] == 1]


def test_dict_and_plain_text_carry_the_same_characters():
    path, _ = corpus_path("biblatex__03-localization-keys-biber.pdf")
    doc = corvane_core.Document(path)
    for i in range(min(doc.page_count(), 5)):
        d = doc.get_dict(i)
        assert (d["width"], d["height"]) == tuple(doc.page_rect(i)[2:])
        from_dict = "".join(s["text"] for b in d["blocks"] for l in b["lines"] for s in l["spans"])
        plain = doc.get_text_plain(i).replace("\n", "")
        blocks = "".join(b["text"] for b in doc.get_blocks(i)).replace("\n", "")
        assert blocks == from_dict
        # Plain text only drops the hyphen-minus that joins a word across lines.
        assert len(from_dict) - len(plain) == from_dict.count("-") - plain.count("-")
