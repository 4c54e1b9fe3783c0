"""Reading speed of corvane_core against PDFium's text page (pypdfium2) and pdftotext, measured in
one process tree on the same pages, for three groups of corpus files: text-heavy, image-heavy and
CJK. Prints pages/s per reader and group, ratios against PDFium and pdftotext, the files slowest
against pdftotext, all-pages scaling over 1, 2 and 4 cores of get_all_text and get_all_dicts_json
(on the largest document, on the files with at least two pages per core, and on many documents
read by one Python thread per core, each opening its documents and reading them whole), and peak
memory on the largest file.
Groups: see corpus_groups(); "manuals" (the R manuals of Debian's r-doc-pdf) where that package is
installed.

Usage:
  .venv/bin/python bench/text_bench.py [--repeat R] [--module DIR ...] [--groups text,image,cjk]
                                       [--cores 1,2,4] [--scaling-ops all,json] [--ceiling] [--no-memory]
                                       [--window S] [--scaling-only]

Each --module is a directory holding a corvane_core build (default: build/python); give the
baseline and the current build to compare them in the same run. Every measurement runs in a
child process pinned to the same cores; the repetitions are interleaved across readers and the
best of R is kept, so that other load on the machine affects every reader alike.
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(ROOT, "..", "shared", "corpus")
OURS_OPS = ("text", "dict", "rawdict", "all")


IMAGE_FEATURES = {"image-flate", "image-dct", "image-jpx", "image-ccitt", "image-jbig2", "inline-images"}
TEXT_HEAVY_CHARS = 1000  # characters per page in the corpus's reference text


def corpus_groups():
    """Corpus files by group, from the manifest's features and the reference texts in refs/:
    CJK (cjk-text), text-heavy (at least TEXT_HEAVY_CHARS characters per page), image-heavy
    (images and less text than that). Encrypted files and the rest are left out."""
    groups = {"text": [], "image": [], "cjk": []}
    with open(os.path.join(CORPUS, "MANIFEST.tsv"), encoding="utf-8") as f:
        next(f)
        for row in f:
            cols = row.rstrip("\n").split("\t")
            name, features = cols[0], set(cols[6].split(","))
            if features & {"needs-password", "encrypted-aes", "encrypted-rc4"}:
                continue
            try:
                with open(os.path.join(CORPUS, "refs", name + ".txt"), encoding="utf-8", errors="replace") as t:
                    chars = len(t.read())
                with open(os.path.join(CORPUS, "refs", name + ".pages")) as p:
                    pages = int(p.read().split()[0])
            except (OSError, ValueError, IndexError):
                continue
            path = os.path.join(CORPUS, "pdfs", name)
            if "cjk-text" in features:
                groups["cjk"].append(path)
            elif chars >= TEXT_HEAVY_CHARS * max(pages, 1):
                groups["text"].append(path)
            elif features & IMAGE_FEATURES:
                groups["image"].append(path)
    # Large manuals set in TeX, as many users' documents are (Debian's r-doc-pdf), where installed.
    manuals = "/usr/share/doc/r-doc-pdf/manual"
    if os.path.isdir(manuals):
        groups["manuals"] = sorted(os.path.join(manuals, f) for f in os.listdir(manuals)
                                   if f.endswith(".pdf") and f != "fullrefman.pdf")
    return groups


# ---- workers: each runs in its own child process and prints one JSON line ----

def all_pages_call(doc, op):
    return doc.get_all_text() if op == "all" else doc.get_all_dicts_json()


def worker_threads(module_dir, op, files, threads):
    """Every file opened and read whole (op "all" or "json") by `threads` Python threads taking
    files from one queue: the way a caller reads many documents at once. Returns the pages and
    the seconds of the whole set under "*"."""
    import queue
    import threading

    sys.path.insert(0, module_dir)
    import corvane_core

    todo = queue.Queue()
    for path in files:
        todo.put(path)
    pages = [0] * threads

    def run(k):
        while True:
            try:
                path = todo.get_nowait()
            except queue.Empty:
                return
            try:
                doc = corvane_core.Document(path)
                all_pages_call(doc, op)
                pages[k] += doc.page_count()
            except Exception:
                pass

    workers = [threading.Thread(target=run, args=(k,)) for k in range(threads)]
    t = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return {"*": (time.perf_counter() - t, sum(pages))}


def worker_window(module_dir, op, files, start, seconds):
    """Reads `files` whole (op "all" or "json"), each opened anew, over and over from `start` (a
    time.time()) for `seconds`: the seconds spent in the calls that ended inside that window (not
    in opening) and their pages. Readers started together all run for the whole window, unlike
    readers that each read a list once and end at different times, the last ones alone on the
    machine."""
    sys.path.insert(0, module_dir)
    import corvane_core

    docs = [corvane_core.Document(p) for p in files]
    for doc in docs:  # caches of the process (fonts met before) as a reader running for a while has
        all_pages_call(doc, op)
    while time.time() < start:
        time.sleep(0.001)
    end = start + seconds
    busy, pages = 0.0, 0
    while True:
        for path in files:
            doc = corvane_core.Document(path)
            t = time.perf_counter()
            all_pages_call(doc, op)
            busy_now = time.perf_counter() - t
            if time.time() > end:
                return {"*": (busy, pages)}
            busy += busy_now
            pages += doc.page_count()


def worker_ours(module_dir, op, files):
    sys.path.insert(0, module_dir)
    import corvane_core

    out = {}
    for path in files:
        try:
            doc = corvane_core.Document(path)
            n = doc.page_count()
        except Exception:
            continue
        t = time.perf_counter()
        try:
            if op in ("all", "json"):
                all_pages_call(doc, op)
            else:
                fn = {"text": doc.get_text_plain, "dict": doc.get_dict, "rawdict": doc.get_rawdict}[op]
                for i in range(n):
                    fn(i)
        except Exception:
            continue
        out[path] = (time.perf_counter() - t, n)
    return out


def worker_pdfium(files):
    import pypdfium2 as pdfium

    out = {}
    for path in files:
        try:
            doc = pdfium.PdfDocument(path)
            n = len(doc)
        except Exception:
            continue
        t = time.perf_counter()
        for i in range(n):
            page = doc[i]
            tp = page.get_textpage()
            tp.get_text_range()
            tp.close()
            page.close()
        out[path] = (time.perf_counter() - t, n)
        doc.close()
    return out


def worker_pdftotext(files):
    out = {}
    for path in files:
        t = time.perf_counter()
        r = subprocess.run(["pdftotext", "-q", path, "-"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode != 0:
            continue
        out[path] = (time.perf_counter() - t, None)
    return out


def worker_memory(kind, module_dir, path):
    if kind == "pdfium":
        import pypdfium2 as pdfium

        doc = pdfium.PdfDocument(path)
        for i in range(len(doc)):
            page = doc[i]
            tp = page.get_textpage()
            tp.get_text_range()
            tp.close()
            page.close()
    else:
        sys.path.insert(0, module_dir)
        import corvane_core

        corvane_core.Document(path).get_all_text()
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def child(args):
    job = json.loads(args.child)
    kind = job["kind"]
    if kind == "ours":
        res = worker_ours(job["module"], job["op"], job["files"])
    elif kind == "threads":
        res = worker_threads(job["module"], job["op"], job["files"], job["threads"])
    elif kind == "window":
        res = worker_window(job["module"], job["op"], job["files"], job["start"], job["seconds"])
    elif kind == "pdfium":
        res = worker_pdfium(job["files"])
    elif kind == "pdftotext":
        res = worker_pdftotext(job["files"])
    else:
        res = worker_memory(job["peer"], job.get("module"), job["path"])
    print(json.dumps(res))


# ---- driver ----

def run_child(job, cores):
    return run_children(job, [cores])[0]


def run_children(job, cores_each):
    """The same job in one child per entry of cores_each, all at once, each pinned to its cores."""
    procs = []
    for cores in cores_each:
        cmd = [sys.executable, os.path.abspath(__file__), "--child", json.dumps(job)]
        if cores:
            cmd = ["taskset", "-c", cores] + cmd
        procs.append(subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
    out = []
    for proc in procs:
        stdout, stderr = proc.communicate()
        if proc.returncode != 0:
            sys.stderr.write(stderr)
            raise SystemExit(f"child failed: {job['kind']}")
        out.append(json.loads(stdout.strip().splitlines()[-1]))
    return out


def page_counts(files):
    import pypdfium2 as pdfium

    counts = {}
    for path in files:
        try:
            counts[path] = len(pdfium.PdfDocument(path))
        except Exception:
            pass
    return counts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--child")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--module", action="append")
    ap.add_argument("--groups", default=None, help="default: text,image,cjk and manuals where installed")
    ap.add_argument("--cores", default="1,2,4", help="core counts for the all-pages scaling; '' to skip")
    ap.add_argument("--scaling-cpus", default="",
                    help="CPUs the scaling runs take, first ones first (comma list); default 0, 1, 2, ...")
    ap.add_argument("--scaling-ops", default="all,json", help="all-pages calls scaled: all (get_all_text), json (get_all_dicts_json)")
    ap.add_argument("--ceiling", action="store_true",
                    help="also measure, over a window of time, N single-core processes reading the same files at "
                         "once (what the machine gives N independent readers) and, in the same way, one process "
                         "on N cores, so that the threads of one call are measured against the machine")
    ap.add_argument("--window", type=float, default=5.0, help="seconds of each --ceiling measurement")
    ap.add_argument("--pin", default="0", help="cores of the single-thread runs (taskset list)")
    ap.add_argument("--no-memory", action="store_true")
    ap.add_argument("--scaling-only", action="store_true", help="skip the per-group reader tables")
    args = ap.parse_args()
    if args.child:
        return child(args)
    sys.stdout.reconfigure(line_buffering=True)  # each table as soon as it is measured

    modules = args.module or [os.path.join(ROOT, "build", "python")]
    def label_of(m):
        parts = os.path.normpath(os.path.abspath(m)).split(os.sep)
        return parts[-2] if parts[-1] == "python" and len(parts) > 1 else parts[-1]

    labels = [label_of(m) if len(modules) > 1 else "ours" for m in modules]
    if len(set(labels)) != len(labels):
        labels = [f"ours{i}" for i in range(len(modules))]
    groups = corpus_groups()
    wanted = args.groups.split(",") if args.groups else [g for g in ("text", "image", "cjk", "manuals") if g in groups]

    for group in [] if args.scaling_only else wanted:
        files = groups[group]
        # Files every reader opens: a file one reader refuses would make the totals unequal.
        best = {}
        for _ in range(args.repeat):
            runs = [("pdfium", {"kind": "pdfium", "files": files}), ("pdftotext", {"kind": "pdftotext", "files": files})]
            for label, mod in zip(labels, modules):
                for op in ("text", "dict", "rawdict"):
                    runs.append((f"{label}:{op}", {"kind": "ours", "module": mod, "op": op, "files": files}))
            for key, job in runs:
                res = run_child(job, args.pin)
                prev = best.setdefault(key, {})
                for path, (t, n) in res.items():
                    if path not in prev or t < prev[path][0]:
                        prev[path] = (t, n)
        common = set.intersection(*(set(v) for v in best.values()))
        pages = {p: best["pdfium"][p][1] for p in common}
        total_pages = sum(pages.values())
        rate = {k: total_pages / sum(v[p][0] for p in common) for k, v in best.items()}
        print(f"\n== {group}: {len(common)} files, {total_pages} pages (single core {args.pin}) ==")
        print(f"{'reader':28} {'pages/s':>9} {'/pdfium':>8} {'/pdftotext':>10}")
        for key in best:
            print(f"{key:28} {rate[key]:9.1f} {rate[key] / rate['pdfium']:8.2f} {rate[key] / rate['pdftotext']:10.2f}")
        for label in labels:
            worst = sorted(
                ((best[f"{label}:text"][p][0] / pages[p]) / (best["pdftotext"][p][0] / pages[p]), p) for p in common
            )[-3:]
            print(f"{label}: slowest against pdftotext (s/page ratio): "
                  + ", ".join(f"{os.path.basename(p)} {r:.2f}x" for r, p in reversed(worst)))

    if args.cores:
        core_counts = args.cores.split(",")
        files = [p for g in wanted for p in groups[g]]
        counts = page_counts(files)
        # A file of one page keeps one core busy however many there are: the scaling of one call
        # is shown on the largest document and on the files with at least two pages per core of
        # the largest count; many documents are read at once by one Python thread per core.
        min_pages = 2 * max(int(c) for c in core_counts)
        largest = max(files, key=lambda p: counts.get(p, 0))
        selections = [(f"largest ({os.path.basename(largest)})", [largest]),
                      (f">={min_pages} pages", [p for p in files if counts.get(p, 0) >= min_pages]),
                      ("all files", files)]
        ops = args.scaling_ops.split(",")
        cpus = args.scaling_cpus.split(",") if args.scaling_cpus else [str(k) for k in range(max(map(int, core_counts)))]
        names = {"all": "get_all_text", "json": "get_all_dicts_json"}
        rates = {}  # (build, op, selection, cores) -> best pages/s
        def note(key, time_pages):
            done = [tp for tp in time_pages if tp]
            if done:
                r = sum(n for _, n in done) / sum(t for t, _ in done)
                rates[key] = max(rates.get(key, 0.0), r)
        for _ in range(args.repeat):
            for label, mod in zip(labels, modules):
                for op in ops:
                    for c in core_counts:
                        cores = ",".join(cpus[: int(c)])
                        res = run_child({"kind": "ours", "module": mod, "op": op, "files": files}, cores)
                        for name, chosen in selections[:2]:
                            note((label, op, name, c), [res.get(p) for p in chosen])
                        res = run_child({"kind": "threads", "module": mod, "op": op, "files": files,
                                         "threads": int(c)}, cores)
                        note((label, op, "threads", c), [res["*"]])
                        if args.ceiling:
                            for name, chosen in selections[:2]:
                                job = {"kind": "window", "module": mod, "op": op, "files": chosen,
                                       "seconds": args.window}
                                # Opening and the first reads take a second or two before the window.
                                job["start"] = time.time() + 2.0 + 0.05 * len(chosen)
                                note((label, op, name + " window", c), [run_child(job, cores)["*"]])
                                job["start"] = time.time() + 2.0 + 0.05 * len(chosen)
                                each = run_children(job, cpus[: int(c)])
                                # Each process's own rate while all of them run, summed.
                                key = (label, op, name + " processes", c)
                                total = sum(res["*"][1] / res["*"][0] for res in each if res["*"][0] > 0)
                                rates[key] = max(rates.get(key, 0.0), total)
        rows = selections[:2] + [(f"{selections[2][0]}, one Python thread per core, opening included", files)]
        for op in ops:
            for (name, chosen), key in zip(rows, [s[0] for s in selections[:2]] + ["threads"]):
                print(f"\n== {names[op]} scaling: {name}, {len(chosen)} files, "
                      f"{sum(counts.get(p, 0) for p in chosen)} pages ==")
                print(f"{'build':16} " + " ".join(f"{c + ' cores':>15}" for c in core_counts))
                for label in labels:
                    if (label, op, key, core_counts[0]) not in rates:
                        continue
                    one = rates[(label, op, key, core_counts[0])]
                    print(f"{label:16} " + " ".join(
                        f"{rates[(label, op, key, c)]:8.1f} ({rates[(label, op, key, c)] / one:.2f}x)" for c in core_counts))
                    if (label, op, key + " processes", core_counts[0]) in rates:
                        # Both against the one-process window on the first core count; the last
                        # column of the first row is what the threads of one call reach of what N
                        # processes reach, in the same way and at the same time.
                        base = rates[(label, op, key + " window", core_counts[0])]
                        for row, name in (("window", "  1 process"), ("processes", "  N processes")):
                            print(f"{name:16} " + " ".join(
                                f"{rates[(label, op, key + ' ' + row, c)]:8.1f} "
                                f"({rates[(label, op, key + ' ' + row, c)] / base:.2f}x)" for c in core_counts))
                        print(f"{'  1 of N':16} " + " ".join(
                            f"{rates[(label, op, key + ' window', c)] / rates[(label, op, key + ' processes', c)]:15.2f}"
                            for c in core_counts))

    if not args.no_memory:
        counts = page_counts([p for g in groups.values() for p in g])
        largest = max(counts, key=counts.get)
        peer = run_child({"kind": "memory", "peer": "pdfium", "path": largest}, None)
        print(f"\n== peak memory, {os.path.basename(largest)} ({counts[largest]} pages) ==")
        print(f"pdfium page by page: {peer:.1f} MB")
        for label, mod in zip(labels, modules):
            mb = run_child({"kind": "memory", "peer": "ours", "module": mod, "path": largest}, None)
            print(f"{label} get_all_text: {mb:.1f} MB ({mb / peer:.2f}x)")


if __name__ == "__main__":
    main()
