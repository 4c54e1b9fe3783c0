#!/usr/bin/env python3
"""Generates the predefined code-to-CID CMaps of the fonts layer from Debian's poppler-data.

Reads /usr/share/poppler/cMap/<collection>/<name> (override the folder with --cmap-dir) for the
predefined CJK CMaps whose codes are legacy encodings (Shift-JIS, EUC, GBK, Big Five, UHC, ...),
those listed below and every other code-to-CID CMap the collections' folders hold, and writes
fonts/predefined_cmaps_generated.cpp. The Unicode-keyed CMaps (Uni*) are not listed: their
codes already are UTF-16 text. The output is committed; a build never runs this script.

Record form: codes that map to consecutive CIDs become runs {low code, high code, first CID}. A
CMap whose file says usecmap, or whose runs contain all of an earlier CMap's of the same
collection with few changes, is stored as that base plus its own runs, which take precedence.
"""
import argparse
import os
import re
import sys

from gen_builtin_cmaps import poppler_data_version

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CMAPS = [
    ("Adobe-Japan1", "H V EUC-H EUC-V 83pv-RKSJ-H 90ms-RKSJ-H 90ms-RKSJ-V 90msp-RKSJ-H 90msp-RKSJ-V 90pv-RKSJ-H "
                     "Add-RKSJ-H Add-RKSJ-V Ext-RKSJ-H Ext-RKSJ-V"),
    ("Adobe-GB1", "GB-EUC-H GB-EUC-V GBpc-EUC-H GBpc-EUC-V GBK-EUC-H GBK-EUC-V GBKp-EUC-H GBKp-EUC-V GBK2K-H GBK2K-V"),
    ("Adobe-CNS1", "B5pc-H B5pc-V ETen-B5-H ETen-B5-V ETenms-B5-H ETenms-B5-V HKscs-B5-H HKscs-B5-V CNS-EUC-H CNS-EUC-V"),
    ("Adobe-Korea1", "KSC-EUC-H KSC-EUC-V KSCms-UHC-H KSCms-UHC-V KSCms-UHC-HW-H KSCms-UHC-HW-V KSCpc-EUC-H"),
]


# Files of a collection's folder that are no code-to-CID CMap a font may name: the Unicode-keyed
# ones (Uni*, whose codes are UTF-16 text), the CID-to-Unicode and Unicode-to-code tables (*UCS2*),
# and the collection's own tables (Adobe-*: CID supplements, CID-keyed and host tables).
def is_listed_elsewhere(name):
    return name.startswith("Uni") or "UCS2" in name or name.startswith("Adobe-")


def extra_cmaps(cmap_dir):
    """(collection, name) of every code-to-CID CMap the folder holds beyond CMAPS, horizontal
    before vertical, in name order."""
    listed = {n for _, names in CMAPS for n in names.split()}
    out = []
    for collection, _ in CMAPS:
        folder = os.path.join(cmap_dir, collection)
        names = [n for n in os.listdir(folder) if n not in listed and not is_listed_elsewhere(n)]
        names.sort(key=lambda n: (n[:-2] + "-H" if n.endswith("-V") else n, n.endswith("-V")))
        out += [(collection, n) for n in names]
    return out


def tokens(path):
    text = open(path, encoding="latin-1").read()
    text = re.sub(r"%[^\n\r]*", "", text)
    return re.findall(r"<[0-9A-Fa-f\s]*>|\[|\]|[^\s<>\[\]]+", text)


def hex_code(tok):
    digits = re.sub(r"\s", "", tok[1:-1])
    return len(digits) // 2, int(digits, 16)


def parse(path):
    """(codespaces [(nbytes, low, high)], {code: cid}, usecmap name or None, vertical)"""
    t = tokens(path)
    codespaces, mapping, use, vertical = [], {}, None, False
    i = 0
    while i < len(t):
        x = t[i]
        if x == "usecmap":
            use = t[i - 1].lstrip("/")
        elif x == "/WMode" and t[i + 1] == "1":
            vertical = True
        elif x == "begincodespacerange":
            i += 1
            while t[i] != "endcodespacerange":
                n, lo = hex_code(t[i])
                _, hi = hex_code(t[i + 1])
                codespaces.append((n, lo, hi))
                i += 2
        elif x == "begincidrange":
            i += 1
            while t[i] != "endcidrange":
                _, lo = hex_code(t[i])
                _, hi = hex_code(t[i + 1])
                cid = int(t[i + 2])
                for k in range(hi - lo + 1):
                    mapping[lo + k] = cid + k
                i += 3
        elif x == "begincidchar":
            i += 1
            while t[i] != "endcidchar":
                mapping[hex_code(t[i])[1]] = int(t[i + 1])
                i += 2
        i += 1
    return codespaces, mapping, use, vertical


def runs_of(mapping):
    runs = []
    for code in sorted(mapping):
        cid = mapping[code]
        if runs and runs[-1][1] + 1 == code and runs[-1][2] + (code - runs[-1][0]) == cid:
            runs[-1][1] = code
        else:
            runs.append([code, code, cid])
    return runs


def ident(name):
    return "k" + re.sub(r"[^0-9A-Za-z]", "_", name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmap-dir", default="/usr/share/poppler/cMap")
    args = ap.parse_args()
    parsed = {}  # name -> (collection, codespaces, full mapping, vertical)
    records = []  # (name, collection, base or None, codespaces, own runs, vertical)
    order = [(collection, name) for collection, names in CMAPS for name in names.split()]
    order += extra_cmaps(args.cmap_dir)
    pending = list(order)
    while pending:
        collection, name = pending.pop(0)
        if name in parsed:
            continue
        codespaces, own, use, vertical = parse(os.path.join(args.cmap_dir, collection, name))
        if use and use not in parsed:
            # The CMap it uses first (another collection's name would be a broken file).
            pending[:0] = [(collection, use), (collection, name)]
            continue
        if use:
            base_cs, base_map = parsed[use][1], parsed[use][2]
            full = dict(base_map)
            full.update(own)
            codespaces = codespaces or base_cs
            base = use
        else:
            full = own
            base = None
            # An earlier CMap of the collection that this one only adds to or changes a little.
            for other, (coll, _, other_map, _) in parsed.items():
                if coll != collection or not other_map.keys() <= full.keys():
                    continue
                changed = {c: v for c, v in full.items() if other_map.get(c) != v}
                if len(runs_of(changed)) * 4 < len(runs_of(full)):
                    base, own = other, changed
                    break
        parsed[name] = (collection, codespaces, full, vertical)
        records.append((name, collection, base, codespaces, runs_of(own), vertical))

    lines = [
        "// Generated by tools/gen_predefined_cmaps.py from the CMap files of Debian's poppler-data %s."
        % poppler_data_version(),
        "// Do not edit.",
        '#include "fonts/predefined_cmap_records.h"',
        "",
        "namespace CorExtract {",
        "",
        "namespace {",
        "",
    ]
    total_runs = 0
    for name, collection, base, codespaces, runs, vertical in records:
        k = ident(name)
        lines.append("const PredefinedCodeSpace %sSpaces[] = {%s};"
                     % (k, ",".join("{%d,0x%X,0x%X}" % cs for cs in codespaces) or "{0,0,0}"))
        if runs:
            lines.append("// {low code, high code, first CID}")
            lines.append("const PredefinedCidRun %sRuns[] = {" % k)
            row = []
            for r in runs:
                row.append("{0x%X,0x%X,%d}" % tuple(r))
                if len(row) == 8:
                    lines.append(",".join(row) + ",")
                    row = []
            if row:
                lines.append(",".join(row) + ",")
            lines.append("};")
        total_runs += len(runs)
    lines += ["", "}  // namespace", "", "const PredefinedCMapRecord kPredefinedCMaps[] = {"]
    for name, collection, base, codespaces, runs, vertical in sorted(records):
        k = ident(name)
        lines.append('    {"%s", "%s", %s, %s, %d, %sSpaces, %d, %s},'
                     % (name, collection, '"%s"' % base if base else "nullptr", "true" if vertical else "false",
                        len(codespaces), k, len(runs), "%sRuns" % k if runs else "nullptr"))
    lines += ["};", "", "const int kPredefinedCMapCount = %d;" % len(records), "", "}  // namespace CorExtract", ""]
    text = "\n".join(lines)
    out = os.path.join(ROOT, "fonts", "predefined_cmaps_generated.cpp")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    print("%d CMaps, %d runs, %d bytes" % (len(records), total_runs, len(text)))
    for name, collection, base, codespaces, runs, vertical in records:
        print("  %-16s %-13s base %-14s runs %5d%s" % (name, collection, base or "-", len(runs), " V" if vertical else ""))


if __name__ == "__main__":
    sys.exit(main())
