"""Small PDF writer for test fixtures: classic tables, cross-reference streams (with the PNG Up
predictor), hybrid files, object streams, incremental updates and files with no cross-reference.

Objects are given as {number: body} where body is bytes/str (the text between "obj" and "endobj"),
or a Stream(dict_text, data) for stream objects.
"""
from __future__ import annotations

import zlib
from dataclasses import dataclass, field


@dataclass
class Stream:
    dict_text: str = ""  # entries without << >> and without /Length
    data: bytes = b""
    flate: bool = False

    def encode(self) -> bytes:
        data = zlib.compress(self.data) if self.flate else self.data
        extra = " /Filter /FlateDecode" if self.flate else ""
        head = f"<< {self.dict_text}{extra} /Length {len(data)} >>\nstream\n".encode()
        return head + data + b"\nendstream"


def _b(x) -> bytes:
    if isinstance(x, Stream):
        return x.encode()
    return x.encode("latin-1") if isinstance(x, str) else bytes(x)


def simple_page_objects(pages=1, media="0 0 612 792", content=b"BT /F1 12 Tf 72 720 Td (Hello) Tj ET", extra_page=""):
    """Catalog 1, Pages 2, pages from 3 on (each with its content stream), font last."""
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>"}
    kids = []
    n = 3
    font_num = 3 + 2 * pages
    for i in range(pages):
        kids.append(f"{n} 0 R")
        objs[n] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [{media}] /Contents {n + 1} 0 R "
                   f"/Resources << /Font << /F1 {font_num} 0 R >> >> {extra_page}>>")
        objs[n + 1] = Stream("", content if isinstance(content, bytes) else content.encode())
        n += 2
    objs[2] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {pages} >>"
    objs[font_num] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    return objs


def _write_objects(out: bytearray, objs: dict, offsets: dict):
    for num in sorted(objs):
        offsets[num] = len(out)
        out += f"{num} 0 obj\n".encode() + _b(objs[num]) + b"\nendobj\n"


def _classic_xref(offsets: dict, size: int, trailer: str, out: bytearray) -> int:
    start = len(out)
    out += b"xref\n"
    nums = sorted(offsets)
    # One subsection per run of consecutive numbers, plus the free head entry.
    out += b"0 1\n0000000000 65535 f \n"
    i = 0
    while i < len(nums):
        j = i
        while j + 1 < len(nums) and nums[j + 1] == nums[j] + 1:
            j += 1
        out += f"{nums[i]} {j - i + 1}\n".encode()
        for k in range(i, j + 1):
            out += f"{offsets[nums[k]]:010d} 00000 n \n".encode()
        i = j + 1
    out += f"trailer\n<< /Size {size} {trailer}>>\nstartxref\n{start}\n%%EOF\n".encode()
    return start


def _png_up(rows: list[bytes]) -> bytes:
    out = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    for row in rows:
        out.append(2)
        out += bytes((row[i] - prev[i]) & 0xFF for i in range(len(row)))
        prev = row
    return bytes(out)


def _xref_stream_obj(entries: dict, size: int, trailer: str, predictor: bool, index=None) -> bytes:
    """entries: num -> (type, f2, f3)."""
    w = (1, 4, 2)
    nums = sorted(entries) if index is None else None
    if index is None:
        index = []
        i = 0
        while i < len(nums):
            j = i
            while j + 1 < len(nums) and nums[j + 1] == nums[j] + 1:
                j += 1
            index += [nums[i], j - i + 1]
            i = j + 1
    rows = []
    for k in range(0, len(index), 2):
        for num in range(index[k], index[k] + index[k + 1]):
            t, f2, f3 = entries.get(num, (0, 0, 0))
            rows.append(bytes([t]) + f2.to_bytes(4, "big") + f3.to_bytes(2, "big"))
    if predictor:
        raw = _png_up(rows)
        parms = " /DecodeParms << /Predictor 12 /Columns 7 >>"
    else:
        raw = b"".join(rows)
        parms = ""
    data = zlib.compress(raw)
    idx = " ".join(str(x) for x in index)
    head = (f"<< /Type /XRef /Size {size} /W [1 4 2] /Index [{idx}] /Filter /FlateDecode{parms} "
            f"/Length {len(data)} {trailer}>>\nstream\n").encode()
    return head + data + b"\nendstream"


def build_pdf(objs: dict, xref: str = "table", root: int = 1, objstm: tuple = (), trailer_extra: str = "",
              predictor: bool = True, header: bytes = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n",
              prefix: bytes = b"", prev: int | None = None, size: int | None = None) -> bytes:
    """xref: 'table', 'stream', 'hybrid' or 'none'. objstm: object numbers packed into one object
    stream (needs 'stream' or 'hybrid'). With prefix and prev the result is an incremental update
    of the prefix file."""
    out = bytearray(prefix + header)
    offsets: dict = {}
    packed = {n: objs[n] for n in objstm}
    direct = {n: b for n, b in objs.items() if n not in packed}
    size = max(max(objs) + 1, size or 0)
    if prev is not None:
        trailer_extra += f" /Prev {prev} "
    stm_num = None
    if packed:
        stm_num = size
        size += 1
        header_nums, bodies, pos = [], bytearray(), 0
        for n in sorted(packed):
            header_nums.append(f"{n} {pos}")
            body = _b(packed[n]) + b"\n"
            bodies += body
            pos += len(body)
        head = " ".join(header_nums).encode() + b"\n"
        direct[stm_num] = Stream(f"/Type /ObjStm /N {len(packed)} /First {len(head)}", head + bytes(bodies), flate=True)
    _write_objects(out, direct, offsets)
    trailer = f"/Root {root} 0 R {trailer_extra}"
    if xref == "none":
        out += f"trailer\n<< /Size {size} {trailer}>>\n%%EOF\n".encode()
        return bytes(out)
    if xref == "table":
        _classic_xref(offsets, size, trailer, out)
        return bytes(out)
    entries = {n: (1, off, 0) for n, off in offsets.items()}
    if packed:
        for i, n in enumerate(sorted(packed)):
            entries[n] = (2, stm_num, i)
    if xref == "stream":
        xnum = size
        entries[xnum] = (1, len(out), 0)
        entries[0] = (0, 0, 65535)
        start = len(out)
        out += f"{xnum} 0 obj\n".encode() + _xref_stream_obj(entries, xnum + 1, trailer, predictor) + b"\nendobj\n"
        out += f"startxref\n{start}\n%%EOF\n".encode()
        return bytes(out)
    if xref == "hybrid":
        # Classic table for the direct objects; the packed ones only in the /XRefStm stream.
        xnum = size
        stream_entries = {n: e for n, e in entries.items() if n in packed}
        xoff = len(out)
        out += f"{xnum} 0 obj\n".encode() + _xref_stream_obj(stream_entries, xnum + 1, "", predictor) + b"\nendobj\n"
        offsets[xnum] = xoff
        _classic_xref(offsets, xnum + 1, trailer + f" /XRefStm {xoff} ", out)
        return bytes(out)
    raise ValueError(xref)


def startxref_of(pdf: bytes) -> int:
    return int(pdf.rsplit(b"startxref", 1)[1].split()[0])


def append_update(pdf: bytes, objs: dict, root: int = 1, xref: str = "table", objstm: tuple = ()) -> bytes:
    """Appends an incremental update replacing or adding objects, chained by /Prev."""
    return build_pdf(objs, xref=xref, root=root, objstm=objstm, header=b"", prefix=pdf,
                     prev=startxref_of(pdf), size=200)
