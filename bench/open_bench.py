"""Open + page count on the largest corpus files: corvane_core against PDFium (pypdfium2) in the
same run, reported as times and as a ratio. Usage: .venv/bin/python bench/open_bench.py [N]"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "build", "python"))
import corvane_core  # noqa: E402
import pypdfium2 as pdfium  # noqa: E402

CORPUS = os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus", "pdfs")


def best(fn, repeat=7):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times), statistics.median(times)


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    files = sorted((os.path.join(CORPUS, f) for f in os.listdir(CORPUS)), key=os.path.getsize, reverse=True)[:n]
    print(f"{'file':48} {'MB':>6} {'pages':>6} {'ours ms':>8} {'pdfium ms':>9} {'ratio':>6}")
    ratios = []
    for path in files:
        ours = best(lambda: corvane_core.Document(path).page_count())[0]
        pages = corvane_core.Document(path).page_count()
        try:
            peer = best(lambda: len(pdfium.PdfDocument(path)))[0]
        except pdfium.PdfiumError:
            print(f"{os.path.basename(path)[:48]:48} {os.path.getsize(path) / 1e6:6.2f} {pages:6d} "
                  f"{ours * 1e3:8.2f} {'fails':>9} {'-':>6}")
            continue
        ratios.append(ours / peer)
        print(f"{os.path.basename(path)[:48]:48} {os.path.getsize(path) / 1e6:6.2f} {pages:6d} "
              f"{ours * 1e3:8.2f} {peer * 1e3:9.2f} {ours / peer:6.2f}")
    print(f"geometric mean ratio (ours / pdfium): {statistics.geometric_mean(ratios):.2f}")


if __name__ == "__main__":
    main()
