"""Every non-encrypted corpus PDF that poppler opens: our page count equals poppler's, and opening
from bytes agrees with opening from the path."""
import os

import pytest

import corvane_core
from conftest import CORPUS

# Files whose page count differs from poppler's on purpose, with the reason.
KNOWN_DIFFERENCES = {
    # The page tree root (object 172) lies in a zeroed region and /Prev points into it too; with
    # no page tree the document falls back to its text-like content streams (5), while poppler
    # lists the page objects it finds by scanning (4).
    "pysamples__unreadablemetadata.pdf": 5,
}


def corpus_files():
    manifest = os.path.join(CORPUS, "MANIFEST.tsv")
    if not os.path.isfile(manifest):
        return []
    out = []
    with open(manifest, encoding="utf-8") as f:
        next(f)
        for line in f:
            cols = line.rstrip("\n").split("\t")
            name, features = cols[0], cols[6].split(",")
            ref = os.path.join(CORPUS, "refs", name + ".pages")
            if not os.path.isfile(ref) or any(x.startswith("encrypted") for x in features):
                continue
            out.append((name, int(open(ref).read().strip())))
    return out


FILES = corpus_files()


@pytest.mark.skipif(not FILES, reason="shared corpus not present")
def test_corpus_page_counts_and_bytes_agree():
    mismatches = []
    for name, want in FILES:
        path = os.path.join(CORPUS, "pdfs", name)
        by_path = corvane_core.Document(path)
        with open(path, "rb") as f:
            by_bytes = corvane_core.Document(f.read())
        n = by_path.page_count()
        expected = KNOWN_DIFFERENCES.get(name, want)
        if n != expected:
            mismatches.append((name, want, n))
        assert by_bytes.page_count() == n, name
        assert by_bytes.is_encrypted() == by_path.is_encrypted(), name
        for i in range(n):
            assert by_bytes.page_rect(i) == by_path.page_rect(i), (name, i)
    agree = sum(1 for name, want in FILES if name not in dict((m[0], 1) for m in mismatches) and name not in KNOWN_DIFFERENCES)
    print(f"\ncorpus: {agree} of {len(FILES)} files agree with poppler's page count")
    assert not mismatches, mismatches
