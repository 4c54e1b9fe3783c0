"""PDFium carries its own FreeType: each library in the process must call its own copy, and
rendering, drawings and shaping still work side by side."""
import os
import re
import subprocess
import sys
import textwrap

import pytest

import corvane_core

HERE = os.path.dirname(os.path.abspath(__file__))
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

WORK = textwrap.dedent(
    """
    import ctypes, os, sys
    sys.path[:0] = {path!r}
    import corvane_core
    from pdf_builder import build_pdf, simple_page_objects

    pdf = build_pdf(simple_page_objects(content=b"BT /F1 24 Tf 72 720 Td (Hello) Tj ET 1 0 0 rg 100 100 50 50 re f"))
    doc = corvane_core.Document(pdf)
    image = doc.render_page(0, 0.5)
    samples = image["samples"]
    dark = sum(1 for i in range(0, len(samples), 4) if samples[i] < 128)
    print("render", image["width"], image["height"], dark)
    print("drawings", len(doc.get_drawings(0)))
    print("width", corvane_core.measure_text_width("Hello", {font!r}, 12.0))
    print("text", doc.get_text_plain(0).strip())

    # Where FT_New_Face resolves for the module: the first definition along its dependencies.
    class DlInfo(ctypes.Structure):
        _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                    ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]
    libc = ctypes.CDLL(None)
    libc.dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(DlInfo)]
    module = ctypes.CDLL(corvane_core.__file__, mode=os.RTLD_NOLOAD)
    info = DlInfo()
    address = ctypes.cast(module.FT_New_Face, ctypes.c_void_p).value
    assert libc.dladdr(address, ctypes.byref(info))
    print("ft_new_face", info.dli_fname.decode())
    """
)

BINDING = re.compile(r"binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `(FT_\w+)'")


@pytest.mark.skipif(not os.path.isfile(DEJAVU), reason="DejaVu Sans not installed")
def test_each_library_binds_its_own_freetype():
    code = WORK.format(path=[p for p in sys.path if p], font=DEJAVU)
    env = dict(os.environ, LD_DEBUG="bindings")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                         cwd=HERE, env=env)
    assert run.returncode == 0, run.stdout + run.stderr[-3000:]
    out = dict(line.split(" ", 1) for line in run.stdout.strip().split("\n"))

    width, height, dark = map(int, out["render"].split())
    assert (width, height) == (306, 396) and dark > 50
    assert int(out["drawings"]) == 1
    assert float(out["width"]) > 20
    assert out["text"] == "Hello"
    assert os.path.basename(out["ft_new_face"]).startswith("libfreetype.so.6")

    crossings = []
    seen_pdfium_internal = False
    for caller, target, symbol in BINDING.findall(run.stderr):
        caller_is_pdfium = os.path.basename(caller) == "libpdfium.so"
        target_is_pdfium = os.path.basename(target) == "libpdfium.so"
        seen_pdfium_internal |= caller_is_pdfium and target_is_pdfium
        if caller_is_pdfium != target_is_pdfium:
            crossings.append(f"{caller} -> {target}: {symbol}")
    assert not crossings, "\n".join(crossings[:20])
    # The render above made PDFium call its FreeType, so the check saw both sides at work.
    assert seen_pdfium_internal


def test_module_has_no_link_time_pdfium():
    out = subprocess.run(["readelf", "-d", corvane_core.__file__], capture_output=True, text=True)
    if out.returncode != 0:
        pytest.skip("readelf not available")
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", out.stdout)
    assert "libfreetype.so.6" in needed
    assert not any("pdfium" in n for n in needed)
