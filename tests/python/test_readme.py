"""The README's session runs as written and prints what the README shows."""
import doctest
import importlib.util
import os
import shutil
import subprocess

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FONTS = "/usr/share/fonts/truetype/dejavu"


@pytest.mark.skipif(importlib.util.find_spec("PIL") is None or not os.path.isdir(FONTS),
                    reason="needs Pillow and the DejaVu fonts the session uses")
def test_readme_session_gives_the_output_shown(tmp_path, monkeypatch):
    shutil.copy(os.path.join(ROOT, "examples", "sample.pdf"), tmp_path)
    monkeypatch.chdir(tmp_path)
    result = doctest.testfile(os.path.join(ROOT, "README.md"), module_relative=False, optionflags=doctest.ELLIPSIS,
                              raise_on_error=False, verbose=False)
    assert result.attempted > 10 and result.failed == 0
    # The files it writes are what a reader would open: a PNG and a PDF without the redacted line.
    assert (tmp_path / "page0.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    import corvane_core
    redacted = str(tmp_path / "redacted.pdf")
    assert "small two-page" not in corvane_core.Document(redacted).get_all_text()
    if shutil.which("pdftotext"):
        text = subprocess.run(["pdftotext", redacted, "-"], capture_output=True, text=True, check=True).stdout
        assert "corvane_core sample" in text and "small two-page" not in text
