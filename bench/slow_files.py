"""Seconds per page of get_text_plain for single corpus files, against pdftotext on the same files,
for one or more corvane_core builds in the same run (children pinned to one core, repetitions
interleaved, best of R kept, as in text_bench.py). Without file arguments it measures every file of
the text_bench groups and prints the slowest against pdftotext.

Usage:
  .venv/bin/python bench/slow_files.py [--module DIR ...] [--repeat R] [--top N] [FILE ...]
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import text_bench  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--module", action="append")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--top", type=int, default=10)
    ap.add_argument("--pin", default="0")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()

    modules = args.module or [os.path.join(text_bench.ROOT, "build", "python")]
    labels = [f"ours{i}" if len(modules) > 1 else "ours" for i in range(len(modules))]
    files = [os.path.abspath(f) for f in args.files]
    if not files:
        files = [p for g in text_bench.corpus_groups().values() for p in g]

    best = {}
    for _ in range(args.repeat):
        runs = [("pdftotext", {"kind": "pdftotext", "files": files})]
        runs += [(label, {"kind": "ours", "module": m, "op": "text", "files": files}) for label, m in zip(labels, modules)]
        for key, job in runs:
            for path, (t, n) in text_bench.run_child(job, args.pin).items():
                prev = best.setdefault(key, {})
                if path not in prev or t < prev[path][0]:
                    prev[path] = (t, n)

    common = set.intersection(*(set(v) for v in best.values()))
    pages = {p: best[labels[0]][p][1] or 1 for p in common}

    def per_page(key, p):
        return best[key][p][0] / pages[p]

    rows = sorted(common, key=lambda p: per_page(labels[-1], p) / per_page("pdftotext", p), reverse=True)
    if not args.files:
        rows = rows[: args.top]
    for label, m in zip(labels, modules):
        print(f"{label}: {m}")
    head = f"{'file':44} {'pages':>5} {'pdftotext s/p':>13}"
    for label in labels:
        head += f" {label + ' s/p':>11} {'ratio':>7}"
    print(head)
    for p in rows:
        line = f"{os.path.basename(p)[:44]:44} {pages[p]:5d} {per_page('pdftotext', p):13.5f}"
        for label in labels:
            line += f" {per_page(label, p):11.5f} {per_page(label, p) / per_page('pdftotext', p):6.2f}x"
        print(line)


if __name__ == "__main__":
    main()
