"""Edits of damaged files: mutants of corpus files (bytes inserted, deleted or overwritten, a
token glued to a reference, a /Kids entry nulled), each redacted and given inserted text on page
0; every output is opened again and its page count compared with its input's. An edit may raise;
one that returns an output reading other pages than its input has lost data silently.

    PYTHONPATH=build/python .venv/bin/python bench/damaged_edits.py [--mutants 8] [--max-files N]
        [--seed 1] [--peers] [--jobs 3] [--max-bytes 3000000]

Prints per edit: outputs, raised, outputs whose page count differs from the input's (must be 0),
and with --peers the outputs that qpdf --check rejects (and how many of them come from inputs it
passes without a warning: an edit that broke a sound file) or pdfinfo reads with other page counts (among those
whose input pdfinfo itself reads the same as we do). Fixed seed: the same mutants
every run.
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
from conftest import CORPUS  # noqa: E402

TEXT_JOB = json.dumps({"0": [{"text": "Inserted", "rect": [20, 20, 220, 60], "color": [0, 0, 0]}]})


def mutants(data: bytes, count: int, rng: random.Random):
    """(kind, bytes) pairs; offsets after a change near the start are stale, startxref kept right."""
    out = []
    size = len(data)
    if size < 64:
        return out

    def fix_startxref(mutated: bytes, delta: int) -> bytes:
        m = list(re.finditer(rb"startxref\s+(\d+)", mutated))
        if not m:
            return mutated
        m = m[-1]
        return mutated[:m.start(1)] + str(max(0, int(m.group(1)) + delta)).encode() + mutated[m.end(1):]

    for i in range(count):
        kind = i % 5
        head = min(size // 2, 2048)
        pos = rng.randrange(8, max(9, head))
        if kind == 0:
            n = rng.randrange(1, 4)
            ins = bytes(rng.randrange(256) for _ in range(n))
            out.append(("insert", fix_startxref(data[:pos] + ins + data[pos:], n)))
        elif kind == 1:
            n = rng.randrange(1, 4)
            out.append(("delete", fix_startxref(data[:pos] + data[pos + n:], -n)))
        elif kind == 2:
            p = rng.randrange(8, size)
            out.append(("overwrite", data[:p] + bytes([rng.randrange(256)]) + data[p + 1:]))
        elif kind == 3:
            refs = [m.end() for m in re.finditer(rb"\d+ \d+ R", data[: 1 << 20])]
            if refs:
                p = rng.choice(refs)
                out.append(("glued", data[:p] + b"d" + data[p:]))
        else:
            m = re.search(rb"/Kids\s*\[\s*(\d+ \d+ R)", data)
            if m:
                out.append(("null kid", data[:m.start(1)] + b"null" + b" " * (len(m.group(1)) - 4) + data[m.end(1):]))
    return out


def peer_pages(path):
    r = subprocess.run(["pdfinfo", path], capture_output=True, timeout=60)
    m = re.search(rb"Pages:\s+(\d+)", r.stdout)
    return int(m.group(1)) if m else None


def qpdf_ok(path, clean=False):
    """qpdf --check passes the file (clean: without a warning either)."""
    r = subprocess.run(["qpdf", "--check", path], capture_output=True, timeout=120)
    return r.returncode == 0 if clean else r.returncode in (0, 3)


def quiet_worker():
    # The edits print timings on the process's own standard output.
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)


def run_file(args):
    name, count, seed, peers = args
    import corvane_core
    data = open(os.path.join(CORPUS, "pdfs", name), "rb").read()
    rng = random.Random(f"{seed}:{name}")
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for kind, mutated in mutants(data, count, rng):
            try:
                doc = corvane_core.Document(mutated)
                pages = doc.page_count()
                if pages < 1 or doc.is_encrypted():
                    continue
            except Exception:
                continue
            in_path = os.path.join(tmp, "in.pdf")
            if peers:
                with open(in_path, "wb") as f:
                    f.write(mutated)
                peer_in = peer_pages(in_path)
                in_clean = qpdf_ok(in_path, clean=True)
            for edit in ("redact", "insert"):
                row = {"file": name, "kind": kind, "edit": edit, "pages": pages}
                try:
                    if edit == "redact":
                        out = doc.redact_pages_bytes({0: [(0, 0, 100, 100)]})
                    else:
                        out = doc.insert_text_to_pages_json(TEXT_JOB)
                except Exception as e:
                    row["raised"] = f"{type(e).__name__}: {e}"[:160]
                    rows.append(row)
                    continue
                try:
                    row["out_pages"] = corvane_core.Document(out).page_count()
                except Exception as e:
                    row["out_pages"] = -1
                if peers:
                    out_path = os.path.join(tmp, "out.pdf")
                    with open(out_path, "wb") as f:
                        f.write(out)
                    row["qpdf_ok"] = qpdf_ok(out_path)
                    row["in_clean"] = in_clean
                    row["peer_agrees"] = peer_in == pages
                    row["peer_out"] = peer_pages(out_path)
                rows.append(row)
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--mutants", type=int, default=8, help="mutants per corpus file")
    ap.add_argument("--max-files", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--peers", action="store_true", help="also qpdf --check and pdfinfo every output")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--max-bytes", type=int, default=3_000_000, help="skip larger corpus files")
    ap.add_argument("--list", action="store_true", help="name every output that lost pages")
    a = ap.parse_args()
    folder = os.path.join(CORPUS, "pdfs")
    names = sorted(n for n in os.listdir(folder) if os.path.getsize(os.path.join(folder, n)) <= a.max_bytes)
    if a.max_files:
        names = names[: a.max_files]
    rows = []
    with concurrent.futures.ProcessPoolExecutor(a.jobs, initializer=quiet_worker) as pool:
        for got in pool.map(run_file, [(n, a.mutants, a.seed, a.peers) for n in names]):
            rows.extend(got)
    mutants_read = sum(1 for r in rows if r["edit"] == "redact")
    print(f"corpus files {len(names)}, mutants read with pages {mutants_read}, edits {len(rows)}")
    for edit in ("redact", "insert"):
        mine = [r for r in rows if r["edit"] == edit]
        done = [r for r in mine if "raised" not in r]
        lost = [r for r in done if r["out_pages"] != r["pages"]]
        line = f"{edit}: outputs {len(done)}, raised {len(mine) - len(done)}, page count differs {len(lost)}"
        if a.peers:
            bad = [r for r in done if not r["qpdf_ok"]]
            agree = [r for r in done if r["peer_agrees"]]
            peer_lost = [r for r in agree if r["peer_out"] != r["pages"]]
            broken = [r for r in bad if r["in_clean"]]
            line += (f", qpdf --check fails {len(bad)} ({len(broken)} of inputs it finds sound), "
                     f"pdfinfo pages differ {len(peer_lost)} of {len(agree)}")
        print(line)
        if a.list:
            reasons = {}
            for r in mine:
                if "raised" in r:
                    key = re.sub(r"\d+", "N", r["raised"])[:90]
                    reasons[key] = reasons.get(key, 0) + 1
            for key, n in sorted(reasons.items(), key=lambda kv: -kv[1]):
                print(f"  raised {n}: {key}")
            for r in lost:
                print(f"  {r['file']} ({r['kind']}): {r['pages']} -> {r['out_pages']}")
            if a.peers:
                for r in broken:
                    print(f"  {r['file']} ({r['kind']}): qpdf --check finds the input sound, not the output")


if __name__ == "__main__":
    main()
