// The doc strings of the module's members, kept apart from the .def calls so that the bindings
// stay short and the texts can be read and reviewed as one piece. Every claim here is checked by
// running the member: exceptions, keys and units must stay true of the code they describe.
#pragma once

namespace corvane_doc {

// Shared wording, joined into the texts below by literal concatenation.
#define CORVANE_DOC_PAGE_INDEX "page_index: page number, counted from 0.\n"
// The sort key is each block's bottom edge, not its top: a tall left column ending at y 400 comes
// after a short right block ending at y 120, and two blocks that both end at y 100 go left first.
// The text ends in a newline, so the next argument or section can follow it directly.
#define CORVANE_DOC_SORT                                                                                          \
    "sort: False keeps the blocks in the order the page draws them; True sorts them into reading order (top to " \
    "bottom by the bottom edge of each block, then left to right).\n"
// Written to follow the word "Raises " or another exception's sentence, so it begins with the
// class name and ends in a newline. Members that take one page index share it; the redaction map
// and the insertion jobs word the page error for themselves, as their page numbers come from keys.
#define CORVANE_DOC_BAD_PAGE                                                                                      \
    "PageIndexError \"page_index out of range\" (an IndexError and a RuntimeError) when page_index is not a page " \
    "of the document.\n"
// With a glyph box 10 points wide and 20 high, a ratio of 0.5 removes the glyph once 100 of its
// 200 square points lie inside one rectangle; two rectangles covering 60 each do not add up. At
// 0.0 the box tested is the inner 8 by 16, so a rectangle reaching 0.8 points in from the left
// takes nothing.
#define CORVANE_DOC_OVERLAP                                                                                       \
    "min_overlap_ratio: a glyph is removed when the part of its box inside one rectangle reaches this share of "  \
    "the box (0.0 to 1.0; at 1.0 the glyphs wholly inside go). At 0.0, the default, any overlap removes it, "     \
    "leaving out only the outer tenth of the glyph box on every side so that a rectangle that merely touches a "   \
    "neighbouring line takes nothing of it.\n"

// These limits refuse the whole job instead of skipping the part that cannot be followed, since
// text left under a rectangle would otherwise go unnoticed in the output. It is a macro of its own
// because redact_rects needs it without the map errors of the longer list below.
#define CORVANE_DOC_REDACT_CANNOT_FOLLOW                                                                             \
    "RuntimeError \"cannot redact page N: ...\" (nothing is written) when something painted where a rectangle "    \
    "may lie cannot be followed: forms nested more than 8 levels, more than 64 MiB of form, soft mask and "        \
    "pattern content on the page, a tiling pattern that shows text repeated too densely, a kept Type 3 glyph "     \
    "that draws text.\n"

// The exceptions are joined by "; " and the last fragment is another macro that closes the
// sentence with a newline, so a text using this one can add a further exception right after it.
// For a document of 3 pages a map with keys 0 and 9 redacts page 0 and skips 9, a map with key 9
// alone raises PageIndexError, and an empty map raises RuntimeError.
#define CORVANE_DOC_REDACT_REFUSALS                                                                                  \
    "ValueError when min_overlap_ratio is outside 0..1 or a rectangle has a corner that is not a finite number "  \
    "(\"redaction zone (...) on page <p> is not finite: ...\"); RuntimeError \"Cannot redact an encrypted "      \
    "document\"; "                                                                                                  \
    "RuntimeError \"page_rects_map is empty: no page to redact\"; PageIndexError \"page_index out of range: ...\" " \
    "when no key of the map is a page of the document (keys outside the document beside valid ones are skipped); " \
    "TypeError when a key is not an int or a rectangle has not exactly four numbers; "                           \
    CORVANE_DOC_REDACT_CANNOT_FOLLOW

// The coordinate rules and the closed-document error are stated here once for the whole class.
// Members that say "the displayed page's points" rely on this text, and most of them do not repeat
// the ValueError after close(), so both must stay here. A crop box 595 wide and 842 high with
// /Rotate 90 is seen as 842 wide and 595 high.
inline constexpr const char* kDocumentClass =
    "A PDF opened with the module's own parser, from a file path or from bytes.\n\n"
    "Coordinates of every result and argument are in points (1/72 inch) of the page as it is displayed: the "
    "origin is the top-left corner of the crop box, x grows to the right and y grows downwards, and the page's "
    "/Rotate is applied (a page rotated by 90 degrees is as wide as it was high). A rectangle is (x0, y0, x1, y1) "
    "with x0, y0 the top-left corner. page_rect(i) gives the size of that space for page i.\n\n"
    "len(doc) is the page count. close() (or the end of a with block: `with Document(path) as doc:`) lets the "
    "document's memory go; after it every member but close raises ValueError \"document is closed\".";

// Having both bases means that either an "except IndexError" or an "except RuntimeError" catches
// it. Where a caller has both handlers, the one written first wins, as Python tries them in order.
inline constexpr const char* kPageIndexError =
    "A page index that names no page of the document. Derives from IndexError and, for code written when such "
    "indexes raised RuntimeError, from RuntimeError.";

// Encryption is no reason for this constructor to fail: a file whose password is not empty opens
// here and raises only when its content is read, so success does not promise readable text.
inline constexpr const char* kDocumentInitBytes =
    "Open a PDF from data: the whole file as bytes, or any object with the buffer protocol (bytearray, "
    "memoryview, mmap), copied once (the caller may change or drop its object). An encrypted file "
    "opens (see is_encrypted).\n\nRaises RuntimeError \"Cannot open PDF from bytes or xref "
    "not found\" when the bytes hold no readable PDF.";

// The exception type tells the two kinds of failure apart: an OSError when the system could not
// open or read the file, a RuntimeError when the file was reached but is no usable PDF. A NUL byte
// is refused because a C path ends there: "a.pdf" followed by NUL and ".txt" would open "a.pdf".
inline constexpr const char* kDocumentInitPath =
    "Open the PDF file at path: a str or any os.PathLike (pathlib.Path). The file is read once, now, with the GIL "
    "released; later calls never read the path again.\n\nRaises FileNotFoundError, PermissionError, IsADirectoryError or another "
    "OSError, naming the path, when the system cannot open or read it; RuntimeError \"Cannot open PDF file or "
    "xref not found: ...\" when it is not a regular file or holds no readable PDF; ValueError \"path contains a "
    "NUL byte\".";

// Zero is an ordinary result and not an error. For such a document every page index is out of
// range, while the all-pages calls return their empty forms, "" and "[]".
inline constexpr const char* kPageCount =
    "Number of pages of the document (0 when none were found).\n\nRaises ValueError \"document is closed\" "
    "after close().";

// Promises the same value and the same error as page_count, so a change to either text has to be
// made in both.
inline constexpr const char* kLen =
    "Number of pages of the document, as page_count().\n\nRaises ValueError \"document is closed\" after "
    "close().";

// The memory goes with the last reference to the document, not necessarily with this call. An
// all-pages call holds a shared pointer of its own, and its pool holds another until every worker
// is joined, so closing during such a call lets the call finish on a live document.
inline constexpr const char* kClose =
    "Let the document go: the memory of its objects, caches and input copy is freed now, or when the calls still "
    "running on it in other threads (an all-pages call's workers included) have finished. Every later call but "
    "close raises ValueError \"document is closed\"; closing again does nothing. Never raises.";

inline constexpr const char* kEnter =
    "The document itself, for `with Document(path) as doc:`.\n\nRaises ValueError \"document is closed\" after "
    "close().";

// An exception goes on because Python swallows one only when __exit__ returns a true value, so the
// method must not return one.
inline constexpr const char* kExit =
    "Close the document at the end of a with block (as close()); an exception of the block goes on. Never "
    "raises.";

// True means only that the file is marked as encrypted, not that it cannot be read: a file with an
// empty user password gives True and still yields its text. PDF encryption covers strings and
// streams but not numbers and names, which is why page count and size can often be read without a
// key, unless the page tree itself sits in an encrypted object stream.
inline constexpr const char* kIsEncrypted =
    "True when the file names an /Encrypt dictionary. Such a document is decrypted when the empty password "
    "opens it (standard security handler, RC4 or AES); otherwise every call that reads its content (text, "
    "dicts, blocks, images, JSON, fonts, drawings, rendering) raises RuntimeError \"Cannot read the encrypted "
    "document <path or <memory>>: <reason>\", while page_count and page_rect work as far as its page tree can "
    "be read. Redaction and insertion refuse encrypted documents.\n\nRaises ValueError \"document is closed\" "
    "after close().";

inline constexpr const char* kClearPageCache = "Clear document cache to release memory after processing a page.";

// The first two numbers are 0.0 because the displayed space starts at the crop box corner wherever
// that box lies in the file. A crop box from (50, 50) to (350, 450) gives [0.0, 0.0, 300.0,
// 400.0], and with /Rotate 90 it gives [0.0, 0.0, 400.0, 300.0].
inline constexpr const char* kPageRect =
    "Displayed size of a page: [0.0, 0.0, width, height] in points, the crop box with the page's rotation "
    "applied (a width or height that is not positive is given as 0.0).\n\n" CORVANE_DOC_PAGE_INDEX "\nRaises " CORVANE_DOC_BAD_PAGE;

// Lines and blocks are both parted by a single newline, so the text alone does not show where a
// block ends; get_blocks keeps that boundary. A line ending in "exam-" followed by one starting
// with "ple" gives "example".
inline constexpr const char* kGetTextPlain =
    "Plain text of one page: lines joined by \"\\n\", text blocks separated by \"\\n\", no \"\\n\" at the end; a "
    "word hyphenated across two lines is joined without its \"-\". Image blocks give no text, and lines made "
    "only of spaces are left out.\n\n" CORVANE_DOC_PAGE_INDEX
    CORVANE_DOC_SORT "\nRaises " CORVANE_DOC_BAD_PAGE;

// This is the reference text for the structure: get_rawdict, get_blocks and get_json describe only
// how they differ from it, so a key or unit changed here changes their meaning too. The flags add
// up: bold, italic and serif give 16 + 2 + 4 = 22. Ascent is a fraction, so 0.9 at size 12 means
// 10.8 points above the baseline, and pure red is 0xFF0000, or 16711680.
inline constexpr const char* kGetDict =
    "The page's text structure as a dict.\n\n" CORVANE_DOC_PAGE_INDEX CORVANE_DOC_SORT
    "\nReturns {\"page_num\": int, \"width\": float, \"height\": float, \"blocks\": [block, ...]}, with width and "
    "height as in page_rect.\n"
    "block: {\"type\": 0 text or 1 image, \"bbox\": box, \"lines\": [line, ...]} (an image block has no lines "
    "and no image data here; get_json and get_images_json carry it).\n"
    "line: {\"bbox\": box, \"wmode\": 0 horizontal or 1 vertical writing, \"dir\": (dx, dy) unit direction of "
    "the text, \"spans\": [span, ...]}.\n"
    "span (a run of one font, size and colour; a space the layout inserts between words belongs to the span "
    "it follows): {\"text\": str, \"bbox\": box, \"origin\": (x, y) baseline start "
    "of its first character, \"font\": font name, \"size\": font size in points, \"ascender\" and \"descender\": "
    "font ascent and descent as fractions of the size, \"color\": int 0xRRGGBB, \"flags\": int, bits 2 italic, "
    "4 serif, 8 monospaced, 16 bold}. Italic: the font descriptor's italic flag or a non-zero /ItalicAngle, or "
    "Italic or Oblique in the font name. Bold: the descriptor's ForceBold flag or a /FontWeight of 600 or more, "
    "Bold, Black, Heavy, Semibold or Demi in the font name, or a TeX bold series in it (bx or b, as in CMBX12, "
    "CMB10); a glyph drawn again over itself also marks its character bold.\n"
    "A box is a tuple (x0, y0, x1, y1) of floats in points, top-left origin, y downwards.\n"
    "\nRaises " CORVANE_DOC_BAD_PAGE;

// The wmode and flags of a char repeat those of its line and span, so a reader of single
// characters need not carry the outer dicts along.
inline constexpr const char* kGetRawdict =
    "As get_dict, with the characters of every span: each span also has \"chars\": [char, ...], where char is "
    "{\"c\": the character as str, \"u\": its code point, \"origin\": (x, y) baseline start, \"bbox\": box, "
    "\"bidi\": int bidi level, \"wmode\": the line's wmode, \"flags\": the span's flags}.\n\n" CORVANE_DOC_PAGE_INDEX
    CORVANE_DOC_SORT "\nRaises " CORVANE_DOC_BAD_PAGE;

// Since block_no keeps the drawing order, a sorted result may list 2, 0, 1; it is a way back to
// the unsorted position and not an index into the returned list. Here the last line of a block
// also ends in a newline, unlike in get_text_plain.
inline constexpr const char* kGetBlocks =
    "One entry per block of the page: a list of {\"bbox\": box, \"text\": str (every line followed by \"\\n\"; "
    "\"\" for an image block), \"block_no\": int index of the block in drawing order (also when sorted), "
    "\"type\": 0 text or 1 image}. Boxes as in get_dict.\n\n" CORVANE_DOC_PAGE_INDEX CORVANE_DOC_SORT
    "\nRaises " CORVANE_DOC_BAD_PAGE;

// There is no sort argument here, so the shared sort text is left out and the order is stated in
// the summary instead.
inline constexpr const char* kExtractText =
    "Plain text of one page as the text extractor writes it: lines joined by \"\\n\", hyphenated words joined, "
    "blocks separated by \"\\n\", in drawing order (no sorting).\n\n" CORVANE_DOC_PAGE_INDEX
    "\nRaises " CORVANE_DOC_BAD_PAGE;

// Reading resources without interpreting the page has two effects: an image that is listed but
// never drawn is included, and an image written inline in the content is not, as it is no XObject.
// Resource names are local to the dictionary that holds them, so an id does not identify an image
// across pages.
inline constexpr const char* kGetImages =
    "The image XObjects of a page's resources, those used inside its forms included, without interpreting the "
    "page. Returns a list (in no particular order) of {\"id\": resource name, \"width\": int, \"height\": int, "
    "\"bpc\": bits per component, \"colorspace\": str, \"filter\": str, \"stream\": bytes, the decoded data "
    "(b\"\" when nothing could be decoded)}.\n\n" CORVANE_DOC_PAGE_INDEX
    "\nRaises " CORVANE_DOC_BAD_PAGE;

// Each page keeps its place even when it has no text: three pages with an empty middle one give
// "a\f\fc". The workers take costly pages first, but the results are joined by page index, so the
// order in which pages finish does not show.
inline constexpr const char* kGetAllText =
    "Plain text of every page (as get_text_plain with sort=False), pages separated by one form feed \"\\f\"; "
    "\"\" for a document without pages. Pages are read on worker threads with the GIL released.";

// The fixed ascending key order makes equal pages give equal text. Images travel inside the text
// as base64, which turns every 3 bytes into 4 characters, so a PNG of 3 MB adds about 4 MB to the
// result.
inline constexpr const char* kGetJson =
    "The page as compact JSON text (UTF-8, no spaces, keys of every object in ascending order).\n\n"
    CORVANE_DOC_PAGE_INDEX
    "include_chars: also write every span's \"chars\" (as get_rawdict).\n" CORVANE_DOC_SORT
    "\nLayout: {\"blocks\": [...], \"height\": float, \"page_num\": int, \"width\": float}. Text blocks, lines, "
    "spans and chars have the keys and values of get_dict and get_rawdict, with boxes and points as arrays. "
    "An image block is {\"bbox\", \"color_space\" (when known: a name, or the text of an array with its "
    "names as text and strings of bytes as hex strings), \"decode_array\" (when present), \"ext\": "
    "\"png\", \"height\" and \"width\" in pixels, \"image\": \"data:image/png;base64,...\" or \"\" when the "
    "pixels could not be produced, \"type\": 1}; images written inline in the content (BI ... ID ... EI) are "
    "image blocks too, their abbreviated colour space names written out (\"DeviceRGB\" for /RGB).\n"
    "\nRaises " CORVANE_DOC_BAD_PAGE;

// Relies on the image block layout given for get_json and describes none of its own; an image
// whose pixels could not be produced therefore still has an entry, with "image" set to "".
inline constexpr const char* kGetImagesJson =
    "The image blocks of a page as a JSON array, in drawing order, each exactly as in get_json; \"[]\" when the "
    "page shows no image.\n\n" CORVANE_DOC_PAGE_INDEX "\nRaises " CORVANE_DOC_BAD_PAGE;

// The result is one JSON text and not a list of Python dicts. The array is put together from "[",
// the page texts parted by "," and "]", so element i is page i and a document without pages leaves
// just the two brackets.
inline constexpr const char* kGetAllDictsJson =
    "Every page as get_json gives it, joined into one JSON array \"[page0,page1,...]\" (\"[]\" for a document "
    "without pages). Pages are built on worker threads with the GIL released.\n\n"
    "include_chars, sort: as in get_json.";

// Points and bounds are already in displayed coordinates while ctm stays in PDF user space, so
// applying ctm to the points would transform them twice. A path both filled and stroked takes two
// entries, so the length of the list is not the number of paths. scissor_clip holds the bounds of
// the path itself. The content ceiling of 268435456 bytes is 256 MiB.
inline constexpr const char* kGetDrawings =
    "The vector paths of a page, read through PDFium. Returns a list with one dict per painted path, two (fill, "
    "then stroke) for a path that is both filled and stroked:\n"
    "{\"type\": \"fill\" or \"stroke\", \"scissor_clip\": (x0, y0, x1, y1) bounds of the path, \"fill_color\" or "
    "\"stroke_color\": {\"components\": [r, g, b] floats 0..1, \"alpha\": float 0..1}, \"ctm\": (a, b, c, d, e, "
    "f) the path object's matrix in PDF user space, \"path\": [{\"cmd\": 0 move-to, 1 line-to, 3 cubic Bezier "
    "(three points), 4 close, \"pts\": [(x, y), ...]}, ...]}; a stroke also has \"stroke\": {\"line_width\", "
    "\"start_cap\", \"dash_cap\", \"end_cap\", \"line_join\", \"miter_limit\", \"dash_phase\", \"dashes\"}.\n"
    "Bounds and points are in the displayed page's points, as in get_dict.\n\n" CORVANE_DOC_PAGE_INDEX
    "\nRaises " CORVANE_DOC_BAD_PAGE
    "RuntimeError when the page paints forms through nested forms more than 1000000 times; "
    "RuntimeError naming the page when its content streams decode to more than 268435456 bytes, the page "
    "content ceiling.";

// Removing glyphs alone would leave their words elsewhere, which is why /ActualText, /Alt,
// annotations, field values, the thumbnail and the XFA form go as well. A form painted on pages 1
// and 2 and redacted on page 1 is copied for page 1, so page 2 keeps its text. Words that are part
// of a scanned image are pixels, not glyphs, and stay.
inline constexpr const char* kRedactPagesBytes =
    "Redact rectangles and return the new document as bytes; the Document itself is not changed.\n\n"
    "page_rects_map: {page_index: [(x0, y0, x1, y1), ...]}, rectangles in the displayed page's points (top-left "
    "origin, y downwards, as get_dict).\n" CORVANE_DOC_OVERLAP
    "\nText shown under a rectangle is removed from the content (the rest keeps its place), also in the forms, "
    "soft mask groups and tiling pattern cells the page paints: each placement that loses glyphs paints a copy "
    "of its own, other pages and placements keep the original. Marked content and structure elements that lost "
    "glyphs, or whose /ActualText a reader would place under a rectangle where no glyph of theirs stands, lose "
    "their /ActualText, /Alt, /E and /T (a named property list in a copy of the page's resources), "
    "Type 3 glyphs no kept text uses leave the font, annotations whose /Rect overlaps a rectangle are removed "
    "with their pop-ups and the value of their field, the page loses /Thumb and /PieceInfo, and once anything "
    "went the document loses its XFA form (the interactive form keeps its fields). Images and "
    "vector paths stay, and nothing is painted over the area (insert_rects_to_pages_json draws boxes).\n"
    "\nRaises " CORVANE_DOC_REDACT_REFUSALS "RuntimeError when the document cannot be written, or when the output "
    "would read with other pages than the input (a damaged input).";

// The return value carries no result, so success is known only from the absence of an exception.
// As the target is replaced only by a complete file, a failed write leaves the earlier file in
// place.
inline constexpr const char* kRedactPages =
    "As redact_pages_bytes, written to the file output_pdf; returns an empty dict.\n\n"
    "output_pdf: path of the file to write, replaced if it exists (only once the new file is complete) as "
    "PdfiumEditorDoc.save_to_file replaces it: a symbolic link is followed, and a file this process may not "
    "write (read-only), one that is not a regular file, and a link that leads nowhere (dangling or a loop) are "
    "refused and left as they are.\n"
    "page_rects_map, min_overlap_ratio: as in redact_pages_bytes.\n"
    "\nRaises " CORVANE_DOC_REDACT_REFUSALS
    "RuntimeError \"the redacted document could not be written to <output_pdf>: <reason>\"; ValueError \"path "
    "contains a NUL byte\".";

// Takes one page index instead of a map, so it lists its errors itself instead of using the shared
// map refusals. removed_text_objects counts operations touched and not operations gone: when 10
// operations are read and 2 of them lose a single glyph each, the result is 10 and 2.
inline constexpr const char* kRedactRects =
    "Redact rectangles on one page as redact_pages does and write output_pdf.\n\n"
    "output_pdf: path of the file to write, replaced or refused as in redact_pages.\n" CORVANE_DOC_PAGE_INDEX
    "rects: [(x0, y0, x1, y1), ...] in the displayed page's points.\n" CORVANE_DOC_OVERLAP
    "\nReturns {\"scanned_objects\": text-showing operations read on the page and in the forms it paints, "
    "\"removed_text_objects\": those that lost at least one glyph, \"removed_annotations\": annotations removed "
    "from the page (pop-ups included)}.\n"
    "\nRaises " CORVANE_DOC_BAD_PAGE CORVANE_DOC_REDACT_CANNOT_FOLLOW
    "ValueError when min_overlap_ratio is outside 0..1, a rectangle is not finite or the path contains a NUL "
    "byte; RuntimeError \"Cannot redact an encrypted document\"; RuntimeError \"the redacted document could not "
    "be written to <output_pdf>: <reason>\".";

// Ends in a space and not a newline, because the sentence describing a task follows on the same
// line. The object form {"0": [a], "2": [b]} and the array form [[a], [], [b]] describe the same
// job; in the array a page without tasks still needs its empty list to keep the later indexes
// right.
#define CORVANE_DOC_JOB_PAGES                                                                                      \
    "json_str: {\"<page_index>\": [task, ...], ...} with each page index a whole decimal number named once (or a " \
    "JSON array whose element i lists the tasks of page i). "

// RuntimeError stands for a job that cannot be understood, ValueError for one that is understood
// but cannot be drawn. It ends in "; " without closing the sentence, so the text that uses it must
// go on with another exception.
#define CORVANE_DOC_JOB_ERRORS                                                                                     \
    "RuntimeError \"JSON parse error: ...\" for a job that is not valid JSON, a page key that is not a whole "      \
    "decimal number or names a page twice, or a task without a usable rect or color; ValueError \"<kind> task "    \
    "<i> of page <p>: ...\" for a task that cannot be drawn (a rect that is not finite or has no area, a size "    \
    "that is not a positive number), before anything is written; "

// Shared by both text insertion calls, which differ only in how a too wide single line is fitted.
// It nests the two job macros, which are expanded where this one is used, so all three must stay
// defined until after the last such use. It has no closing newline and so belongs at the end of a
// doc string. Vertical centring means that a block 20 points high in a rect from y 100 to y 130
// starts at y 105.
#define CORVANE_DOC_TEXT_JOB                                                                                       \
    CORVANE_DOC_JOB_PAGES                                                                                          \
    "A task is {\"text\": str, \"rect\": [x0, y0, x1, y1] in the displayed page's points (corners in any "         \
    "order), \"color\": [r, g, b] integers 0..255, \"size\": font size in points (default 12), \"bold\": bool, "   \
    "\"italic\": bool, \"multiline\": bool (wrap at the rectangle's width, reducing the size until the lines fit " \
    "its height), \"font_family\": str (default: the fonts' usual sans)}. A line starts at x0 and is centred "     \
    "vertically in the rectangle, wrapped lines as one block.\n"                                                  \
    "fonts_dir: folder of .ttf/.otf fonts, searched first; \"\" looks in ./fonts, then ./corvane/fonts, then the "  \
    "system's and the user's font folders. The font is matched by family, weight, width and slant; Helvetica, "    \
    "Arial, Times, Courier and their kin reach installed metric-compatible families. Fonts are subset and "       \
    "embedded.\n"                                                                                                  \
    "\nReturns the new document as bytes (the input unchanged when there are no tasks); the Document itself is "  \
    "not changed. A UserWarning names a requested family that is not installed and the font used instead, and "  \
    "characters that no font has (drawn as empty boxes).\n"                                                       \
    "\nRaises PageIndexError \"page_index out of range\" (an IndexError) for a task page the document "          \
    "lacks; " CORVANE_DOC_JOB_ERRORS                                                                                 \
    "RuntimeError \"cannot edit an encrypted document\"; RuntimeError for a document without a cross-reference "   \
    "or page tree, a fonts_dir that is not a directory, or no usable font, or when the output would read with "    \
    "other pages than the input (a damaged input); ValueError when fonts_dir contains a NUL byte."

inline constexpr const char* kInsertTextToPagesJson =
    "Draw text onto pages. A single line wider than its rectangle is fitted by reducing the font size.\n\n"
    CORVANE_DOC_TEXT_JOB;

inline constexpr const char* kInsertTextToPagesFitSpacingJson =
    "Draw text onto pages. A single line wider than its rectangle is fitted by narrowing the glyphs horizontally "
    "at the same font size.\n\n" CORVANE_DOC_TEXT_JOB;

// An incremental update appends to the file and keeps the earlier bytes, so whatever a box covers
// is still in the document. With no tasks the result is b"", where text insertion returns the
// input, so a caller must test for it before writing the result over a file. With the default pad,
// the rect [10, 10, 50, 20] is drawn from (8, 8) to (52, 22).
inline constexpr const char* kInsertRectsToPagesJson =
    "Draw filled rectangles onto pages, saved as an incremental update of the document.\n\n" CORVANE_DOC_JOB_PAGES
    "A task is {\"rect\": [x0, y0, x1, y1] in the displayed page's points (corners in any order), \"color\": "
    "[r, g, b] integers 0..255, \"pad\": points added on every side of the rect (default 2)}.\n"
    "\nReturns the new document as bytes; b\"\" when there are no tasks. The Document itself is not changed.\n"
    "\nRaises PageIndexError \"page_index out of range\" (an IndexError) for a task page the document lacks; "
    CORVANE_DOC_JOB_ERRORS
    "RuntimeError \"cannot edit an encrypted document\"; RuntimeError for a document without a cross-reference or "
    "page tree, or when the output would read with other pages than the input (a damaged input).";

// The keys are resource names, which have meaning only within this page's resources: "F1" on
// another page may be a different font. A font missing from the result may still be in use, as
// those without a base name are dropped.
inline constexpr const char* kGetPageFontBasenames =
    "The fonts of a page's resources: {resource name: base font name}, e.g. {\"F1\": \"Helvetica-Bold\"}; fonts "
    "without a base font name are left out.\n\n" CORVANE_DOC_PAGE_INDEX "\nRaises " CORVANE_DOC_BAD_PAGE;

// A page of 612 by 792 points at scale 2 gives 1224 by 1584 pixels, a stride of 4896 and 7755264
// bytes of samples. The size limit applies to the bitmap actually drawn, which is why a clip can
// succeed at a scale the whole page cannot. The samples have the layout that the editor's
// insert_image_rgba takes.
inline constexpr const char* kRenderPage =
    "Render a page through PDFium onto a white background, annotations included.\n\n" CORVANE_DOC_PAGE_INDEX
    "scale: pixels per point (1.0 gives 72 dpi); must be > 0.\n"
    "clip: None for the whole page, or (x0, y0, x1, y1) in the displayed page's points: only that part of the "
    "page is drawn and returned (clamped to the page, at least one pixel; a clip with no point on the page "
    "raises), so a small clip may have a scale at which the whole page would be too large.\n"
    "\nReturns {\"width\": int, \"height\": int, \"channels\": 4, \"stride\": width * 4, \"samples\": bytes}: "
    "8-bit RGBA pixels, rows from the top, not premultiplied (PIL: Image.frombuffer(\"RGBA\", (width, height), "
    "samples, \"raw\", \"RGBA\", stride, 1)).\n"
    "\nRaises " CORVANE_DOC_BAD_PAGE "RuntimeError \"scale must be > 0\"; TypeError when clip is not None or four "
    "numbers; RuntimeError \"render_page_to_bytes failed: ...\" when the clip lies outside the page, the bitmap "
    "would be too large or PDFium cannot load the page; RuntimeError when the page paints forms through nested "
    "forms more than 1000000 times; RuntimeError naming the page when its content streams decode to more than "
    "268435456 bytes, the page content ceiling.";

// A point is 1/72 inch, so at 72 pixels per inch pixels and points are the same number. Failure is
// reported as 0.0, so a caller who needs to tell a bad font path from an empty string has to check
// the path itself.
inline constexpr const char* kMeasureTextWidth =
    "Measure the horizontal pixel width of a text string using HarfBuzz and FreeType.\n\n"
    "text: the string, shaped as one run. font_path: a font file (.ttf, .otf). font_size: in points; the width "
    "is measured at 72 pixels per inch, so it is in points too. is_bold, is_italic: accepted and ignored: the "
    "face in font_path is measured as it is.\n"
    "\nReturns 0.0, without raising, when text is empty, font_size is not a positive number, or font_path is not "
    "a font file that can be opened.";

// Rectangles here are not those of Document: y runs upwards from the bottom. On an unrotated page
// 842 points high whose crop box starts at the origin, a displayed y of 100 is a user space y of
// 742. As arguments are positional only, the names in the texts below serve as labels and cannot
// be used as keywords.
inline constexpr const char* kEditorClass =
    "A PDF opened in PDFium for page-level editing: import pages, place pages and images, remove page content, "
    "save. Independent of Document. Arguments are positional only. Rectangles are (x0, y0, x1, y1) in PDF user "
    "space (origin at the bottom left, y upwards).";

// With no pages yet, no page index is valid until import_pages has brought some in.
inline constexpr const char* kEditorInitEmpty = "A new document without pages.";

// PDFium goes on reading from the native copy for as long as the document is open, which is why
// the editor keeps that buffer beside the handle instead of dropping it after loading.
inline constexpr const char* kEditorInitBytes =
    "Open a PDF from data: the whole file as bytes, or any object with the buffer protocol, copied once.\n\n"
    "Raises RuntimeError \"FPDF_LoadMemDocument64 failed\" "
    "when PDFium cannot open it.";

// Every failure to read is a RuntimeError here, whereas Document raises OSError kinds for the same
// path. Only regular files are taken, as reading a FIFO could wait for a writer without end.
inline constexpr const char* kEditorInitPath =
    "Open the PDF file at path (a str or any os.PathLike), read whole now (later changes to the file are not "
    "seen).\n\nRaises RuntimeError \"FPDF_LoadDocument failed\" when the file cannot be read or PDFium cannot "
    "open it, RuntimeError \"FPDF_LoadDocument failed: 'path' is not a regular file\" for a FIFO, a device or a "
    "folder; ValueError \"path contains a NUL byte\".";

inline constexpr const char* kEditorClose =
    "Close the document and free it; every later call raises RuntimeError \"Invalid document\".";

// The range counts pages from 1 while the page arguments of the other editor calls count from 0:
// "1,3,5-7" names five pages, those with the indexes 0, 2, 4, 5 and 6. The empty text means all
// pages, but an empty entry between commas is an error.
inline constexpr const char* kEditorImportPages =
    "Append pages of source to this document.\n\n"
    "source: another PdfiumEditorDoc. page_range: PDFium's page range text, 1-based (\"1,3,5-7\"); \"\" for all "
    "pages.\n\nRaises RuntimeError \"page_range '...' ...\" naming the range for one that is not a range of the "
    "source's pages (a character other than digits, ',', '-' and spaces, an empty entry or number, a page outside "
    "the source, a range running backwards); RuntimeError \"FPDF_ImportPages failed\" when PDFium cannot copy "
    "the pages; RuntimeError \"source document is None, expected a PdfiumEditorDoc\".";

inline constexpr const char* kEditorSave =
    "The whole document as bytes of a PDF file.\n\nRaises RuntimeError \"FPDF_SaveAsCopy failed\".";

// The new file is first written beside the target, in the same directory, so that putting it in
// place is a replacement within one folder and a reader never meets a half-written document.
inline constexpr const char* kEditorSaveToFile =
    "Write the whole document to path, replacing a file there only once the new one is complete (a symbolic link "
    "is followed).\n\nRaises RuntimeError \"Cannot open file for writing\" for a file this process may not write "
    "(read-only), one that is not a regular file or a link that leads nowhere (dangling or a loop), all left as "
    "they are; RuntimeError \"Failed to write file: <reason>\" when the write fails; ValueError \"path contains "
    "a NUL byte\".";

// Only the content goes and the page keeps its place, so the indexes of the pages after it do not
// move.
inline constexpr const char* kEditorCleanContents =
    "Remove every object (text, paths, images) from a page; the page itself stays.\n\n" CORVANE_DOC_PAGE_INDEX
    "\nRaises " CORVANE_DOC_BAD_PAGE;

// The image is stretched to fill rect without keeping its proportions: 100 by 50 pixels in a
// square rect come out twice as high as they should look, so the caller picks a rect of the right
// shape. That image needs 100 * 50 * 4 = 20000 bytes, with no padding between rows.
inline constexpr const char* kEditorInsertImageRgba =
    "Place an image on a page.\n\n" CORVANE_DOC_PAGE_INDEX
    "width, height: image size in pixels. rgba: width * height * 4 bytes, 8-bit RGBA rows from the top (as "
    "Document.render_page's samples). rect: (x0, y0, x1, y1) in PDF user space where the image is drawn, its "
    "corners in any order.\n"
    "\nRaises " CORVANE_DOC_BAD_PAGE "RuntimeError \"RGBA buffer too small\"; RuntimeError \"rect values must be "
    "finite\" or \"rect must have a positive width and height\".";

// A source page of 600 by 800 points in a rect of 300 by 300 has the factors 0.5 and 0.375.
// Without keep_proportion both are used and the page is distorted; with it 0.375 is used for both,
// giving 225 by 300 with 37.5 points left free on each side. The two page indexes have separate
// messages, so an error shows which document lacks the page.
inline constexpr const char* kEditorShowPdfPage =
    "Draw a page of source onto a page of this document as a form.\n\n" CORVANE_DOC_PAGE_INDEX
    "source: the PdfiumEditorDoc to take the page from; source_page: its page number, from 0. rect: (x0, y0, "
    "x1, y1) in PDF user space to fill.\n"
    "The page is scaled to fill rect; with keep_proportion it is scaled by the smaller factor and centred.\n"
    "\nRaises " CORVANE_DOC_BAD_PAGE "PageIndexError \"source page index out of range\"; RuntimeError \"rect values "
    "must be finite\" or \"rect must have a positive width and height\"; RuntimeError \"source document is "
    "None, expected a PdfiumEditorDoc\".";

#undef CORVANE_DOC_PAGE_INDEX
#undef CORVANE_DOC_JOB_PAGES
#undef CORVANE_DOC_JOB_ERRORS
#undef CORVANE_DOC_SORT
#undef CORVANE_DOC_BAD_PAGE
#undef CORVANE_DOC_OVERLAP
#undef CORVANE_DOC_REDACT_REFUSALS
#undef CORVANE_DOC_TEXT_JOB

}  // namespace corvane_doc
