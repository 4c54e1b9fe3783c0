"""Font programs whose glyphs are boxes drawn where a test wants them: which glyph a reader draws
for a code shows as where the ink stands. Needs fontTools.

Each glyph is given as name: (left, bottom, width, height, advance) in units of a 1000-unit em,
.notdef first.
"""
import io


def _builder(boxes, truetype):
    from fontTools.fontBuilder import FontBuilder

    fb = FontBuilder(1000, isTTF=truetype)
    fb.setupGlyphOrder(list(boxes))
    fb.setupCharacterMap({})
    return fb


def _draw(pen, left, bottom, width, height):
    pen.moveTo((left, bottom))
    pen.lineTo((left + width, bottom))
    pen.lineTo((left + width, bottom + height))
    pen.lineTo((left, bottom + height))
    pen.closePath()


def _finish(fb, boxes, keep_names):
    fb.setupHorizontalMetrics({n: (box[4], box[0]) for n, box in boxes.items()})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Boxes", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost(keepGlyphNames=keep_names)


def truetype_program(boxes, cmaps, keep_names=True) -> bytes:
    """A TrueType program of `boxes` with the format 4 cmaps given, in that order
    ({(platform, encoding): {code: name}})."""
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_4

    fb = _builder(boxes, True)
    outlines = {}
    for n, box in boxes.items():
        pen = TTGlyphPen(None)
        _draw(pen, *box[:4])
        outlines[n] = pen.glyph()
    fb.setupGlyf(outlines)
    _finish(fb, boxes, keep_names)
    tables = []
    for (platform, encoding), mapping in cmaps.items():
        table = cmap_format_4(4)
        table.platformID, table.platEncID, table.language = platform, encoding, 0
        table.cmap = dict(mapping)
        tables.append(table)
    fb.font["cmap"].tables = tables
    out = io.BytesIO()
    fb.font.save(out)
    return out.getvalue()


def cff_program(boxes, encoding) -> bytes:
    """A bare CFF program of `boxes` whose own encoding gives the codes the names of `encoding`
    ({code: name}; the other codes .notdef)."""
    from fontTools.pens.t2CharStringPen import T2CharStringPen

    fb = _builder(boxes, False)
    strings = {}
    for n, box in boxes.items():
        pen = T2CharStringPen(box[4], None)
        _draw(pen, *box[:4])
        strings[n] = pen.getCharString()
    fb.setupCFF("Boxes", {"FullName": "Boxes"}, strings, {})
    _finish(fb, boxes, True)
    cff = fb.font["CFF "].cff
    cff.topDictIndex[0].Encoding = [encoding.get(c, ".notdef") for c in range(256)]
    out = io.BytesIO()
    cff.compile(out, fb.font)
    return out.getvalue()
