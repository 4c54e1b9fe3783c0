import os
import subprocess
import sys
import textwrap

import pytest

import corvane_core


def test_reimport_gives_same_module_object():
    first = sys.modules.pop("corvane_core")
    import corvane_core as again  # noqa: F811

    assert again is first
    sys.modules["corvane_core"] = first


def test_subinterpreter_import_refused():
    code = textwrap.dedent(
        """
        import _interpreters
        iid = _interpreters.create()
        err = _interpreters.exec(iid, "import sys; sys.path[:0] = %r; import corvane_core")
        print("REFUSED" if err is not None and "ImportError" in str(err) else "IMPORTED", err)
        """
        % (sys.path,)
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert "REFUSED" in out.stdout, out.stdout + out.stderr


def test_classes_and_members_in_registration_order():
    names = [n for n in vars(corvane_core.Document) if not n.startswith("_")]
    assert names == [
        "page_count", "is_encrypted", "clear_page_cache", "page_rect", "get_text_plain", "get_dict", "get_rawdict",
        "get_blocks", "extract_text", "get_images", "get_all_text", "get_json", "get_images_json",
        "get_all_dicts_json", "get_drawings", "redact_pages_bytes", "redact_pages", "redact_rects",
        "insert_text_to_pages_json", "insert_text_to_pages_fit_spacing_json", "insert_rects_to_pages_json",
        "get_page_font_basenames", "render_page",
    ]
    assert [n for n in vars(corvane_core) if not n.startswith("_")] == ["measure_text_width", "PageIndexError", "Document",
                                                                      "PdfiumEditorDoc"]
    for cls in (corvane_core.Document, corvane_core.PdfiumEditorDoc):
        assert hasattr(cls, "_pybind11_conduit_v1_")


def test_instances_made_without_constructor_are_refused():
    # __new__ alone leaves no native object: every member raises instead of reading garbage.
    doc = corvane_core.Document.__new__(corvane_core.Document)
    for name in ("page_count", "is_encrypted", "clear_page_cache", "page_rect", "get_text_plain", "get_dict",
                 "get_drawings", "render_page", "get_page_font_basenames", "get_all_text"):
        with pytest.raises(RuntimeError, match="Invalid document"):
            getattr(doc, name)()
    editor = corvane_core.PdfiumEditorDoc.__new__(corvane_core.PdfiumEditorDoc)
    good = corvane_core.PdfiumEditorDoc()
    for call in (lambda: editor.close(), lambda: editor.save(), lambda: editor.save_to_file("/nonexistent/x.pdf"),
                 lambda: editor.clean_contents(0), lambda: good.import_pages(editor, ""),
                 lambda: editor.import_pages(good, "")):
        with pytest.raises(RuntimeError, match="Invalid document"):
            call()


def test_version_is_the_projects_own():
    import tomllib

    with open(os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                           "pyproject.toml"), "rb") as f:
        assert corvane_core.__version__ == tomllib.load(f)["project"]["version"]
