"""Spans per line of get_dict, and neighbouring spans of one style (font, size, colour, flags),
over every page of the given files: a span is a run of one style, so the second figure is 0.

Usage:
  PYTHONPATH=build/python .venv/bin/python bench/spans_per_line.py FILE.pdf [FILE.pdf ...]
"""
import os
import sys

import corvane_core


def style(span):
    return span["font"], round(span["size"], 2), span["color"], span["flags"]


def main():
    for path in sys.argv[1:]:
        doc = corvane_core.Document(path)
        lines = spans = same = 0
        for i in range(doc.page_count()):
            for block in doc.get_dict(i)["blocks"]:
                for line in block.get("lines", []):
                    lines += 1
                    spans += len(line["spans"])
                    same += sum(1 for a, b in zip(line["spans"], line["spans"][1:]) if style(a) == style(b))
        print(f"{os.path.basename(path)}: lines {lines}, spans {spans} ({spans / max(lines, 1):.2f} per line), "
              f"neighbours of one style {same}")


if __name__ == "__main__":
    main()
