#!/usr/bin/env python3
"""Generate layout/ucd_tables_generated.h from the Unicode Character Database (JSON form).

Also writes layout/bidi_script_guess_generated.h, the script guessed for a run of neutral
characters from the BMP block they are in.

Usage: gen_ucd_tables.py [UCD_DIR] [LAYOUT_DIR]
  UCD_DIR defaults to /work/shared/data/ucd-16.0.0, LAYOUT_DIR to the layout/ folder of this
  script's repository.

The numberings below (general category, bidi class, East Asian width, script, line-break
class, decomposition type) are the values that layout/ucdn.h publishes; other code compares
against them, so new values may only be appended.
"""

import json
import os
import sys

UNICODE_VERSION = "16.0.0"

GENERAL_CATEGORIES = [
    "Cc", "Cf", "Cn", "Co", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu",
    "Mc", "Me", "Mn", "Nd", "Nl", "No", "Pc", "Pd", "Pe", "Pf",
    "Pi", "Po", "Ps", "Sc", "Sk", "Sm", "So", "Zl", "Zp", "Zs",
]

BIDI_CLASSES = [
    "L", "LRE", "LRO", "R", "AL", "RLE", "RLO", "PDF", "EN", "ES", "ET", "AN",
    "CS", "NSM", "BN", "B", "S", "WS", "ON", "LRI", "RLI", "FSI", "PDI",
]

EAST_ASIAN_WIDTHS = ["F", "H", "W", "Na", "A", "N"]

LINEBREAK_CLASSES = [
    "OP", "CL", "CP", "QU", "GL", "NS", "EX", "SY", "IS", "PR", "PO", "NU", "AL", "HL",
    "ID", "IN", "HY", "BA", "BB", "B2", "ZW", "CM", "WJ", "H2", "H3", "JL", "JV", "JT",
    "RI", "EB", "EM", "ZWJ", "AI", "BK", "CB", "CJ", "CR", "LF", "NL", "SA", "SG", "SP",
    "XX", "AK", "AP", "AS", "VF", "VI",
]

# Scripts in the order of their numbers; scripts of later Unicode versions are appended.
SCRIPTS = [
    "Common", "Latin", "Greek", "Cyrillic", "Armenian", "Hebrew", "Arabic", "Syriac",
    "Thaana", "Devanagari", "Bengali", "Gurmukhi", "Gujarati", "Oriya", "Tamil", "Telugu",
    "Kannada", "Malayalam", "Sinhala", "Thai", "Lao", "Tibetan", "Myanmar", "Georgian",
    "Hangul", "Ethiopic", "Cherokee", "Canadian_Aboriginal", "Ogham", "Runic", "Khmer",
    "Mongolian", "Hiragana", "Katakana", "Bopomofo", "Han", "Yi", "Old_Italic", "Gothic",
    "Deseret", "Inherited", "Tagalog", "Hanunoo", "Buhid", "Tagbanwa", "Limbu", "Tai_Le",
    "Linear_B", "Ugaritic", "Shavian", "Osmanya", "Cypriot", "Braille", "Buginese",
    "Coptic", "New_Tai_Lue", "Glagolitic", "Tifinagh", "Syloti_Nagri", "Old_Persian",
    "Kharoshthi", "Balinese", "Cuneiform", "Phoenician", "Phags_Pa", "Nko", "Sundanese",
    "Lepcha", "Ol_Chiki", "Vai", "Saurashtra", "Kayah_Li", "Rejang", "Lycian", "Carian",
    "Lydian", "Cham", "Tai_Tham", "Tai_Viet", "Avestan", "Egyptian_Hieroglyphs",
    "Samaritan", "Lisu", "Bamum", "Javanese", "Meetei_Mayek", "Imperial_Aramaic",
    "Old_South_Arabian", "Inscriptional_Parthian", "Inscriptional_Pahlavi", "Old_Turkic",
    "Kaithi", "Batak", "Brahmi", "Mandaic", "Chakma", "Meroitic_Cursive",
    "Meroitic_Hieroglyphs", "Miao", "Sharada", "Sora_Sompeng", "Takri", "Unknown",
    # 7.0
    "Bassa_Vah", "Caucasian_Albanian", "Duployan", "Elbasan", "Grantha", "Khojki",
    "Khudawadi", "Linear_A", "Mahajani", "Manichaean", "Mende_Kikakui", "Modi", "Mro",
    "Nabataean", "Old_North_Arabian", "Old_Permic", "Pahawh_Hmong", "Palmyrene",
    "Pau_Cin_Hau", "Psalter_Pahlavi", "Siddham", "Tirhuta", "Warang_Citi",
    # 8.0
    "Ahom", "Anatolian_Hieroglyphs", "Hatran", "Multani", "Old_Hungarian", "SignWriting",
    # 9.0
    "Adlam", "Bhaiksuki", "Marchen", "Newa", "Osage", "Tangut",
    # 10.0
    "Masaram_Gondi", "Nushu", "Soyombo", "Zanabazar_Square",
    # 11.0
    "Dogra", "Gunjala_Gondi", "Hanifi_Rohingya", "Makasar", "Medefaidrin", "Old_Sogdian",
    "Sogdian",
    # 12.0
    "Elymaic", "Nandinagari", "Nyiakeng_Puachue_Hmong", "Wancho",
    # 13.0
    "Chorasmian", "Dives_Akuru", "Khitan_Small_Script", "Yezidi",
    # 14.0
    "Cypro_Minoan", "Old_Uyghur", "Tangsa", "Toto", "Vithkuqi",
    # 15.0
    "Kawi", "Nag_Mundari",
    # 16.0
    "Garay", "Gurung_Khema", "Kirat_Rai", "Ol_Onal", "Sunuwar", "Todhri", "Tulu_Tigalari",
]

# Decomposition type 0 is canonical; the others are the compatibility tags.
DECOMPOSITION_TAGS = [
    None, "<font>", "<noBreak>", "<initial>", "<medial>", "<final>", "<isolated>",
    "<circle>", "<super>", "<sub>", "<vertical>", "<wide>", "<narrow>", "<small>",
    "<square>", "<fraction>", "<compat>",
]

MAX_CP = 0x110000
SOURCE_FILES = [
    "UnicodeData.json", "Scripts.json", "EastAsianWidth.json", "LineBreak.json",
    "BidiMirroring.json", "BidiBrackets.json", "DerivedNormalizationProps.json",
]


def load(ucd_dir, name):
    with open(os.path.join(ucd_dir, name + ".json"), encoding="utf-8") as f:
        return json.load(f)[name]


def ranges(entries, key):
    for e in entries:
        r = e["range"]
        lo = int(r[0], 16)
        hi = int(r[-1], 16)
        yield lo, hi, e[key]


def read_unicode_data(ucd_dir):
    """Per code point: (category, ccc, bidi) plus decomposition mappings."""
    gc = [GENERAL_CATEGORIES.index("Cn")] * MAX_CP
    ccc = [0] * MAX_CP
    bidi = [BIDI_CLASSES.index("ON")] * MAX_CP
    decomp = {}
    first = None
    for e in load(ucd_dir, "UnicodeData"):
        cp = int(e["codepoint"], 16)
        name = e["name"]
        values = (GENERAL_CATEGORIES.index(e["category"]), int(e["canonicalCombiningClass"]),
                  BIDI_CLASSES.index(e["bidirectionalCategory"]))
        if name.endswith(", First>"):
            first = cp
            continue
        lo = first if name.endswith(", Last>") else cp
        first = None
        for c in range(lo, cp + 1):
            gc[c], ccc[c], bidi[c] = values
        mapping = e.get("characterDecompositionMapping")
        if mapping:
            parts = mapping.split()
            dtype = 0
            if parts[0].startswith("<"):
                dtype = DECOMPOSITION_TAGS.index(parts[0])
                parts = parts[1:]
            decomp[cp] = (dtype, [int(p, 16) for p in parts])
    return gc, ccc, bidi, decomp


def read_range_property(ucd_dir, name, key, values, default):
    table = [values.index(default)] * MAX_CP
    for lo, hi, v in ranges(load(ucd_dir, name), key):
        n = values.index(v)
        for c in range(lo, hi + 1):
            table[c] = n
    return table


def split_index(data, shift1, shift2):
    """Three-level index: data[cp] == t3[t2[t1[cp >> shift1] * n2 + mid] * n3 + low]."""
    n3 = 1 << shift2
    n2 = 1 << (shift1 - shift2)
    rows3, t3 = {}, []
    row_ids = []
    for i in range(0, len(data), n3):
        row = tuple(data[i:i + n3])
        if row not in rows3:
            rows3[row] = len(rows3)
            t3.extend(row)
        row_ids.append(rows3[row])
    rows2, t2 = {}, []
    t1 = []
    for i in range(0, len(row_ids), n2):
        row = tuple(row_ids[i:i + n2])
        if row not in rows2:
            rows2[row] = len(rows2)
            t2.extend(row)
        t1.append(rows2[row])
    return t1, t2, t3


def c_type(values):
    m = max(values) if values else 0
    if m < 256:
        return "uint8_t"
    if m < 65536:
        return "uint16_t"
    return "uint32_t"


def emit_array(out, ctype, name, values, per_line=16):
    out.append(f"static const {ctype} {name}[{len(values)}] = {{")
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    out.append("};")
    out.append("")


def utf16_units(cp):
    if cp < 0x10000:
        return [cp]
    v = cp - 0x10000
    return [0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ucd_dir = sys.argv[1] if len(sys.argv) > 1 else "/work/shared/data/ucd-16.0.0"
    layout_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.normpath(os.path.join(here, "..", "layout"))
    output = os.path.join(layout_dir, "ucd_tables_generated.h")

    gc, ccc, bidi, decomp = read_unicode_data(ucd_dir)
    script_names = {v for _, _, v in ranges(load(ucd_dir, "Scripts"), "script")}
    missing = script_names - set(SCRIPTS)
    if missing:
        sys.exit(f"scripts without a number: {sorted(missing)}")
    eaw = read_range_property(ucd_dir, "EastAsianWidth", "width", EAST_ASIAN_WIDTHS, "N")
    script = read_range_property(ucd_dir, "Scripts", "script", SCRIPTS, "Unknown")
    lb = read_range_property(ucd_dir, "LineBreak", "lineBreakProperty", LINEBREAK_CLASSES, "XX")

    # Record 0 is the record of an unassigned code point, used beyond U+10FFFF.
    unassigned = (GENERAL_CATEGORIES.index("Cn"), 0, BIDI_CLASSES.index("ON"),
                  EAST_ASIAN_WIDTHS.index("N"), SCRIPTS.index("Unknown"),
                  LINEBREAK_CLASSES.index("XX"))
    records = {unassigned: 0}
    record_of = [0] * MAX_CP
    for cp in range(MAX_CP):
        rec = (gc[cp], ccc[cp], bidi[cp], eaw[cp], script[cp], lb[cp])
        n = records.get(rec)
        if n is None:
            n = records[rec] = len(records)
        record_of[cp] = n
    p1, p2, p3 = split_index(record_of, 8, 3)

    # Decomposition words: offset 0 holds the empty header.
    words = [0]
    offset_of = [0] * MAX_CP
    max_len = 0
    for cp in sorted(decomp):
        dtype, cps = decomp[cp]
        max_len = max(max_len, len(cps))
        units = [u for c in cps for u in utf16_units(c)]
        offset_of[cp] = len(words)
        words.append((len(cps) << 8) | dtype)
        words.extend(units)
    d1, d2, d3 = split_index(offset_of, 10, 4)

    mirrors = sorted((int(k, 16), int(v, 16)) for k, v in load(ucd_dir, "BidiMirroring").items())
    brackets = sorted((int(e["codepoint"], 16), int(e["bracket"], 16), 0 if e["type"] == "o" else 1)
                      for e in load(ucd_dir, "BidiBrackets"))
    assert all(a < 0x10000 and b < 0x10000 for a, b in mirrors)
    assert all(a < 0x10000 and b < 0x10000 for a, b, _ in brackets)

    # Primary composites: canonical pairs whose composite is not excluded from composition.
    excluded = set()
    for lo, hi, prop in ranges(load(ucd_dir, "DerivedNormalizationProps"), "property"):
        if prop == "Full_Composition_Exclusion":
            excluded.update(range(lo, hi + 1))
    pairs = sorted((cps[0], cps[1], cp) for cp, (dtype, cps) in decomp.items()
                   if dtype == 0 and len(cps) == 2 and cp not in excluded)
    firsts = sorted({a for a, _, _ in pairs})
    seconds = sorted({b for _, b, _ in pairs})
    assert len(seconds) < 256
    comp = sorted(((firsts.index(a) << 8) | seconds.index(b), c) for a, b, c in pairs)

    out = [
        "// Generated by tools/gen_ucd_tables.py; do not edit.",
        f"// Source: Unicode Character Database {UNICODE_VERSION} (JSON form): "
        + ", ".join(SOURCE_FILES) + ".",
        "// Included only by layout/ucdn.cpp.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace CorExtract::ucd_tables {",
        "",
        f'static const char unicode_version[] = "{UNICODE_VERSION}";',
        "",
        "struct PropertyRecord {",
        "    uint8_t category;",
        "    uint8_t combining;",
        "    uint8_t bidi_class;",
        "    uint8_t east_asian_width;",
        "    uint8_t script;",
        "    uint8_t linebreak_class;",
        "};",
        "",
        "struct BracketPair {",
        "    uint16_t from;",
        "    uint16_t to;",
        "    uint8_t type;",
        "};",
        "",
        "struct MirrorPair {",
        "    uint16_t from;",
        "    uint16_t to;",
        "};",
        "",
        "struct Composite {",
        "    uint32_t key;  // first index << 8 | second index",
        "    uint32_t code;",
        "};",
        "",
        f"constexpr int record_count = {len(records)};",
        f"constexpr int max_decomposition = {max_len};",
        "",
    ]
    out.append(f"static const PropertyRecord records[{len(records)}] = {{")
    for rec, _ in sorted(records.items(), key=lambda kv: kv[1]):
        out.append("    {" + ", ".join(str(v) for v in rec) + "},")
    out.append("};")
    out.append("")
    emit_array(out, c_type(p1), "record_index1", p1)
    emit_array(out, c_type(p2), "record_index2", p2)
    emit_array(out, c_type(p3), "record_index3", p3)
    emit_array(out, c_type(d1), "decomp_index1", d1)
    emit_array(out, c_type(d2), "decomp_index2", d2)
    emit_array(out, c_type(d3), "decomp_index3", d3)
    emit_array(out, "uint16_t", "decomp_data", words)
    out.append(f"static const MirrorPair mirror_pairs[{len(mirrors)}] = {{")
    for a, b in mirrors:
        out.append(f"    {{0x{a:04X}, 0x{b:04X}}},")
    out.append("};")
    out.append("")
    out.append(f"static const BracketPair bracket_pairs[{len(brackets)}] = {{")
    for a, b, t in brackets:
        out.append(f"    {{0x{a:04X}, 0x{b:04X}, {t}}},")
    out.append("};")
    out.append("")
    emit_array(out, "uint32_t", "compose_firsts", firsts, 8)
    emit_array(out, "uint32_t", "compose_seconds", seconds, 8)
    out.append(f"static const Composite composites[{len(comp)}] = {{")
    for k, c in comp:
        out.append(f"    {{{k}, 0x{c:04X}}},")
    out.append("};")
    out.append("")
    out.append("}  // namespace CorExtract::ucd_tables")
    out.append("")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    size = (6 * len(records) + len(p1) + 2 * len(p2) + 2 * len(p3) + 2 * (len(d1) + len(d2) + len(d3))
            + 2 * len(words))
    print(f"{output}: {len(records)} records, index {len(p1)}/{len(p2)}/{len(p3)} "
          f"({c_type(p1)}/{c_type(p2)}/{c_type(p3)}), decomposition words {len(words)}, "
          f"{len(mirrors)} mirrors, {len(brackets)} brackets, {len(comp)} composites, ~{size} bytes")

    write_script_guess(layout_dir, gc, script)


def write_script_guess(layout_dir, gc, script):
    """Per BMP block: its most frequent real script when that script has at least a quarter as
    many assigned code points as Common, else Common. Inherited and Unknown never count."""
    common, inherited, unknown = (SCRIPTS.index(s) for s in ("Common", "Inherited", "Unknown"))
    cn = GENERAL_CATEGORIES.index("Cn")
    guess = []
    for block in range(256):
        counts = {}
        for cp in range(block << 8, (block + 1) << 8):
            if gc[cp] != cn and script[cp] not in (inherited, unknown):
                counts[script[cp]] = counts.get(script[cp], 0) + 1
        real = sorted(((-n, s) for s, n in counts.items() if s != common))
        best = common
        if real and -real[0][0] * 4 >= counts.get(common, 0):
            best = real[0][1]
        guess.append(best)
    out = [
        "// Generated by tools/gen_ucd_tables.py; do not edit.",
        f"// Source: Unicode Character Database {UNICODE_VERSION} (JSON form): UnicodeData.json, Scripts.json.",
        "// Included only by layout/bidi.cpp.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace CorExtract::ucd_tables {",
        "",
        "// Script numbers as ucdn_get_script gives them, indexed by code point >> 8 (BMP only).",
    ]
    emit_array(out, "uint8_t", "script_guess_by_block", guess)
    out.append("}  // namespace CorExtract::ucd_tables")
    out.append("")
    path = os.path.join(layout_dir, "bidi_script_guess_generated.h")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    print(f"{path}: 256 blocks")


if __name__ == "__main__":
    main()
