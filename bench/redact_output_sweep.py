"""Redaction outputs on the corpus: for every file that offers a word occurring once, the word is
redacted on page 0 and searched for in the output bytes (tests/python/leak_scan.py); prints the
files swept, the words found (must be 0), what else did not hold, the median output/input size
ratio, and the time of redact_pages_bytes on the largest corpus file (best of five).

    PYTHONPATH=build/python .venv/bin/python bench/redact_output_sweep.py [--max-files N]
    PYTHONPATH=/work/baseline_python .venv/bin/python bench/redact_output_sweep.py --time-only
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
import corvane_core  # noqa: E402
from conftest import CORPUS  # noqa: E402


def corpus_rows():
    with open(os.path.join(CORPUS, "MANIFEST.tsv")) as f:
        return [line.split("\t") for line in f.read().splitlines()[1:]]


def time_largest():
    row = max(corpus_rows(), key=lambda r: int(r[5]))
    path = os.path.join(CORPUS, "pdfs", row[0])
    doc = corvane_core.Document(path)
    w, h = doc.page_rect(0)[2:4] if len(doc.page_rect(0)) == 4 else (600, 800)
    zone = {0: [(0, 0, w / 2, h / 2)]}
    best = min(_timed(doc, zone) for _ in range(5))
    print(f"largest file {row[0]} ({int(row[5])} bytes, {doc.page_count()} pages): redact_pages_bytes "
          f"best of 5 {best * 1000:.1f} ms")


def _timed(doc, zone):
    t0 = time.perf_counter()
    doc.redact_pages_bytes(zone)
    return time.perf_counter() - t0


def sweep(max_files):
    import redact_sweep
    results, out_dir = [], tempfile.mkdtemp()
    for row in sorted(corpus_rows(), key=lambda r: r[0]):
        if len(results) >= max_files:
            break
        try:
            r = redact_sweep.redact_one_word(os.path.join(CORPUS, "pdfs", row[0]), os.path.join(out_dir, "out.pdf"))
        except Exception as e:  # a file the redaction refuses is reported, not swept
            print(f"{row[0]}: {type(e).__name__}: {e}")
            continue
        if r:
            results.append(r)
            flag = "" if not r["leaks"] and not r["problems"] else f"  LEAKS {r['leaks'][:3]} PROBLEMS {r['problems']}"
            print(f"{r['file']}: '{r['word']}' {r['in_size']} -> {r['out_size']} bytes{flag}")
    ratios = [r["out_size"] / r["in_size"] for r in results]
    print(f"files swept: {len(results)}; words found in outputs: {sum(bool(r['leaks']) for r in results)}; "
          f"files with other problems: {sum(bool(r['problems']) for r in results)}; "
          f"median size ratio out/in: {statistics.median(ratios):.3f} (min {min(ratios):.3f}, max {max(ratios):.3f})")


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--max-files", type=int, default=60)
    ap.add_argument("--time-only", action="store_true")
    args = ap.parse_args()
    if not args.time_only:
        sweep(args.max_files)
    time_largest()
