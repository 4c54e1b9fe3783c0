"""The built wheel on its own: unpacked into a fresh environment without pypdfium2, run from
elsewhere, it imports, reads text with its substitute fonts, renders and inserts text, and never
touches the source or build tree. scripts/test.sh builds the wheel once and names it in
CORVANE_WHEEL."""
import os
import re
import shutil
import subprocess
import sys
import textwrap
import tomllib
import zipfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WHEEL = os.environ.get("CORVANE_WHEEL", "")
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

pytestmark = pytest.mark.skipif(not os.path.isfile(WHEEL), reason="no wheel built (CORVANE_WHEEL)")

USE = textwrap.dedent(
    """
    import json, os, sys
    import corvane_core
    try:
        import pypdfium2
        print("pypdfium2 importable")
    except ImportError:
        pass
    print("module", corvane_core.__file__)
    print("version", corvane_core.__version__)
    pdf = open("helvetica.pdf", "rb").read()
    doc = corvane_core.Document(pdf)
    spans = [s for b in doc.get_dict(0)["blocks"] for l in b.get("lines", []) for s in l["spans"]]
    print("text", doc.get_text_plain(0).strip())
    print("span_width", spans[0]["bbox"][2] - spans[0]["bbox"][0])
    image = doc.render_page(0, 0.5)
    print("render", image["width"], image["height"], sum(1 for v in image["samples"][0::4] if v < 128))
    job = {"0": [{"text": "Inserted", "rect": [72, 200, 400, 240], "color": [0, 0, 0], "font_family": "DejaVu Sans"}]}
    out = doc.insert_text_to_pages_json(json.dumps(job), os.path.abspath("fonts"))
    print("inserted", "Inserted" in corvane_core.Document(out).get_text_plain(0))
    print("mapped", " ".join(sorted({l.split()[-1] for l in open("/proc/self/maps") if "/" in l.split()[-1]})))
    """
)


def helvetica_page():
    sys.path.insert(0, HERE)
    from pdf_builder import build_pdf, simple_page_objects

    return build_pdf(simple_page_objects(content=b"BT /F1 24 Tf 72 720 Td (Wide Words) Tj ET"))


def test_wheel_installs_alone_and_works_from_anywhere(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True, timeout=120)
    site = venv / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}" / "site-packages"
    with zipfile.ZipFile(WHEEL) as wheel:
        wheel.extractall(site)
    top = sorted(os.listdir(site))
    module = [n for n in top if n.startswith("corvane_core.") and n.endswith(".so")]
    assert len(module) == 1
    with open(os.path.join(ROOT, "pyproject.toml"), "rb") as f:
        project = tomllib.load(f)["project"]
    dist_info = site / f"corvane_core-{project['version']}.dist-info"
    assert top == sorted(module + ["corvane_core.libs", "corvane_core-stubs", dist_info.name])
    # The project's own licence and that of each component the wheel bundles.
    metadata = (dist_info / "METADATA").read_text()
    assert f"License-Expression: {project['license']}" in metadata
    licences = dist_info / "licenses"
    assert (licences / "LICENSE").read_bytes() == open(os.path.join(ROOT, "LICENSE"), "rb").read()
    assert "License-File: LICENSE" in metadata
    pdfium_texts = {p.name: p.read_text(errors="replace") for p in (licences / "pdfium").rglob("*") if p.is_file()}
    assert "Redistribution and use in source and binary forms" in pdfium_texts.get("BSD-3-Clause.txt", "")
    assert "pdfium.txt" in pdfium_texts and "freetype.txt" in pdfium_texts  # libraries built into libpdfium.so
    assert "URW" in (licences / "urw-base35" / "copyright").read_text()
    # The type stub ships as a stub-only package, the committed file unchanged.
    with open(os.path.join(ROOT, "stubs", "corvane_core-stubs", "__init__.pyi"), "rb") as f:
        assert (site / "corvane_core-stubs" / "__init__.pyi").read_bytes() == f.read()
    libs = site / "corvane_core.libs"
    assert (libs / "libpdfium.so").is_file()
    assert list((libs / "resources" / "fonts" / "urw").glob("NimbusSans-Regular.cff"))

    work = tmp_path / "work"
    (work / "fonts").mkdir(parents=True)
    (work / "helvetica.pdf").write_bytes(helvetica_page())
    if os.path.isfile(DEJAVU):
        shutil.copy(DEJAVU, work / "fonts")
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH", "PYTHONHOME")}
    command = [str(venv / "bin" / "python"), "-I", "-c", USE]
    trace = tmp_path / "files.log"
    # strace where it can trace (containers may forbid ptrace); the memory map check stands alone.
    if shutil.which("strace") and subprocess.run(["strace", "-f", "-o", os.devnull, "true"],
                                                 capture_output=True).returncode == 0:
        command = ["strace", "-f", "-qq", "-e", "trace=openat,open,stat,newfstatat", "-o", str(trace)] + command
    run = subprocess.run(command, capture_output=True, text=True, timeout=300, cwd=work, env=env)
    assert run.returncode == 0, run.stdout + run.stderr[-3000:]
    out = dict(line.split(" ", 1) for line in run.stdout.strip().split("\n"))

    assert "pypdfium2" not in out
    assert out["version"] == project["version"]
    assert out["module"].startswith(str(site))
    assert out["text"] == "Wide Words"
    # Helvetica 24 pt through the substitute: "Wide Words" is about 130 points wide.
    assert 110 < float(out["span_width"]) < 150
    width, height, dark = map(int, out["render"].split())
    assert (width, height) == (306, 396) and dark > 20
    if os.path.isfile(DEJAVU):
        assert out["inserted"] == "True"
    mapped = out["mapped"].split()
    assert str(libs / "libpdfium.so") in mapped
    assert not [p for p in mapped if p.startswith(ROOT + "/")]
    if trace.exists():
        # Nothing of the source or build tree is even looked at: it might as well be gone.
        looked_at = set(re.findall(r'"(/[^"]*)"', trace.read_text()))
        assert not sorted(p for p in looked_at if p.startswith(ROOT + "/") or p == ROOT)
        assert any(p.startswith(str(libs / "resources" / "fonts" / "urw")) for p in looked_at)
