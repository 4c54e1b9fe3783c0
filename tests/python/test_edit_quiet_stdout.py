"""Edits write nothing to the process's standard output (whose bytes may be the PDF a caller pipes
on); their phase timings go to the "corvane_core" logger at DEBUG level instead."""
import json
import os
import subprocess
import sys
import textwrap

import corvane_core

HERE = os.path.dirname(os.path.abspath(__file__))
DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu"

CHILD = textwrap.dedent("""
    import json, logging, os, sys
    sys.path.insert(0, {here!r})
    import corvane_core
    from pdf_builder import build_pdf, simple_page_objects

    records = []
    class Keep(logging.Handler):
        def emit(self, record):
            records.append(record.getMessage())
    logger = logging.getLogger("corvane_core")
    logger.addHandler(Keep())
    logger.setLevel(logging.DEBUG if sys.argv[1] == "debug" else logging.WARNING)

    fonts = {fonts!r} if os.path.isdir({fonts!r}) else ""
    src = build_pdf(simple_page_objects(pages=2))
    doc = corvane_core.Document(src)
    task = {{"text": "Quiet words", "rect": [72, 100, 300, 130], "color": [0, 0, 0]}}
    outs = [
        doc.insert_text_to_pages_json(json.dumps({{"0": [task]}}), fonts),
        doc.insert_text_to_pages_fit_spacing_json(json.dumps({{"1": [task]}}), fonts),
        doc.insert_rects_to_pages_json(json.dumps({{"0": [{{"rect": [10, 10, 50, 50], "color": [0, 0, 0]}}]}})),
        doc.redact_pages_bytes({{0: [(60, 60, 200, 90)]}}),
    ]
    doc.redact_pages(os.path.join(sys.argv[2], "a.pdf"), {{0: [(60, 60, 200, 90)]}})
    doc.redact_rects(os.path.join(sys.argv[2], "b.pdf"), 1, [(60, 60, 200, 90)])
    editor = corvane_core.PdfiumEditorDoc(outs[0])
    editor.import_pages(corvane_core.PdfiumEditorDoc(src), "1")
    editor.insert_image_rgba(0, 1, 1, b"\\xff\\x00\\x00\\xff", (10, 10, 20, 20))
    editor.show_pdf_page(0, corvane_core.PdfiumEditorDoc(src), 0, (100, 100, 200, 200), True)
    editor.clean_contents(1)
    editor.save()
    editor.save_to_file(os.path.join(sys.argv[2], "c.pdf"))
    assert all(isinstance(o, bytes) and o for o in outs)
    sys.stderr.write(json.dumps(records))
""")


def run_child(level, folder):
    code = CHILD.format(here=HERE, fonts=DEJAVU_DIR)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", code, level, str(folder)], capture_output=True, env=env,
                          timeout=300)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return done.stdout, json.loads(done.stderr.decode().strip().splitlines()[-1])


def test_edit_calls_leave_stdout_empty_and_log_timings_at_debug(tmp_path):
    stdout, records = run_child("debug", tmp_path)
    assert stdout == b""
    text = [r for r in records if r.startswith("text insertion timings:")]
    rects = [r for r in records if r.startswith("rectangle insertion timings:")]
    assert len(text) == 2 and len(rects) == 1, records
    assert "font resolve" in text[0] and "incremental save" in text[0] and " s" in text[0]
    assert "streams" in rects[0]


def test_no_timing_record_unless_debug_is_enabled(tmp_path):
    stdout, records = run_child("warning", tmp_path)
    assert stdout == b""
    assert not [r for r in records if "timings" in r], records
