"""get_drawings points against their own bounds over the first page of every corpus file: a path's
points and its "scissor_clip" are both in the displayed page's points, so no point may lie
outside the bounds (beyond a small tolerance for rounding). Prints the pages with drawings, the
paths, and the paths with a point outside their bounds, then the worst files. Exit status 1
when any path has one.

Usage:
  PYTHONPATH=build/python .venv/bin/python bench/drawing_bounds_check.py [--tolerance PT] [FOLDER]
"""
import argparse
import os
import sys

import corvane_core

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "shared", "corpus", "pdfs")


def outside(item, tolerance):
    x0, y0, x1, y1 = item["scissor_clip"]
    return any(x < x0 - tolerance or x > x1 + tolerance or y < y0 - tolerance or y > y1 + tolerance
               for element in item["path"] for x, y in element["pts"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tolerance", type=float, default=0.5)
    ap.add_argument("folder", nargs="?", default=CORPUS)
    args = ap.parse_args()
    pages = paths = bad = 0
    worst = []
    for name in sorted(os.listdir(args.folder)):
        if not name.lower().endswith(".pdf"):
            continue
        try:
            doc = corvane_core.Document(os.path.join(args.folder, name))
            if doc.page_count() < 1:
                continue
            items = doc.get_drawings(0)
        except Exception as e:  # noqa: BLE001 - a file that cannot be read has no drawings to check
            print(f"{name}: {type(e).__name__}: {e}", file=sys.stderr)
            continue
        if not items:
            continue
        pages += 1
        paths += len(items)
        n = sum(1 for item in items if outside(item, args.tolerance))
        bad += n
        if n:
            worst.append((n, len(items), name))
    for n, total, name in sorted(worst, reverse=True)[:10]:
        print(f"  {name}: {n} of {total} paths")
    print(f"first pages with drawings {pages}, paths {paths}, paths with points outside their bounds {bad}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
