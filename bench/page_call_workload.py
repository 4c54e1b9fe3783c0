"""A fixed workload for instruction counts: one Document method on every page of the first N
files of a corpus group (as bench/text_bench.py groups them). Run it under callgrind for two
builds and compare their totals; the difference between a result method and get_text_plain is
the cost of building that result.

Usage:
  valgrind --tool=callgrind --callgrind-out-file=OUT .venv/bin/python bench/page_call_workload.py \
      MODULE_DIR METHOD [--group text|image|cjk] [--files N]
"""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("module_dir")
    ap.add_argument("method")
    ap.add_argument("--group", default="text")
    ap.add_argument("--files", type=int, default=None)
    args = ap.parse_args()
    sys.path.insert(0, args.module_dir)
    sys.path.insert(0, HERE)
    import corvane_core
    import text_bench

    docs = []
    for path in text_bench.corpus_groups()[args.group][:args.files]:
        try:
            doc = corvane_core.Document(path)
            docs.append((doc, doc.page_count()))
        except Exception:  # noqa: BLE001 - files the module cannot open are left out
            pass
    pages, t = 0, time.perf_counter()
    for doc, n in docs:
        call = getattr(doc, args.method)
        for i in range(n):
            try:
                call(i)
            except Exception:  # noqa: BLE001 - a page that raises still counts as read
                pass
            pages += 1
    print(f"{args.method}: {pages} pages in {time.perf_counter() - t:.2f}s", file=sys.stderr)


if __name__ == "__main__":
    main()
