"""Open a PDF with corvane_core and print what it holds, page by page."""
import json
import sys

import corvane_core


def main(path: str) -> int:
    doc = corvane_core.Document(path)
    print(f"{path}: {doc.page_count()} page(s){' (encrypted)' if doc.is_encrypted() else ''}")
    for i in range(doc.page_count()):
        print(f"page {i}: rect {json.dumps(doc.page_rect(i))}")
        if hasattr(doc, "get_text_plain"):
            print(doc.get_text_plain(i))
        if hasattr(doc, "get_dict"):
            print(json.dumps(doc.get_dict(i), ensure_ascii=False)[:2000])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
