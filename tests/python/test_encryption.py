"""Encrypted documents: those the empty password opens read as their plain originals (and as
pdftotext reads them), each revision of the standard security handler; those that need a password
refuse every reading call; damage to the cross-reference chain does not hide the encryption.
The encrypted files are made here by qpdf from a plain file built by the test."""
import json
import os
import re
import shutil
import subprocess

import pytest

import corvane_core
from conftest import CORPUS
from pdf_builder import Stream, build_pdf, simple_page_objects

QPDF = shutil.which("qpdf")
PDFTOTEXT = shutil.which("pdftotext")
needs_qpdf = pytest.mark.skipif(QPDF is None, reason="qpdf not installed")

# (name, qpdf encryption arguments after the two passwords): every revision and method.
METHODS = [
    ("rc4-40 r2", ["40"]),
    ("rc4-128 r3", ["128"]),
    ("rc4-128 r4", ["128", "--force-V4"]),
    ("aes-128 r4", ["128", "--use-aes=y"]),
    ("aes-128 r4 clear metadata", ["128", "--use-aes=y", "--cleartext-metadata"]),
    ("aes-256 r5", ["256", "--force-R5"]),
    ("aes-256 r6", ["256"]),
]
LAYOUTS = [("table", []), ("object streams", ["--object-streams=generate"])]

PALETTE = "<ff000000ff00>"  # red, green: an Indexed lookup string, decrypted before the image uses it


def plain_pdf() -> bytes:
    """Two pages of text (one with an ActualText span), an Indexed image whose lookup string is an
    object of its own, a metadata stream and an /Info title."""
    objs = simple_page_objects(pages=2, content=b"BT /F1 12 Tf 72 720 Td (Encrypted first page) Tj ET "
                                                b"/Span << /ActualText (Replaced) >> BDC BT /F1 12 Tf 72 700 Td (R) Tj ET EMC "
                                                b"q 20 0 0 10 72 600 cm /Im1 Do Q")
    objs[6] = Stream("", b"BT /F1 12 Tf 72 720 Td (Second page words) Tj ET")
    objs[3] = objs[3].replace("/Resources << /Font", "/Resources << /XObject << /Im1 10 0 R >> /Font")
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 11 0 R >>"
    objs[10] = Stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace 12 0 R",
                      bytes([0, 1]))
    objs[11] = Stream("/Type /Metadata /Subtype /XML", b"<?xpacket?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>")
    objs[12] = f"[/Indexed /DeviceRGB 1 {PALETTE}]"
    objs[13] = "<< /Title (A title) >>"
    return build_pdf(objs, trailer_extra="/Info 13 0 R ")


def qpdf_encrypt(tmp_path, data: bytes, user: str, owner: str, args, extra=()) -> str:
    src, out = tmp_path / "plain.pdf", tmp_path / "encrypted.pdf"
    src.write_bytes(data)
    weak = [] if args[0] == "256" else ["--allow-weak-crypto"]
    insecure = ["--allow-insecure"] if args[0] == "256" and user and not owner else []
    subprocess.run([QPDF, *weak, *extra, "--encrypt", user, owner, *args, *insecure, "--", str(src), str(out)],
                   check=True, capture_output=True)
    return str(out)


def words(text: str):
    return text.split()


def reading_calls(doc):
    return {
        "get_text_plain": lambda: doc.get_text_plain(0),
        "get_dict": lambda: doc.get_dict(0),
        "get_rawdict": lambda: doc.get_rawdict(0),
        "get_blocks": lambda: doc.get_blocks(0),
        "extract_text": lambda: doc.extract_text(0),
        "get_images": lambda: doc.get_images(0),
        "get_all_text": lambda: doc.get_all_text(),
        "get_json": lambda: doc.get_json(0),
        "get_images_json": lambda: doc.get_images_json(0),
        "get_all_dicts_json": lambda: doc.get_all_dicts_json(),
        "get_page_font_basenames": lambda: doc.get_page_font_basenames(0),
        "get_drawings": lambda: doc.get_drawings(0),
        "render_page": lambda: doc.render_page(0),
    }


@needs_qpdf
@pytest.mark.parametrize("layout,layout_args", LAYOUTS, ids=[x[0] for x in LAYOUTS])
@pytest.mark.parametrize("name,args", METHODS, ids=[m[0] for m in METHODS])
def test_empty_password_documents_read_as_their_plain_original(tmp_path, name, args, layout, layout_args):
    plain = corvane_core.Document(plain_pdf())
    path = qpdf_encrypt(tmp_path, plain_pdf(), "", "", args, layout_args)
    doc = corvane_core.Document(path)
    assert doc.is_encrypted()
    assert doc.page_count() == 2
    for page in range(2):
        assert doc.get_text_plain(page) == plain.get_text_plain(page), (name, page)
        if PDFTOTEXT:
            peer = subprocess.run([PDFTOTEXT, "-q", "-f", str(page + 1), "-l", str(page + 1), path, "-"],
                                  capture_output=True, text=True).stdout
            assert words(doc.get_text_plain(page)) == words(peer), (name, page)
    assert "Replaced" in doc.get_text_plain(0)
    # The palette string reached the image: its pixels are those of the plain file.
    ours, want = json.loads(doc.get_images_json(0)), json.loads(plain.get_images_json(0))
    assert [(i["bbox"], i["image"]) for i in ours] == [(i["bbox"], i["image"]) for i in want]
    assert doc.get_images(0)[0]["stream"] == bytes([0, 1])


@needs_qpdf
@pytest.mark.parametrize("layout,layout_args", LAYOUTS, ids=[x[0] for x in LAYOUTS])
def test_a_document_that_needs_a_password_refuses_every_reading_call(tmp_path, layout, layout_args):
    path = qpdf_encrypt(tmp_path, plain_pdf(), "secret", "owner", ["256"], layout_args)
    doc = corvane_core.Document(path)
    assert doc.is_encrypted()
    if layout == "table":
        # The page tree holds no strings and lies outside object streams: it is still read.
        assert doc.page_count() == 2
        assert doc.page_rect(0) == [0.0, 0.0, 612.0, 792.0]
    for call_name, call in reading_calls(doc).items():
        with pytest.raises(RuntimeError, match=f"Cannot read the encrypted document {re.escape(path)}: it needs a password"):
            call()
        assert call_name
    with pytest.raises(RuntimeError, match="Cannot redact an encrypted document"):
        doc.redact_pages_bytes({0: [[0, 0, 100, 100]]})
    with pytest.raises(RuntimeError, match="cannot edit an encrypted document"):
        doc.insert_rects_to_pages_json('[[{"rect": [0, 0, 10, 10], "color": [0, 0, 0]}]]')


@needs_qpdf
def test_an_empty_owner_password_opens_the_document(tmp_path):
    path = qpdf_encrypt(tmp_path, plain_pdf(), "secret", "", ["256"])
    doc = corvane_core.Document(path)
    assert "Second page words" in doc.get_text_plain(1)


def break_startxref(data: bytes) -> bytes:
    """startxref set to 1: the cross-reference chain gives nothing and the reader scans."""
    i = data.rindex(b"startxref")
    j = data.index(b"%%EOF", i)
    return data[:i] + b"startxref\n1\n" + data[j:]


@needs_qpdf
@pytest.mark.parametrize("layout,layout_args", LAYOUTS, ids=[x[0] for x in LAYOUTS])
@pytest.mark.parametrize("name,args", [METHODS[1], METHODS[6]], ids=["rc4-128", "aes-256"])
def test_a_damaged_startxref_does_not_hide_the_encryption(tmp_path, name, args, layout, layout_args):
    path = qpdf_encrypt(tmp_path, plain_pdf(), "", "", args, layout_args)
    damaged = break_startxref(open(path, "rb").read())
    doc = corvane_core.Document(damaged)
    assert doc.is_encrypted()
    assert doc.page_count() == 2
    assert "Encrypted first page" in doc.get_text_plain(0)
    assert "Second page words" in doc.get_text_plain(1)
    # Edits refuse it rather than writing its encrypted streams without /Encrypt.
    with pytest.raises(RuntimeError, match="Cannot redact an encrypted document"):
        doc.redact_pages_bytes({0: [[0, 0, 612, 792]]})
    with pytest.raises(RuntimeError, match="cannot edit an encrypted document"):
        doc.insert_text_to_pages_json('[[{"rect": [72, 72, 300, 120], "text": "x", "color": [0, 0, 0]}]]')


# Corpus files the empty password opens, with their page counts; the other encrypted corpus files
# need a password.
READABLE = {
    "opf__encryption_nocopy.pdf": 1, "pdfminer__issue-625-identity-cmap.pdf": 2, "pdfplumber__pr-138-example.pdf": 2,
    "pikepdf__form_dd0293.pdf": 4, "pypdf__r2-empty-password.pdf": 1, "pypdf__r3-empty-password.pdf": 1,
    "pypdf__r4-aes-v2-no-key-length.pdf": 1, "pypdf__r4-owner-password.pdf": 1, "pypdf__r5-empty-password.pdf": 1,
    "pypdf__r6-empty-password.pdf": 1, "pypdf__r6-user-password.pdf": 1,
}
NEED_PASSWORD = ["pdfminer__aes-128-m.pdf", "pdfminer__aes-128.pdf", "pdfminer__aes-256-r6.pdf", "pdfminer__aes-256.pdf",
                 "pdfminer__rc4-128.pdf", "pdfminer__rc4-40.pdf", "pysamples__libreoffice-writer-password.pdf"]
PDFS = os.path.join(CORPUS, "pdfs")


@pytest.mark.skipif(not os.path.isdir(PDFS) or PDFTOTEXT is None, reason="shared corpus or pdftotext not present")
def test_corpus_encrypted_files_read_as_pdftotext_reads_them():
    for name, pages in READABLE.items():
        path = os.path.join(PDFS, name)
        doc = corvane_core.Document(path)
        assert doc.is_encrypted() and doc.page_count() == pages, name
        ours = sum((words(doc.get_text_plain(i)) for i in range(pages)), [])
        peer = words(subprocess.run([PDFTOTEXT, "-q", path, "-"], capture_output=True, text=True).stdout)
        common = sum(min(ours.count(w), peer.count(w)) for w in set(peer))
        assert peer and common >= 0.98 * max(len(ours), len(peer)), (name, len(ours), len(peer), common)
    for name in NEED_PASSWORD:
        doc = corvane_core.Document(os.path.join(PDFS, name))
        with pytest.raises(RuntimeError, match="needs a password"):
            doc.get_text_plain(0)
