"""
CorvanE Python bridge (Pybind11)
"""
from __future__ import annotations
import collections.abc
import os
import typing
__all__: list[str] = ['Document', 'PageIndexError', 'PdfiumEditorDoc', 'measure_text_width']
class PageIndexError(IndexError, RuntimeError):
    """
    A page index that names no page of the document. Derives from IndexError and, for code written when such indexes raised RuntimeError, from RuntimeError.
    """
class Document:
    """
    A PDF opened with the module's own parser, from a file path or from bytes.
    
    Coordinates of every result and argument are in points (1/72 inch) of the page as it is displayed: the origin is the top-left corner of the crop box, x grows to the right and y grows downwards, and the page's /Rotate is applied (a page rotated by 90 degrees is as wide as it was high). A rectangle is (x0, y0, x1, y1) with x0, y0 the top-left corner. page_rect(i) gives the size of that space for page i.
    
    len(doc) is the page count. close() (or the end of a with block: `with Document(path) as doc:`) lets the document's memory go; after it every member but close raises ValueError "document is closed".
    """
    def __enter__(self) -> Document:
        """
        The document itself, for `with Document(path) as doc:`.
        
        Raises ValueError "document is closed" after close().
        """
    def __exit__(self, exc_type: typing.Any, exc_value: typing.Any, traceback: typing.Any) -> None:
        """
        Close the document at the end of a with block (as close()); an exception of the block goes on. Never raises.
        """
    @typing.overload
    def __init__(self, data: collections.abc.Buffer, /) -> None:
        """
        Open a PDF from data: the whole file as bytes, or any object with the buffer protocol (bytearray, memoryview, mmap), copied once (the caller may change or drop its object). An encrypted file opens (see is_encrypted).
        
        Raises RuntimeError "Cannot open PDF from bytes or xref not found" when the bytes hold no readable PDF.
        """
    @typing.overload
    def __init__(self, path: str | os.PathLike[str] | os.PathLike[bytes], /) -> None:
        """
        Open the PDF file at path: a str or any os.PathLike (pathlib.Path). The file is read once, now, with the GIL released; later calls never read the path again.
        
        Raises FileNotFoundError, PermissionError, IsADirectoryError or another OSError, naming the path, when the system cannot open or read it; RuntimeError "Cannot open PDF file or xref not found: ..." when it is not a regular file or holds no readable PDF; ValueError "path contains a NUL byte".
        """
    def __len__(self) -> int:
        """
        Number of pages of the document, as page_count().
        
        Raises ValueError "document is closed" after close().
        """
    def clear_page_cache(self) -> None:
        """
        Clear document cache to release memory after processing a page.
        """
    def close(self) -> None:
        """
        Let the document go: the memory of its objects, caches and input copy is freed now, or when the calls still running on it in other threads (an all-pages call's workers included) have finished. Every later call but close raises ValueError "document is closed"; closing again does nothing. Never raises.
        """
    def extract_text(self, page_index: typing.SupportsInt | typing.SupportsIndex = 0) -> str:
        """
        Plain text of one page as the text extractor writes it: lines joined by "\\n", hyphenated words joined, blocks separated by "\\n", in drawing order (no sorting).
        
        page_index: page number, counted from 0.
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        """
    def get_all_dicts_json(self, include_chars: bool = False, sort: bool = False) -> str:
        """
        Every page as get_json gives it, joined into one JSON array "[page0,page1,...]" ("[]" for a document without pages). Pages are built on worker threads with the GIL released.
        
        include_chars, sort: as in get_json.
        """
    def get_all_text(self) -> str:
        """
        Plain text of every page (as get_text_plain with sort=False), pages separated by one form feed "\\f"; "" for a document without pages. Pages are read on worker threads with the GIL released.
        """
    def get_blocks(self, page_index: typing.SupportsInt | typing.SupportsIndex = 0, sort: bool = False) -> list[dict[str, typing.Any]]:
        """
        One entry per block of the page: a list of {"bbox": box, "text": str (every line followed by "\\n"; "" for an image block), "block_no": int index of the block in drawing order (also when sorted), "type": 0 text or 1 image}. Boxes as in get_dict.
        
        page_index: page number, counted from 0.
        sort: False keeps the blocks in the order the page draws them; True sorts them into reading order (top to bottom by the bottom edge of each block, then left to right).
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        """
    def get_dict(self, page_index: typing.SupportsInt | typing.SupportsIndex = 0, sort: bool = False) -> dict[str, typing.Any]:
        """
        The page's text structure as a dict.
        
        page_index: page number, counted from 0.
        sort: False keeps the blocks in the order the page draws them; True sorts them into reading order (top to bottom by the bottom edge of each block, then left to right).
        
        Returns {"page_num": int, "width": float, "height": float, "blocks": [block, ...]}, with width and height as in page_rect.
        block: {"type": 0 text or 1 image, "bbox": box, "lines": [line, ...]} (an image block has no lines and no image data here; get_json and get_images_json carry it).
        line: {"bbox": box, "wmode": 0 horizontal or 1 vertical writing, "dir": (dx, dy) unit direction of the text, "spans": [span, ...]}.
        span (a run of one font, size and colour; a space the layout inserts between words belongs to the span it follows): {"text": str, "bbox": box, "origin": (x, y) baseline start of its first character, "font": font name, "size": font size in points, "ascender" and "descender": font ascent and descent as fractions of the size, "color": int 0xRRGGBB, "flags": int, bits 2 italic, 4 serif, 8 monospaced, 16 bold}. Italic: the font descriptor's italic flag or a non-zero /ItalicAngle, or Italic or Oblique in the font name. Bold: the descriptor's ForceBold flag or a /FontWeight of 600 or more, Bold, Black, Heavy, Semibold or Demi in the font name, or a TeX bold series in it (bx or b, as in CMBX12, CMB10); a glyph drawn again over itself also marks its character bold.
        A box is a tuple (x0, y0, x1, y1) of floats in points, top-left origin, y downwards.
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        """
    def get_drawings(self, page_index: typing.SupportsInt | typing.SupportsIndex = 0) -> list[dict[str, typing.Any]]:
        """
        The vector paths of a page, read through PDFium. Returns a list with one dict per painted path, two (fill, then stroke) for a path that is both filled and stroked:
        {"type": "fill" or "stroke", "scissor_clip": (x0, y0, x1, y1) bounds of the path, "fill_color" or "stroke_color": {"components": [r, g, b] floats 0..1, "alpha": float 0..1}, "ctm": (a, b, c, d, e, f) the path object's matrix in PDF user space, "path": [{"cmd": 0 move-to, 1 line-to, 3 cubic Bezier (three points), 4 close, "pts": [(x, y), ...]}, ...]}; a stroke also has "stroke": {"line_width", "start_cap", "dash_cap", "end_cap", "line_join", "miter_limit", "dash_phase", "dashes"}.
        Bounds and points are in the displayed page's points, as in get_dict.
        
        page_index: page number, counted from 0.
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        RuntimeError when the page paints forms through nested forms more than 1000000 times; RuntimeError naming the page when its content streams decode to more than 268435456 bytes, the page content ceiling.
        """
    def get_images(self, page_index: typing.SupportsInt | typing.SupportsIndex = 0) -> list[dict[str, typing.Any]]:
        """
        The image XObjects of a page's resources, those used inside its forms included, without interpreting the page. Returns a list (in no particular order) of {"id": resource name, "width": int, "height": int, "bpc": bits per component, "colorspace": str, "filter": str, "stream": bytes, the decoded data (b"" when nothing could be decoded)}.
        
        page_index: page number, counted from 0.
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        """
    def get_images_json(self, page_index: typing.SupportsInt | typing.SupportsIndex = 0) -> str:
        """
        The image blocks of a page as a JSON array, in drawing order, each exactly as in get_json; "[]" when the page shows no image.
        
        page_index: page number, counted from 0.
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        """
    def get_json(self, page_index: typing.SupportsInt | typing.SupportsIndex = 0, include_chars: bool = False, sort: bool = False) -> str:
        """
        The page as compact JSON text (UTF-8, no spaces, keys of every object in ascending order).
        
        page_index: page number, counted from 0.
        include_chars: also write every span's "chars" (as get_rawdict).
        sort: False keeps the blocks in the order the page draws them; True sorts them into reading order (top to bottom by the bottom edge of each block, then left to right).
        
        Layout: {"blocks": [...], "height": float, "page_num": int, "width": float}. Text blocks, lines, spans and chars have the keys and values of get_dict and get_rawdict, with boxes and points as arrays. An image block is {"bbox", "color_space" (when known: a name, or the text of an array with its names as text and strings of bytes as hex strings), "decode_array" (when present), "ext": "png", "height" and "width" in pixels, "image": "data:image/png;base64,..." or "" when the pixels could not be produced, "type": 1}; images written inline in the content (BI ... ID ... EI) are image blocks too, their abbreviated colour space names written out ("DeviceRGB" for /RGB).
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        """
    def get_page_font_basenames(self, page_index: typing.SupportsInt | typing.SupportsIndex = 0) -> dict:
        """
        The fonts of a page's resources: {resource name: base font name}, e.g. {"F1": "Helvetica-Bold"}; fonts without a base font name are left out.
        
        page_index: page number, counted from 0.
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        """
    def get_rawdict(self, page_index: typing.SupportsInt | typing.SupportsIndex = 0, sort: bool = False) -> dict[str, typing.Any]:
        """
        As get_dict, with the characters of every span: each span also has "chars": [char, ...], where char is {"c": the character as str, "u": its code point, "origin": (x, y) baseline start, "bbox": box, "bidi": int bidi level, "wmode": the line's wmode, "flags": the span's flags}.
        
        page_index: page number, counted from 0.
        sort: False keeps the blocks in the order the page draws them; True sorts them into reading order (top to bottom by the bottom edge of each block, then left to right).
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        """
    def get_text_plain(self, page_index: typing.SupportsInt | typing.SupportsIndex = 0, sort: bool = False) -> str:
        """
        Plain text of one page: lines joined by "\\n", text blocks separated by "\\n", no "\\n" at the end; a word hyphenated across two lines is joined without its "-". Image blocks give no text, and lines made only of spaces are left out.
        
        page_index: page number, counted from 0.
        sort: False keeps the blocks in the order the page draws them; True sorts them into reading order (top to bottom by the bottom edge of each block, then left to right).
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        """
    def insert_rects_to_pages_json(self, json_str: str) -> bytes:
        """
        Draw filled rectangles onto pages, saved as an incremental update of the document.
        
        json_str: {"<page_index>": [task, ...], ...} with each page index a whole decimal number named once (or a JSON array whose element i lists the tasks of page i). A task is {"rect": [x0, y0, x1, y1] in the displayed page's points (corners in any order), "color": [r, g, b] integers 0..255, "pad": points added on every side of the rect (default 2)}.
        
        Returns the new document as bytes; b"" when there are no tasks. The Document itself is not changed.
        
        Raises PageIndexError "page_index out of range" (an IndexError) for a task page the document lacks; RuntimeError "JSON parse error: ..." for a job that is not valid JSON, a page key that is not a whole decimal number or names a page twice, or a task without a usable rect or color; ValueError "<kind> task <i> of page <p>: ..." for a task that cannot be drawn (a rect that is not finite or has no area, a size that is not a positive number), before anything is written; RuntimeError "cannot edit an encrypted document"; RuntimeError for a document without a cross-reference or page tree, or when the output would read with other pages than the input (a damaged input).
        """
    def insert_text_to_pages_fit_spacing_json(self, json_str: str, fonts_dir: str = '') -> bytes:
        """
        Draw text onto pages. A single line wider than its rectangle is fitted by narrowing the glyphs horizontally at the same font size.
        
        json_str: {"<page_index>": [task, ...], ...} with each page index a whole decimal number named once (or a JSON array whose element i lists the tasks of page i). A task is {"text": str, "rect": [x0, y0, x1, y1] in the displayed page's points (corners in any order), "color": [r, g, b] integers 0..255, "size": font size in points (default 12), "bold": bool, "italic": bool, "multiline": bool (wrap at the rectangle's width, reducing the size until the lines fit its height), "font_family": str (default: the fonts' usual sans)}. A line starts at x0 and is centred vertically in the rectangle, wrapped lines as one block.
        fonts_dir: folder of .ttf/.otf fonts, searched first; "" looks in ./fonts, then ./corvane/fonts, then the system's and the user's font folders. The font is matched by family, weight, width and slant; Helvetica, Arial, Times, Courier and their kin reach installed metric-compatible families. Fonts are subset and embedded.
        
        Returns the new document as bytes (the input unchanged when there are no tasks); the Document itself is not changed. A UserWarning names a requested family that is not installed and the font used instead, and characters that no font has (drawn as empty boxes).
        
        Raises PageIndexError "page_index out of range" (an IndexError) for a task page the document lacks; RuntimeError "JSON parse error: ..." for a job that is not valid JSON, a page key that is not a whole decimal number or names a page twice, or a task without a usable rect or color; ValueError "<kind> task <i> of page <p>: ..." for a task that cannot be drawn (a rect that is not finite or has no area, a size that is not a positive number), before anything is written; RuntimeError "cannot edit an encrypted document"; RuntimeError for a document without a cross-reference or page tree, a fonts_dir that is not a directory, or no usable font, or when the output would read with other pages than the input (a damaged input); ValueError when fonts_dir contains a NUL byte.
        """
    def insert_text_to_pages_json(self, json_str: str, fonts_dir: str = '') -> bytes:
        """
        Draw text onto pages. A single line wider than its rectangle is fitted by reducing the font size.
        
        json_str: {"<page_index>": [task, ...], ...} with each page index a whole decimal number named once (or a JSON array whose element i lists the tasks of page i). A task is {"text": str, "rect": [x0, y0, x1, y1] in the displayed page's points (corners in any order), "color": [r, g, b] integers 0..255, "size": font size in points (default 12), "bold": bool, "italic": bool, "multiline": bool (wrap at the rectangle's width, reducing the size until the lines fit its height), "font_family": str (default: the fonts' usual sans)}. A line starts at x0 and is centred vertically in the rectangle, wrapped lines as one block.
        fonts_dir: folder of .ttf/.otf fonts, searched first; "" looks in ./fonts, then ./corvane/fonts, then the system's and the user's font folders. The font is matched by family, weight, width and slant; Helvetica, Arial, Times, Courier and their kin reach installed metric-compatible families. Fonts are subset and embedded.
        
        Returns the new document as bytes (the input unchanged when there are no tasks); the Document itself is not changed. A UserWarning names a requested family that is not installed and the font used instead, and characters that no font has (drawn as empty boxes).
        
        Raises PageIndexError "page_index out of range" (an IndexError) for a task page the document lacks; RuntimeError "JSON parse error: ..." for a job that is not valid JSON, a page key that is not a whole decimal number or names a page twice, or a task without a usable rect or color; ValueError "<kind> task <i> of page <p>: ..." for a task that cannot be drawn (a rect that is not finite or has no area, a size that is not a positive number), before anything is written; RuntimeError "cannot edit an encrypted document"; RuntimeError for a document without a cross-reference or page tree, a fonts_dir that is not a directory, or no usable font, or when the output would read with other pages than the input (a damaged input); ValueError when fonts_dir contains a NUL byte.
        """
    def is_encrypted(self) -> bool:
        """
        True when the file names an /Encrypt dictionary. Such a document is decrypted when the empty password opens it (standard security handler, RC4 or AES); otherwise every call that reads its content (text, dicts, blocks, images, JSON, fonts, drawings, rendering) raises RuntimeError "Cannot read the encrypted document <path or <memory>>: <reason>", while page_count and page_rect work as far as its page tree can be read. Redaction and insertion refuse encrypted documents.
        
        Raises ValueError "document is closed" after close().
        """
    def page_count(self) -> int:
        """
        Number of pages of the document (0 when none were found).
        
        Raises ValueError "document is closed" after close().
        """
    def page_rect(self, page_index: typing.SupportsInt | typing.SupportsIndex = 0) -> list[float]:
        """
        Displayed size of a page: [0.0, 0.0, width, height] in points, the crop box with the page's rotation applied (a width or height that is not positive is given as 0.0).
        
        page_index: page number, counted from 0.
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        """
    def redact_pages(self, output_pdf: str, page_rects_map: collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, collections.abc.Sequence[typing.Annotated[collections.abc.Sequence[typing.SupportsFloat | typing.SupportsIndex], "FixedSize(4)"]]], min_overlap_ratio: typing.SupportsFloat | typing.SupportsIndex = 0.0) -> dict:
        """
        As redact_pages_bytes, written to the file output_pdf; returns an empty dict.
        
        output_pdf: path of the file to write, replaced if it exists (only once the new file is complete) as PdfiumEditorDoc.save_to_file replaces it: a symbolic link is followed, and a file this process may not write (read-only), one that is not a regular file, and a link that leads nowhere (dangling or a loop) are refused and left as they are.
        page_rects_map, min_overlap_ratio: as in redact_pages_bytes.
        
        Raises ValueError when min_overlap_ratio is outside 0..1 or a rectangle has a corner that is not a finite number ("redaction zone (...) on page <p> is not finite: ..."); RuntimeError "Cannot redact an encrypted document"; RuntimeError "page_rects_map is empty: no page to redact"; PageIndexError "page_index out of range: ..." when no key of the map is a page of the document (keys outside the document beside valid ones are skipped); TypeError when a key is not an int or a rectangle has not exactly four numbers; RuntimeError "cannot redact page N: ..." (nothing is written) when something painted where a rectangle may lie cannot be followed: forms nested more than 8 levels, more than 64 MiB of form, soft mask and pattern content on the page, a tiling pattern that shows text repeated too densely, a kept Type 3 glyph that draws text.
        RuntimeError "the redacted document could not be written to <output_pdf>: <reason>"; ValueError "path contains a NUL byte".
        """
    def redact_pages_bytes(self, page_rects_map: collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, collections.abc.Sequence[typing.Annotated[collections.abc.Sequence[typing.SupportsFloat | typing.SupportsIndex], "FixedSize(4)"]]], min_overlap_ratio: typing.SupportsFloat | typing.SupportsIndex = 0.0) -> bytes:
        """
        Redact rectangles and return the new document as bytes; the Document itself is not changed.
        
        page_rects_map: {page_index: [(x0, y0, x1, y1), ...]}, rectangles in the displayed page's points (top-left origin, y downwards, as get_dict).
        min_overlap_ratio: a glyph is removed when the part of its box inside one rectangle reaches this share of the box (0.0 to 1.0; at 1.0 the glyphs wholly inside go). At 0.0, the default, any overlap removes it, leaving out only the outer tenth of the glyph box on every side so that a rectangle that merely touches a neighbouring line takes nothing of it.
        
        Text shown under a rectangle is removed from the content (the rest keeps its place), also in the forms, soft mask groups and tiling pattern cells the page paints: each placement that loses glyphs paints a copy of its own, other pages and placements keep the original. Marked content and structure elements that lost glyphs, or whose /ActualText a reader would place under a rectangle where no glyph of theirs stands, lose their /ActualText, /Alt, /E and /T (a named property list in a copy of the page's resources), Type 3 glyphs no kept text uses leave the font, annotations whose /Rect overlaps a rectangle are removed with their pop-ups and the value of their field, the page loses /Thumb and /PieceInfo, and once anything went the document loses its XFA form (the interactive form keeps its fields). Images and vector paths stay, and nothing is painted over the area (insert_rects_to_pages_json draws boxes).
        
        Raises ValueError when min_overlap_ratio is outside 0..1 or a rectangle has a corner that is not a finite number ("redaction zone (...) on page <p> is not finite: ..."); RuntimeError "Cannot redact an encrypted document"; RuntimeError "page_rects_map is empty: no page to redact"; PageIndexError "page_index out of range: ..." when no key of the map is a page of the document (keys outside the document beside valid ones are skipped); TypeError when a key is not an int or a rectangle has not exactly four numbers; RuntimeError "cannot redact page N: ..." (nothing is written) when something painted where a rectangle may lie cannot be followed: forms nested more than 8 levels, more than 64 MiB of form, soft mask and pattern content on the page, a tiling pattern that shows text repeated too densely, a kept Type 3 glyph that draws text.
        RuntimeError when the document cannot be written, or when the output would read with other pages than the input (a damaged input).
        """
    def redact_rects(self, output_pdf: str, page_index: typing.SupportsInt | typing.SupportsIndex, rects: collections.abc.Sequence[typing.Annotated[collections.abc.Sequence[typing.SupportsFloat | typing.SupportsIndex], "FixedSize(4)"]], min_overlap_ratio: typing.SupportsFloat | typing.SupportsIndex = 0.0) -> dict:
        """
        Redact rectangles on one page as redact_pages does and write output_pdf.
        
        output_pdf: path of the file to write, replaced or refused as in redact_pages.
        page_index: page number, counted from 0.
        rects: [(x0, y0, x1, y1), ...] in the displayed page's points.
        min_overlap_ratio: a glyph is removed when the part of its box inside one rectangle reaches this share of the box (0.0 to 1.0; at 1.0 the glyphs wholly inside go). At 0.0, the default, any overlap removes it, leaving out only the outer tenth of the glyph box on every side so that a rectangle that merely touches a neighbouring line takes nothing of it.
        
        Returns {"scanned_objects": text-showing operations read on the page and in the forms it paints, "removed_text_objects": those that lost at least one glyph, "removed_annotations": annotations removed from the page (pop-ups included)}.
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        RuntimeError "cannot redact page N: ..." (nothing is written) when something painted where a rectangle may lie cannot be followed: forms nested more than 8 levels, more than 64 MiB of form, soft mask and pattern content on the page, a tiling pattern that shows text repeated too densely, a kept Type 3 glyph that draws text.
        ValueError when min_overlap_ratio is outside 0..1, a rectangle is not finite or the path contains a NUL byte; RuntimeError "Cannot redact an encrypted document"; RuntimeError "the redacted document could not be written to <output_pdf>: <reason>".
        """
    def render_page(self, page_index: typing.SupportsInt | typing.SupportsIndex = 0, scale: typing.SupportsFloat | typing.SupportsIndex = 1.0, clip: typing.Annotated[collections.abc.Sequence[typing.SupportsFloat | typing.SupportsIndex], "FixedSize(4)"] | None = None) -> dict[str, typing.Any]:
        """
        Render a page through PDFium onto a white background, annotations included.
        
        page_index: page number, counted from 0.
        scale: pixels per point (1.0 gives 72 dpi); must be > 0.
        clip: None for the whole page, or (x0, y0, x1, y1) in the displayed page's points: only that part of the page is drawn and returned (clamped to the page, at least one pixel; a clip with no point on the page raises), so a small clip may have a scale at which the whole page would be too large.
        
        Returns {"width": int, "height": int, "channels": 4, "stride": width * 4, "samples": bytes}: 8-bit RGBA pixels, rows from the top, not premultiplied (PIL: Image.frombuffer("RGBA", (width, height), samples, "raw", "RGBA", stride, 1)).
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        RuntimeError "scale must be > 0"; TypeError when clip is not None or four numbers; RuntimeError "render_page_to_bytes failed: ..." when the clip lies outside the page, the bitmap would be too large or PDFium cannot load the page; RuntimeError when the page paints forms through nested forms more than 1000000 times; RuntimeError naming the page when its content streams decode to more than 268435456 bytes, the page content ceiling.
        """
class PdfiumEditorDoc:
    """
    A PDF opened in PDFium for page-level editing: import pages, place pages and images, remove page content, save. Independent of Document. Arguments are positional only. Rectangles are (x0, y0, x1, y1) in PDF user space (origin at the bottom left, y upwards).
    """
    @typing.overload
    def __init__(self) -> None:
        """
        A new document without pages.
        """
    @typing.overload
    def __init__(self, data: collections.abc.Buffer, /) -> None:
        """
        Open a PDF from data: the whole file as bytes, or any object with the buffer protocol, copied once.
        
        Raises RuntimeError "FPDF_LoadMemDocument64 failed" when PDFium cannot open it.
        """
    @typing.overload
    def __init__(self, path: str | os.PathLike[str] | os.PathLike[bytes], /) -> None:
        """
        Open the PDF file at path (a str or any os.PathLike), read whole now (later changes to the file are not seen).
        
        Raises RuntimeError "FPDF_LoadDocument failed" when the file cannot be read or PDFium cannot open it, RuntimeError "FPDF_LoadDocument failed: 'path' is not a regular file" for a FIFO, a device or a folder; ValueError "path contains a NUL byte".
        """
    def clean_contents(self, page_index: typing.SupportsInt | typing.SupportsIndex, /) -> None:
        """
        Remove every object (text, paths, images) from a page; the page itself stays.
        
        page_index: page number, counted from 0.
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        """
    def close(self) -> None:
        """
        Close the document and free it; every later call raises RuntimeError "Invalid document".
        """
    def import_pages(self, source: PdfiumEditorDoc, page_range: str, /) -> None:
        """
        Append pages of source to this document.
        
        source: another PdfiumEditorDoc. page_range: PDFium's page range text, 1-based ("1,3,5-7"); "" for all pages.
        
        Raises RuntimeError "page_range '...' ..." naming the range for one that is not a range of the source's pages (a character other than digits, ',', '-' and spaces, an empty entry or number, a page outside the source, a range running backwards); RuntimeError "FPDF_ImportPages failed" when PDFium cannot copy the pages; RuntimeError "source document is None, expected a PdfiumEditorDoc".
        """
    def insert_image_rgba(self, page_index: typing.SupportsInt | typing.SupportsIndex, width: typing.SupportsInt | typing.SupportsIndex, height: typing.SupportsInt | typing.SupportsIndex, rgba: bytes, rect: typing.Annotated[collections.abc.Sequence[typing.SupportsFloat | typing.SupportsIndex], "FixedSize(4)"], /) -> None:
        """
        Place an image on a page.
        
        page_index: page number, counted from 0.
        width, height: image size in pixels. rgba: width * height * 4 bytes, 8-bit RGBA rows from the top (as Document.render_page's samples). rect: (x0, y0, x1, y1) in PDF user space where the image is drawn, its corners in any order.
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        RuntimeError "RGBA buffer too small"; RuntimeError "rect values must be finite" or "rect must have a positive width and height".
        """
    def save(self) -> bytes:
        """
        The whole document as bytes of a PDF file.
        
        Raises RuntimeError "FPDF_SaveAsCopy failed".
        """
    def save_to_file(self, path: str, /) -> None:
        """
        Write the whole document to path, replacing a file there only once the new one is complete (a symbolic link is followed).
        
        Raises RuntimeError "Cannot open file for writing" for a file this process may not write (read-only), one that is not a regular file or a link that leads nowhere (dangling or a loop), all left as they are; RuntimeError "Failed to write file: <reason>" when the write fails; ValueError "path contains a NUL byte".
        """
    def show_pdf_page(self, page_index: typing.SupportsInt | typing.SupportsIndex, source: PdfiumEditorDoc, source_page: typing.SupportsInt | typing.SupportsIndex, rect: typing.Annotated[collections.abc.Sequence[typing.SupportsFloat | typing.SupportsIndex], "FixedSize(4)"], keep_proportion: bool, /) -> None:
        """
        Draw a page of source onto a page of this document as a form.
        
        page_index: page number, counted from 0.
        source: the PdfiumEditorDoc to take the page from; source_page: its page number, from 0. rect: (x0, y0, x1, y1) in PDF user space to fill.
        The page is scaled to fill rect; with keep_proportion it is scaled by the smaller factor and centred.
        
        Raises PageIndexError "page_index out of range" (an IndexError and a RuntimeError) when page_index is not a page of the document.
        PageIndexError "source page index out of range"; RuntimeError "rect values must be finite" or "rect must have a positive width and height"; RuntimeError "source document is None, expected a PdfiumEditorDoc".
        """
def measure_text_width(text: str, font_path: str, font_size: typing.SupportsFloat | typing.SupportsIndex, is_bold: bool = False, is_italic: bool = False) -> float:
    """
    Measure the horizontal pixel width of a text string using HarfBuzz and FreeType.
    
    text: the string, shaped as one run. font_path: a font file (.ttf, .otf). font_size: in points; the width is measured at 72 pixels per inch, so it is in points too. is_bold, is_italic: accepted and ignored: the face in font_path is measured as it is.
    
    Returns 0.0, without raising, when text is empty, font_size is not a positive number, or font_path is not a font file that can be opened.
    """
__version__: str = '0.1.0'
