"""Counts of ligatures (as ff/fi/fl letter pairs), curly quotes and dashes in our plain text against pdftotext's and PDFium's.

These characters only come out right when a font's codes are read as its own encoding says (TeX
fonts put ligatures, quotes and dashes on codes whose ASCII reading is something else), so the
counts show at a glance where a reader takes codes for themselves.

Usage (from the project root):
  PYTHONPATH=build/python .venv/bin/python bench/typographic_marks.py [--max-pages N] FILE.pdf...
Prints one row per file: ours / pdftotext / PDFium for each class, then the totals.
"""
import subprocess
import sys
import unicodedata

import corvane_core
import pypdfium2 as pdfium

CLASSES = {
    "ligatures": None,
    "quotes": set("\u2018\u2019\u201a\u201b\u201c\u201d\u201e\u201f"),
    "dashes": set("\u2010\u2011\u2012\u2013\u2014\u2015\u2212"),
}


def counts(text):
    """Ligatures are counted as the letter pairs ff, fi, fl after NFKC, since peers spell a ligature
    glyph out as its letters: a reader that drops ligatures counts fewer."""
    out = {k: sum(1 for ch in text if ch in v) for k, v in CLASSES.items() if v is not None}
    folded = unicodedata.normalize("NFKC", text)
    out["ligatures"] = sum(folded.count(p) for p in ("ff", "fi", "fl"))
    return out


def poppler(path, i):
    r = subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", "-f", str(i + 1), "-l", str(i + 1), path, "-"],
                       capture_output=True, timeout=120)
    return r.stdout.decode("utf-8", "replace")


def main(argv):
    maxp = 10
    if argv and argv[0] == "--max-pages":
        maxp = int(argv[1])
        argv = argv[2:]
    total = {who: dict.fromkeys(CLASSES, 0) for who in ("ours", "pdftotext", "pdfium")}
    print(f"{'file':44} " + "  ".join(f"{k:>20}" for k in CLASSES))
    for path in argv:
        d = corvane_core.Document(path)
        pd = pdfium.PdfDocument(path)
        n = min(d.page_count(), len(pd), maxp)
        row = {who: dict.fromkeys(CLASSES, 0) for who in total}
        for i in range(n):
            texts = {"ours": d.get_text_plain(i), "pdftotext": poppler(path, i)}
            pg = pd[i]
            tp = pg.get_textpage()
            texts["pdfium"] = tp.get_text_range()
            tp.close()
            pg.close()
            for who, t in texts.items():
                for k, v in counts(t).items():
                    row[who][k] += v
                    total[who][k] += v
        name = path.rsplit("/", 1)[-1][:44]
        print(f"{name:44} " + "  ".join(
            f"{row['ours'][k]:>6}/{row['pdftotext'][k]:>6}/{row['pdfium'][k]:>6}" for k in CLASSES))
    print(f"{'total (ours/pdftotext/pdfium)':44} " + "  ".join(
        f"{total['ours'][k]:>6}/{total['pdftotext'][k]:>6}/{total['pdfium'][k]:>6}" for k in CLASSES))


if __name__ == "__main__":
    main(sys.argv[1:])
