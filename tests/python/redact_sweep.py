"""One redaction of a word that occurs once in a whole real file, and what must hold afterwards:
the word nowhere in the output bytes, the file clean for qpdf, its pages, boxes, fonts, images,
annotations, outline and metadata kept, the other characters of the page where they were."""
from __future__ import annotations

import collections
import os
import re
import subprocess
import time

import corvane_core
import leak_scan


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def qpdf_clean(path) -> bool:
    return run(["qpdf", "--check", str(path)]).returncode == 0


def text_of(path, first=None) -> str:
    args = ["pdftotext"] + (["-f", str(first), "-l", str(first)] if first else []) + [str(path), "-"]
    return run(args).stdout.decode("utf-8", "replace")


def page_chars(doc, page=0):
    return [c for b in doc.get_rawdict(page)["blocks"] for l in b.get("lines", []) for s in l["spans"]
            for c in s["chars"]]


def unique_words(doc, whole_text: str, limit=6):
    """Words of five letters or more on page 0 that occur once in the whole file's text, also as
    part of other words (both by pdftotext and by our reader), as their characters."""
    ours = "".join(doc.get_text_plain(p) for p in range(doc.page_count()))
    words, cur = [], []
    for c in page_chars(doc) + [None]:
        if c and c["c"].isascii() and c["c"].isalpha():
            cur.append(c)
            continue
        text = "".join(x["c"] for x in cur)
        # Once as a substring too: the byte search would find "meter" inside "parameter".
        if len(cur) >= 5 and whole_text.count(text) == 1 and ours.count(text) == 1:
            words.append(cur)
        cur = []
    mid = len(words) // 2
    return (words[mid:] + words[:mid])[:limit]


def zone_of(word):
    return (word[0]["bbox"][0] + 0.3, min(c["bbox"][1] for c in word) + 0.3, word[-1]["bbox"][2] - 0.3,
            max(c["bbox"][3] for c in word) - 0.3)


def pdffonts(path):
    lines = run(["pdffonts", str(path)]).stdout.decode("latin-1").splitlines()[2:]
    return sorted(l.split()[0] for l in lines if l.strip())


def image_count(path):
    return len(run(["pdfimages", "-list", str(path)]).stdout.splitlines())


def metadata(path):
    keep = ("Title", "Author", "Subject", "Keywords", "Creator", "Producer", "Pages", "Page size")
    out = run(["pdfinfo", str(path)]).stdout.decode("latin-1").splitlines()
    return [l for l in out if l.split(":")[0] in keep]


PDFIUM_FACTS = """
import sys, pypdfium2 as pdfium, pypdfium2.raw as raw
doc = pdfium.PdfDocument(sys.argv[1])
counts = []
for i in range(len(doc)):
    page = doc[i]  # held while its handle is used: a page object dropped closes the page
    counts.append(raw.FPDFPage_GetAnnotCount(page.raw))
    page.close()
print(counts)
print([(item.level, item.get_title()) for item in doc.get_toc()])
"""


def annotations_and_outline(path):
    """Annotation count of every page and the outline, as PDFium reads them (in a process of its
    own: the module under test holds its own PDFium)."""
    import sys
    done = run([sys.executable, "-c", PDFIUM_FACTS, str(path)])
    if done.returncode != 0:  # no facts at all would compare equal to no facts
        raise RuntimeError(f"PDFium could not read {path}: exit {done.returncode} {done.stderr[-500:]!r}")
    return done.stdout


def kept_chars_in_place(before, after, removed) -> list:
    """Characters of `before` outside `removed` that have no twin (same character, origin within
    0.01) in `after`."""
    skip = collections.Counter((c["c"], tuple(c["origin"])) for c in removed)
    pool = collections.defaultdict(list)
    for c in after:
        pool[c["c"]].append(c["origin"])
    missing = []
    for c in before:
        key = (c["c"], tuple(c["origin"]))
        if skip[key] > 0:
            skip[key] -= 1
            continue
        if c["c"].isspace():
            continue
        cands = pool[c["c"]]
        hit = next((k for k, o in enumerate(cands)
                    if abs(o[0] - c["origin"][0]) <= 0.01 and abs(o[1] - c["origin"][1]) <= 0.01), None)
        if hit is None:
            missing.append(c)
        else:
            cands.pop(hit)
    return missing


def redact_one_word(path, out_path):
    """Redacts a word of page 0 that occurs once in the file; None when the file offers no such
    word that the byte scanner can see in the input. Otherwise a dict of findings: `leaks` (where
    the word was found in the output), `problems` (what else did not hold), sizes and time."""
    doc = corvane_core.Document(str(path))
    if doc.is_encrypted() or doc.page_count() < 1:
        return None
    src = open(path, "rb").read()
    whole = text_of(path)
    for word in unique_words(doc, whole):
        text = "".join(c["c"] for c in word)
        # The word must stand in page content only: one that is also a font name, a colour space
        # or part of the metadata stays there by design and would read as a leak.
        seen = leak_scan.locate_word(src, text)
        if not seen or not all(content for _, content in seen):
            continue
        before = page_chars(doc)
        t0 = time.perf_counter()
        out = doc.redact_pages_bytes({0: [zone_of(word)]})
        seconds = time.perf_counter() - t0
        with open(out_path, "wb") as f:
            f.write(out)
        leaks = leak_scan.find_word(out, text)
        for cut in leak_scan.cut_at_every_eof(out)[:-1]:
            leaks += [f"file cut at {len(cut)}: {h}" for h in leak_scan.find_word(cut, text)]
        problems = []
        if re.search(rf"\b{text}\b", text_of(out_path)):
            problems.append("pdftotext still shows the word")
        # A damaged input is read differently by each reader (which trailer, which objects), so
        # what it keeps is compared only for inputs that check clean.
        clean = qpdf_clean(path)
        if clean and not qpdf_clean(out_path):
            problems.append("qpdf --check fails")
        red = corvane_core.Document(str(out_path))
        if red.page_count() != doc.page_count():
            problems.append("page count")
        elif any(red.page_rect(p) != doc.page_rect(p) for p in range(doc.page_count())):
            problems.append("page boxes")
        if text in red.get_text_plain(0):
            problems.append("our reader still shows the word")
        moved = kept_chars_in_place(before, page_chars(red), word)
        if moved:
            problems.append(f"{len(moved)} kept characters moved or lost, first {moved[0]['c']!r}")
        for name, fn in (("fonts", pdffonts), ("images", image_count), ("metadata", metadata),
                         ("annotations and outline", annotations_and_outline)):
            if clean and fn(path) != fn(out_path):
                problems.append(name)
        return {"file": os.path.basename(str(path)), "word": text, "leaks": leaks, "problems": problems, "clean": clean,
                "in_size": len(src), "out_size": len(out), "seconds": seconds}
    return None
