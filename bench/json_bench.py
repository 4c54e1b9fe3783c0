"""Speed of the JSON outputs of two or more corvane_core builds, side by side: get_all_dicts_json of
whole files and get_json of every page, with and without characters, and get_all_text of the same
files for reference (op all_text). Every measurement runs in a
child process pinned to the given cores; repetitions are interleaved across builds and the best
of R is kept, so that other load on the machine affects every build alike.

Usage:
  .venv/bin/python bench/json_bench.py --module DIR --module DIR [--cores 3] [--repeat 3]
                                       [--files GLOB ...] [--ops all_dicts,get_json,all_text]
"""
import argparse
import fnmatch
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "shared", "corpus", "pdfs")


def child(module_dir, op, include_chars, files):
    """Seconds and pages of one op over the files, in this process."""
    sys.path.insert(0, module_dir)
    import corvane_core

    pages, seconds = 0, 0.0
    for path in files:
        doc = corvane_core.Document(path)
        n = doc.page_count()
        start = time.perf_counter()
        try:
            if op == "all_dicts":
                doc.get_all_dicts_json(include_chars=include_chars)
            elif op == "all_text":  # the reference: the same pages as plain text
                doc.get_all_text()
            else:
                for i in range(n):
                    doc.get_json(i, include_chars=include_chars)
        except Exception:  # noqa: BLE001 - a refused file costs what it cost
            pass
        seconds += time.perf_counter() - start
        pages += n
    print(seconds, pages)


def measure(module_dir, op, include_chars, files, cores):
    cmd = ["taskset", "-c", cores, sys.executable, __file__, "--child", module_dir, op, str(int(include_chars)), *files]
    seconds, pages = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout.split()
    return float(seconds), int(pages)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        return child(sys.argv[2], sys.argv[3], sys.argv[4] == "1", sys.argv[5:])
    ap = argparse.ArgumentParser()
    ap.add_argument("--module", action="append", required=True)
    ap.add_argument("--cores", default="3")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--files", action="append", default=None, help="glob of corpus file names (repeatable)")
    ap.add_argument("--ops", default="all_dicts,get_json")
    args = ap.parse_args()
    globs = args.files or ["*.pdf"]
    files = sorted(os.path.join(CORPUS, f) for f in os.listdir(CORPUS) if any(fnmatch.fnmatch(f, g) for g in globs))
    print(f"{len(files)} files, cores {args.cores}, best of {args.repeat}")
    for op in args.ops.split(","):
        for include_chars in (False, True) if op != "all_text" else (False,):
            best = {m: None for m in args.module}
            pages = 0
            for _ in range(args.repeat):
                for m in args.module:
                    s, pages = measure(m, op, include_chars, files, args.cores)
                    best[m] = s if best[m] is None else min(best[m], s)
            first = best[args.module[0]]
            row = "  ".join(f"{m}: {pages / best[m]:8.1f} pages/s ({first / best[m]:.2f}x)" for m in args.module)
            print(f"{op:9} chars={int(include_chars)}  {row}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
