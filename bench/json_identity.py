"""Byte-for-byte check of the page model: get_json(i, include_chars=True) and get_text_plain(i) of
every page of every corpus file, from two corvane_core builds, compared page by page. Any difference is listed with
the first differing offset; the exit status is 1 when a page differs.

Usage:
  .venv/bin/python bench/json_identity.py BEFORE_DIR AFTER_DIR [--jobs N] [--files GLOB] [--all-json] [--exact-png]
  .venv/bin/python bench/json_identity.py --dump DIR OUT.jsonl     (digests of one build)

Image data URIs are compared by their decoded pixels (Pillow), not by their PNG bytes; with
--exact-png by their bytes as well. --all-json adds every JSON output to the comparison: get_json
with and without characters, sorted and not, get_images_json per page, and get_all_dicts_json in
the same four forms per file.
BEFORE_DIR and AFTER_DIR hold a corvane_core build each (e.g. /work/baseline_python and
build/python). Each build runs in its own child processes; a page that raises is recorded with
the error text, so the same error on both sides counts as identical.
"""
import argparse
import base64
import fnmatch
import io
import hashlib
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "shared", "corpus", "pdfs")


PNG_URI = re.compile(r'"data:image/png;base64,([A-Za-z0-9+/=]*)"')


def pixels_of(match):
    """An image's data URI as its decoded pixels: PNG bytes depend on the compressor, what the
    caller sees does not."""
    from PIL import Image

    im = Image.open(io.BytesIO(base64.b64decode(match.group(1))))
    im.load()
    digest = hashlib.sha256(im.tobytes()).hexdigest()
    return f'"png-pixels:{im.mode}:{im.size[0]}x{im.size[1]}:{digest}"'


def digest(text, exact_png):
    """sha256 of an output text, its images taken by their pixels (and their bytes if exact_png)."""
    h = hashlib.sha256(PNG_URI.sub(pixels_of, text).encode("utf-8", "surrogatepass")).hexdigest()
    if exact_png:
        h += ":" + hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()
    return h


# The further JSON forms --all-json compares: (include_chars, sort).
JSON_FORMS = [(False, False), (False, True), (True, True)]
ALL_DICTS_FORMS = [(False, False), (False, True), (True, False), (True, True)]


def dump_file(module_dir, path, all_json=False, exact_png=False):
    """One JSON line per page: file, page and sha256 digests of its outputs; with all_json also one
    line (page -2) for the file's get_all_dicts_json outputs."""
    sys.path.insert(0, module_dir)
    import corvane_core

    try:
        doc = corvane_core.Document(path)
        n = doc.page_count()
    except Exception as e:  # noqa: BLE001 - the error text is the result
        print(json.dumps({"file": os.path.basename(path), "page": -1, "error": type(e).__name__ + ": " + str(e)}))
        return
    for i in range(n):
        try:
            text = doc.get_json(i, include_chars=True)
            plain = doc.get_text_plain(i)
            rec = {"sha": digest(text, exact_png),
                   "plain": hashlib.sha256(plain.encode("utf-8", "surrogatepass")).hexdigest()}
        except Exception as e:  # noqa: BLE001
            rec = {"error": type(e).__name__ + ": " + str(e)}
        if all_json:
            for chars, sort in JSON_FORMS:
                rec[f"json_chars{int(chars)}_sort{int(sort)}"] = outcome(
                    lambda: digest(doc.get_json(i, include_chars=chars, sort=sort), exact_png))
            rec["images"] = outcome(lambda: digest(doc.get_images_json(i), exact_png))
        rec.update(file=os.path.basename(path), page=i)
        print(json.dumps(rec))
    if all_json:
        rec = {f"all_dicts_chars{int(chars)}_sort{int(sort)}": outcome(
            lambda: digest(doc.get_all_dicts_json(include_chars=chars, sort=sort), exact_png))
            for chars, sort in ALL_DICTS_FORMS}
        rec.update(file=os.path.basename(path), page=-2)
        print(json.dumps(rec))


def outcome(make):
    """The digest make() gives, or the error it raises (the same error on both sides is identical)."""
    try:
        return make()
    except Exception as e:  # noqa: BLE001
        return "error " + type(e).__name__ + ": " + str(e)


def digests(module_dir, files, jobs, options=()):
    def one(path):
        r = subprocess.run([sys.executable, __file__, "--child", module_dir, path, *options], capture_output=True,
                           text=True)
        if r.returncode != 0:
            return [{"file": os.path.basename(path), "page": -1, "error": f"child exit {r.returncode}"}]
        return [json.loads(line) for line in r.stdout.splitlines() if line.strip()]

    with ThreadPoolExecutor(jobs) as pool:
        return {(rec["file"], rec["page"]): rec for recs in pool.map(one, files) for rec in recs}


def page_text(module_dir, name, page):
    code = (f"import sys; sys.path.insert(0, {module_dir!r}); import corvane_core; "
            f"sys.stdout.write(corvane_core.Document({os.path.join(CORPUS, name)!r}).get_json({page}, include_chars=True))")
    return PNG_URI.sub(pixels_of, subprocess.run([sys.executable, "-c", code], capture_output=True, text=True).stdout)


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--child":
        return dump_file(sys.argv[2], sys.argv[3], "--all-json" in sys.argv[4:], "--exact-png" in sys.argv[4:])
    ap = argparse.ArgumentParser()
    ap.add_argument("dirs", nargs="*")
    ap.add_argument("--dump", nargs=2, metavar=("DIR", "OUT"))
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--files", default="*.pdf")
    ap.add_argument("--all-json", action="store_true", help="compare every JSON output and form, not only get_json with characters")
    ap.add_argument("--exact-png", action="store_true", help="compare images by their PNG bytes too, not only their pixels")
    args = ap.parse_args()
    options = [o for o, on in (("--all-json", args.all_json), ("--exact-png", args.exact_png)) if on]
    files = sorted(os.path.join(CORPUS, f) for f in os.listdir(CORPUS) if fnmatch.fnmatch(f, args.files))

    if args.dump:
        recs = digests(args.dump[0], files, args.jobs, options)
        with open(args.dump[1], "w") as out:
            for rec in recs.values():
                out.write(json.dumps(rec) + "\n")
        print(f"{len(recs)} pages written to {args.dump[1]}")
        return 0
    if len(args.dirs) != 2:
        ap.error("give BEFORE_DIR and AFTER_DIR, or --dump DIR OUT")
    before, after = (digests(d, files, args.jobs, options) for d in args.dirs)
    differ = []
    for key in sorted(set(before) | set(after)):
        a, b = before.get(key), after.get(key)
        strip = lambda r: None if r is None else {k: v for k, v in r.items() if k not in ("file", "page")}
        if strip(a) != strip(b):
            differ.append(key)
    for name, page in differ[:20]:
        a, b = before.get((name, page)) or {}, after.get((name, page)) or {}
        keys = sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))
        msg = f"DIFF {name} page {page} ({', '.join(keys)})"
        if page >= 0 and "sha" in keys:
            ta, tb = page_text(args.dirs[0], name, page), page_text(args.dirs[1], name, page)
            at = next((i for i, (x, y) in enumerate(zip(ta, tb)) if x != y), min(len(ta), len(tb)))
            msg += f" at offset {at}: {ta[max(0, at - 40):at + 40]!r} vs {tb[max(0, at - 40):at + 40]!r}"
        print(msg)
    print(f"{len(before)} pages compared, {len(differ)} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
