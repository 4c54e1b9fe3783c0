"""Searches the bytes of a PDF for a word without our own reader: every stream decoded with its
filter chain (Flate through Python's zlib, ASCIIHex, ASCII85, LZW, RunLength), every literal and
hex string, the word as text, as UTF-16BE and as the codes that the file's ToUnicode maps give it,
also when a shown string is split over several strings (their bytes are searched joined)."""
from __future__ import annotations

import base64
import re
import zlib

STREAM = re.compile(rb"stream\r?\n")
STRING_START = re.compile(rb"[(<%]")
FILTER = re.compile(rb"/Filter\s*(\[[^\]]*\]|/[A-Za-z0-9]+)")


def _flate(data: bytes) -> bytes:
    d = zlib.decompressobj()
    try:
        return d.decompress(data)
    except zlib.error:
        try:
            return zlib.decompressobj(-15).decompress(data[2:])
        except zlib.error:
            return b""


def _ahx(data: bytes) -> bytes:
    hexd = re.sub(rb"[^0-9A-Fa-f]", b"", data.split(b">")[0])
    return bytes.fromhex((hexd + b"0" * (len(hexd) % 2)).decode())


def _a85(data: bytes) -> bytes:
    body = data.split(b"~>")[0].replace(b"<~", b"")
    try:
        return base64.a85decode(re.sub(rb"\s", b"", body) + b"~>", adobe=True)
    except ValueError:
        return b""


def _rl(data: bytes) -> bytes:
    out, i = bytearray(), 0
    while i < len(data):
        n = data[i]
        if n == 128:
            break
        if n < 128:
            out += data[i + 1:i + 2 + n]
            i += n + 2
        else:
            out += data[i + 1:i + 2] * (257 - n)
            i += 2
    return bytes(out)


def _lzw(data: bytes) -> bytes:
    out, table, prev = bytearray(), [bytes([i]) for i in range(256)] + [b"", b""], None
    width, bits, nbits = 9, 0, 0
    for byte in data:
        bits, nbits = (bits << 8) | byte, nbits + 8
        while nbits >= width:
            nbits -= width
            code = (bits >> nbits) & ((1 << width) - 1)
            if code == 256:
                table, width, prev = table[:258], 9, None
                continue
            if code == 257:
                return bytes(out)
            if code < len(table):
                entry = table[code]
                if prev is not None:
                    table.append(prev + entry[:1])
            elif prev is not None:
                entry = prev + prev[:1]
                table.append(entry)
            else:
                return bytes(out)
            out += entry
            prev = entry
            if len(table) + 1 >= (1 << width) and width < 12:
                width += 1
    return bytes(out)


DECODERS = {b"FlateDecode": _flate, b"Fl": _flate, b"ASCIIHexDecode": _ahx, b"AHx": _ahx,
            b"ASCII85Decode": _a85, b"A85": _a85, b"RunLengthDecode": _rl, b"RL": _rl, b"LZWDecode": _lzw,
            b"LZW": _lzw}


def streams(pdf: bytes):
    """(dictionary text, raw data, decoded data or None, (start, end) of the data) of every stream
    in the file, found by its keywords rather than by any cross-reference."""
    for m in STREAM.finditer(pdf):
        if pdf[max(0, m.start() - 3):m.start()] == b"end":
            continue
        end = pdf.find(b"endstream", m.end())
        if end < 0:
            end = len(pdf)
        raw = pdf[m.end():end]
        head = pdf[max(0, m.start() - 4096):m.start()]
        head = head[head.rfind(b"obj") + 3:] if b"obj" in head else head
        decoded = raw
        f = FILTER.search(head)
        if f:
            for name in re.findall(rb"/([A-Za-z0-9]+)", f.group(1)):
                decoder = DECODERS.get(name)
                if decoder is None:  # an image codec: nothing textual to find inside
                    decoded = None
                    break
                decoded = decoder(decoded)
        yield head, raw, decoded, (m.end(), end)


def is_content_stream(data: bytes) -> bool:
    return bool(data) and b"BT" in data and (b"Tj" in data or b"TJ" in data or b"'" in data)


def strings(text: bytes) -> list[bytes]:
    """Every literal and hex string of the text, decoded (escapes, octal, hex digits)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i:i + 1]
        if c == b"%":
            j = text.find(b"\n", i)
            i = n if j < 0 else j
        elif c == b"(":
            buf, depth, i = bytearray(), 1, i + 1
            while i < n and depth:
                ch = text[i]
                if ch == 0x5C and i + 1 < n:
                    nx = text[i + 1:i + 2]
                    esc = {b"n": b"\n", b"r": b"\r", b"t": b"\t", b"b": b"\b", b"f": b"\f"}
                    if nx in esc:
                        buf += esc[nx]
                        i += 2
                    elif nx in b"01234567":
                        k = i + 1
                        while k < min(n, i + 4) and text[k:k + 1] in b"01234567":
                            k += 1
                        buf.append(int(text[i + 1:k], 8) & 0xFF)
                        i = k
                    elif nx in (b"\n", b"\r"):
                        i += 2
                    else:
                        buf += nx
                        i += 2
                    continue
                if ch == 0x28:
                    depth += 1
                elif ch == 0x29:
                    depth -= 1
                    if depth == 0:
                        i += 1
                        break
                buf.append(ch)
                i += 1
            out.append(bytes(buf))
        elif c == b"<" and text[i + 1:i + 2] != b"<":
            j = text.find(b">", i)
            j = n if j < 0 else j
            hexd = re.sub(rb"[^0-9A-Fa-f]", b"", text[i + 1:j])
            try:
                out.append(bytes.fromhex((hexd + b"0" * (len(hexd) % 2)).decode()))
            except ValueError:
                pass
            i = j + 1
        elif c == b"<":
            i += 2
        else:
            m = STRING_START.search(text, i + 1)
            i = m.start() if m else n
    return out


def tounicode_codes(decoded_streams) -> list[dict]:
    """One map per ToUnicode CMap found: Unicode text of one character -> its codes as bytes."""
    maps = []
    for data in decoded_streams:
        if not data or b"beginbf" not in data:
            continue
        m: dict[str, list[bytes]] = {}

        def put(code: bytes, dst: bytes):
            try:
                text = dst.decode("utf-16-be")
            except UnicodeDecodeError:
                return
            m.setdefault(text, []).append(code)

        for block in re.findall(rb"beginbfchar(.*?)endbfchar", data, re.S):
            pairs = re.findall(rb"<([0-9A-Fa-f\s]*)>\s*<([0-9A-Fa-f\s]*)>", block)
            for src, dst in pairs:
                put(bytes.fromhex(re.sub(rb"\s", b"", src).decode()), bytes.fromhex(re.sub(rb"\s", b"", dst).decode()))
        for block in re.findall(rb"beginbfrange(.*?)endbfrange", data, re.S):
            for lo, hi, dst in re.findall(rb"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>", block):
                a, b, d, width = int(lo, 16), int(hi, 16), int(dst, 16), len(lo) // 2
                if b - a > 0xFFFF:
                    continue
                for k in range(b - a + 1):
                    put((a + k).to_bytes(width, "big"), (d + k).to_bytes(max(2, len(dst) // 2), "big"))
        if m:
            maps.append(m)
    return maps


def forms_of_word(word: str, cmaps) -> set[bytes]:
    """The byte sequences the word can stand as: Latin-1 text, UTF-16BE, and for each ToUnicode
    map that has every letter, the letters' codes joined (first code of each letter)."""
    forms = {word.encode("latin-1", "ignore"), word.encode("utf-16-be")}
    for m in cmaps:
        if all(ch in m for ch in word):
            forms.add(b"".join(m[ch][0] for ch in word))
    return {f for f in forms if len(f) >= 3}


def locate_word(pdf: bytes, word: str) -> list[tuple[str, bool]]:
    """Where the word stands in the file: (place, whether that place is a page content stream)."""
    found = list(streams(pdf))
    forms = forms_of_word(word, tounicode_codes([d for _, _, d, _ in found]))
    outside, last = bytearray(), 0
    for _, _, _, (start, end) in found:
        outside += pdf[last:start]
        last = end
    outside += pdf[last:]
    places = [("text outside streams", bytes(outside), False),
              ("strings outside streams", b"".join(strings(bytes(outside))), False)]
    for k, (_, _, data, _) in enumerate(found):
        if data:
            content = is_content_stream(data)
            places.append((f"stream {k}", data, content))
            places.append((f"strings of stream {k}", b"".join(strings(data)), content))
    return [(f"{where}: {f!r}", content) for where, data, content in places for f in forms if f in data]


def find_word(pdf: bytes, word: str) -> list[str]:
    """Where the word stands in the file, described; empty when it is nowhere."""
    return [where for where, _ in locate_word(pdf, word)]


def cut_at_every_eof(pdf: bytes) -> list[bytes]:
    return [pdf[:m.end()] for m in re.finditer(rb"%%EOF", pdf)]
