#!/usr/bin/env python3
"""Generates the built-in CID-to-Unicode CMaps of the fonts layer from Debian's poppler-data.

Reads /usr/share/poppler/cMap/Adobe-<X>/Adobe-<X>-UCS2 (override the folder with --cmap-dir) and
writes fonts/builtin_cmap_adobe_<x>_generated.cpp for CNS1, GB1, Japan1 and Korea1. Variation
selectors (U+FE00-FE0F, U+E0100-E01EF) are dropped from the mapped sequences: text extraction
wants the base characters. The output is committed; a build never runs this script.

Record form: runs of consecutive CIDs mapping to consecutive single code points become ranges
{low, high, first}; runs whose codes or values need more than 16 bits go to xranges; CIDs that map
to several code points become mranges {cid, index} into a dictionary of (count, code points...).
"""
import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COLLECTIONS = ["CNS1", "GB1", "Japan1", "Korea1"]


def is_variation_selector(cp):
    return 0xFE00 <= cp <= 0xFE0F or 0xE0100 <= cp <= 0xE01EF


def utf16_to_cps(hexstr):
    data = bytes.fromhex(hexstr)
    assert len(data) % 2 == 0, hexstr
    units = [int.from_bytes(data[i:i + 2], "big") for i in range(0, len(data), 2)]
    out, i = [], 0
    while i < len(units):
        u = units[i]
        if 0xD800 <= u <= 0xDBFF:
            lo = units[i + 1]
            assert 0xDC00 <= lo <= 0xDFFF
            out.append(0x10000 + ((u - 0xD800) << 10 | (lo - 0xDC00)))
            i += 2
        else:
            out.append(u)
            i += 1
    return out


def parse_cmap(path):
    text = open(path, encoding="latin-1").read()
    text = re.sub(r"%[^\n\r]*", "", text)
    tokens = re.findall(r"<[0-9A-Fa-f\s]*>|\[|\]|[^\s<>\[\]]+", text)
    mapping = {}
    stripped = 0
    i = 0

    def put(cid, cps):
        nonlocal stripped
        kept = [c for c in cps if not is_variation_selector(c)]
        stripped += len(cps) - len(kept)
        if kept:
            mapping[cid] = tuple(kept)

    while i < len(tokens):
        t = tokens[i]
        if t == "beginbfchar":
            i += 1
            while tokens[i] != "endbfchar":
                put(int(tokens[i][1:-1], 16), utf16_to_cps(tokens[i + 1][1:-1]))
                i += 2
        elif t == "beginbfrange":
            i += 1
            while tokens[i] != "endbfrange":
                lo, hi = int(tokens[i][1:-1], 16), int(tokens[i + 1][1:-1], 16)
                if tokens[i + 2] == "[":
                    j = i + 3
                    code = lo
                    while tokens[j] != "]":
                        put(code, utf16_to_cps(tokens[j][1:-1]))
                        code += 1
                        j += 1
                    i = j + 1
                else:
                    cps = utf16_to_cps(tokens[i + 2][1:-1])
                    for k in range(hi - lo + 1):
                        put(lo + k, cps[:-1] + [cps[-1] + k])
                    i += 3
        elif t == "usecmap":
            raise SystemExit("%s: usecmap is not supported" % path)
        else:
            i += 1
    return mapping, stripped


def build_record(mapping):
    ranges, xranges, mranges, dictionary = [], [], [], []
    run = None  # [low, high, first]

    def flush():
        if run is None:
            return
        lo, hi, v = run
        small = hi <= 0xFFFF and v + (hi - lo) <= 0xFFFF
        (ranges if small else xranges).append(tuple(run))

    for cid in sorted(mapping):
        cps = mapping[cid]
        if len(cps) == 1:
            if run is not None and run[1] + 1 == cid and run[2] + (cid - run[0]) == cps[0]:
                run[1] = cid
                continue
            flush()
            run = [cid, cid, cps[0]]
        else:
            mranges.append((cid, len(dictionary)))
            dictionary.append(len(cps))
            dictionary.extend(cps)
    flush()
    return ranges, xranges, mranges, dictionary


def emit_rows(items, fmt, per_line):
    lines, row = [], []
    for it in items:
        row.append(fmt(it))
        if len(row) == per_line:
            lines.append(",".join(row) + ",")
            row = []
    if row:
        lines.append(",".join(row) + ",")
    return lines


def poppler_data_version():
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "poppler-data"], capture_output=True, text=True)
        return out.stdout.strip() or "unknown"
    except OSError:
        return "unknown"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmap-dir", default="/usr/share/poppler/cMap")
    args = ap.parse_args()
    version = poppler_data_version()
    for coll in COLLECTIONS:
        name = "Adobe-%s-UCS2" % coll
        path = os.path.join(args.cmap_dir, "Adobe-%s" % coll, name)
        header = open(path, encoding="latin-1").read(2000)
        cmap_version = re.search(r"%%Version: *(\S+)", header).group(1)
        mapping, stripped = parse_cmap(path)
        ranges, xranges, mranges, dictionary = build_record(mapping)
        ident = "kBuiltinCMapAdobe%sUCS2" % coll
        lines = [
            "// Generated by tools/gen_builtin_cmaps.py from %s (CMap version %s) of Debian's" % (name, cmap_version),
            "// poppler-data %s. Variation selectors are dropped from the sequences. Do not edit." % version,
            "// %d CIDs mapped (highest %d); %d variation selectors dropped." % (len(mapping), max(mapping), stripped),
            '#include "fonts/builtin_cmap_records.h"',
            "",
            "namespace CorExtract {",
            "",
            "namespace {",
            "",
            "// {low CID, high CID, first code point}",
            "const BuiltinCMapRange kRanges[] = {",
        ]
        fmt = lambda r: "{%d,%d,%d}" % r
        lines += emit_rows(ranges, fmt, 10)
        lines += ["};", "", "const BuiltinCMapRange kXRanges[] = {"]
        lines += emit_rows(xranges, fmt, 8) or ["{0,0,0}"]
        lines += ["};", ""]
        if mranges:
            lines += ["// {CID, index of (count, code points...) in kDictionary}", "const BuiltinCMapMRange kMRanges[] = {"]
            lines += emit_rows(mranges, lambda r: "{%d,%d}" % r, 12)
            lines += ["};", "", "const int32_t kDictionary[] = {"]
            lines += emit_rows(dictionary, str, 24)
            lines += ["};", ""]
        lines += ["}  // namespace", ""]
        mr = "%d, kMRanges, %d, kDictionary" % (len(mranges), len(dictionary)) if mranges else "0, nullptr, 0, nullptr"
        lines += [
            'const BuiltinCMap %s = {"%s", nullptr, %d, kRanges, %d, %s, %s};'
            % (ident, name, len(ranges), len(xranges), "kXRanges" if xranges else "nullptr", mr),
            "",
            "}  // namespace CorExtract",
            "",
        ]
        out = os.path.join(ROOT, "fonts", "builtin_cmap_adobe_%s_generated.cpp" % coll.lower())
        text = "\n".join(lines)
        with open(out, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        print("%s: %d CIDs (max %d), ranges %d, xranges %d, mranges %d, dictionary %d, vs dropped %d, %d bytes"
              % (name, len(mapping), max(mapping), len(ranges), len(xranges), len(mranges), len(dictionary),
                 stripped, len(text)))


if __name__ == "__main__":
    sys.exit(main())
