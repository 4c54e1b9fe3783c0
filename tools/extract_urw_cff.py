#!/usr/bin/env python3
"""Extract the CFF programs of Debian's URW base35 OpenType fonts (package fonts-urw-base35) into
the .cff files that the standard-14 font substitution looks up under resources/fonts/urw/.

Only the 14 files the substitution names are written; an existing up-to-date file is left alone.
"""
import argparse
import os
import sys

SOURCE_DIRS = ["/usr/share/fonts/opentype/urw-base35", "/usr/share/fonts/urw-base35"]

# target .cff name -> source .otf base name in fonts-urw-base35
FONTS = {
    "NimbusSans-Regular.cff": "NimbusSans-Regular",
    "NimbusSans-Italic.cff": "NimbusSans-Italic",
    "NimbusSans-Bold.cff": "NimbusSans-Bold",
    "NimbusSans-BoldItalic.cff": "NimbusSans-BoldItalic",
    "NimbusRoman-Regular.cff": "NimbusRoman-Regular",
    "NimbusRoman-Italic.cff": "NimbusRoman-Italic",
    "NimbusRoman-Bold.cff": "NimbusRoman-Bold",
    "NimbusRoman-BoldItalic.cff": "NimbusRoman-BoldItalic",
    "NimbusMonoPS-Regular.cff": "NimbusMonoPS-Regular",
    "NimbusMonoPS-Italic.cff": "NimbusMonoPS-Italic",
    "NimbusMonoPS-Bold.cff": "NimbusMonoPS-Bold",
    "NimbusMonoPS-BoldItalic.cff": "NimbusMonoPS-BoldItalic",
    "StandardSymbolsPS.cff": "StandardSymbolsPS",
    "Dingbats.cff": "D050000L",
}


def find_source(base):
    for d in SOURCE_DIRS:
        p = os.path.join(d, base + ".otf")
        if os.path.isfile(p):
            return p
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--quiet", action="store_true")
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    missing = []
    for target, base in FONTS.items():
        src = find_source(base)
        if src is None:
            missing.append(base)
            continue
        dst = os.path.join(args.outdir, target)
        if os.path.isfile(dst) and os.path.getmtime(dst) >= os.path.getmtime(src):
            continue
        from fontTools.ttLib import TTFont

        font = TTFont(src, lazy=True)
        data = font.reader["CFF "]
        tmp = dst + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, dst)
        if not args.quiet:
            print(f"{src} -> {dst}")
    if missing:
        print("missing URW fonts (install fonts-urw-base35): " + ", ".join(missing), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
