"""Identity check of the Python page results: get_dict, get_rawdict and get_blocks (in page and in
reading order) of every page of every corpus file, from two corvane_core builds, compared page
by page with == and by repr(), which also tells key order, int from float, 0.0 from -0.0 and
every float's exact value apart. The exit status is 1 when a page differs.

Usage:
  .venv/bin/python bench/dict_identity.py BEFORE_DIR AFTER_DIR [--jobs N] [--files GLOB]

Each build runs in its own child process per file and hands its results back pickled; a page
that raises is recorded with the error text, so the same error on both sides counts as identical.
"""
import argparse
import fnmatch
import os
import pickle
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "shared", "corpus", "pdfs")
CALLS = (("get_dict", False), ("get_dict", True), ("get_rawdict", False), ("get_rawdict", True),
         ("get_blocks", False), ("get_blocks", True))


def dump_file(module_dir, path):
    sys.path.insert(0, module_dir)
    import corvane_core

    out = {}
    try:
        doc = corvane_core.Document(path)
        n = doc.page_count()
    except Exception as e:  # noqa: BLE001 - the error text is the result
        out[(-1, "open", False)] = "error: " + type(e).__name__ + ": " + str(e)
        n = 0
    for i in range(n):
        for name, sort in CALLS:
            try:
                out[(i, name, sort)] = getattr(doc, name)(i, sort=sort)
            except Exception as e:  # noqa: BLE001
                out[(i, name, sort)] = "error: " + type(e).__name__ + ": " + str(e)
    sys.stdout.buffer.write(pickle.dumps(out, protocol=pickle.HIGHEST_PROTOCOL))


def results(module_dir, path):
    r = subprocess.run([sys.executable, __file__, "--child", module_dir, path], capture_output=True)
    if r.returncode != 0:
        return {(-1, "child", False): f"child exit {r.returncode}"}
    return pickle.loads(r.stdout)


def compare_file(dirs, path):
    a, b = (results(d, path) for d in dirs)
    pages = sum(1 for k in a if k[1] == "get_dict" and not k[2])
    differ = []
    for key in sorted(set(a) | set(b), key=repr):
        x, y = a.get(key), b.get(key)
        if not (x == y and repr(x) == repr(y)):
            differ.append((os.path.basename(path),) + key)
    return pages, differ


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--child":
        return dump_file(sys.argv[2], sys.argv[3])
    ap = argparse.ArgumentParser()
    ap.add_argument("dirs", nargs=2)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--files", default="*.pdf")
    args = ap.parse_args()
    files = sorted(os.path.join(CORPUS, f) for f in os.listdir(CORPUS) if fnmatch.fnmatch(f, args.files))
    pages, differ = 0, []
    with ThreadPoolExecutor(args.jobs) as pool:
        for n, d in pool.map(lambda p: compare_file(args.dirs, p), files):
            pages += n
            differ += d
    for name, page, call, sort in differ[:20]:
        print(f"DIFF {name} page {page} {call}(sort={sort})")
    print(f"{len(files)} files, {pages} pages, {len(CALLS)} calls per page compared, {len(differ)} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
