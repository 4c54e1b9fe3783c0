"""A Document's lifetime (close, with, len) and the module's threads as careless callers meet
them: the interpreter exiting while daemon threads work in the module, a fork while threads are
busy in it, and many threads calling all-pages members at once. Each risky case runs in a child
process under a time limit (and, for the threads, a memory limit)."""
import os
import subprocess
import sys
import textwrap
import threading

import pytest

import corvane_core
from pdf_builder import build_pdf, simple_page_objects

HERE = os.path.dirname(os.path.abspath(__file__))
LINE = b"BT /F1 12 Tf 72 720 Td (Hello World) Tj ET "


def child(body, timeout=60, memory=None):
    """Runs body in a fresh interpreter with the module and pdf_builder imported; returns the
    CompletedProcess (a hang fails the test through the timeout)."""
    limit = f"import resource; resource.setrlimit(resource.RLIMIT_AS, ({memory}, {memory}))\n" if memory else ""
    code = limit + textwrap.dedent(
        f"""
        import sys
        sys.path[:0] = {[p for p in sys.path if p]!r}
        import corvane_core
        from pdf_builder import build_pdf, simple_page_objects
        LINE = {LINE!r}
        """
    ) + textwrap.dedent(body)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout, cwd=HERE)


def document_members(doc, tmp):
    """A call of every public member of Document (close aside) and of len()."""
    job = '{"0": [{"rect": [0, 0, 10, 10], "color": [0, 0, 0]}]}'
    return {
        "page_count": lambda: doc.page_count(), "is_encrypted": lambda: doc.is_encrypted(),
        "clear_page_cache": lambda: doc.clear_page_cache(), "page_rect": lambda: doc.page_rect(0),
        "get_text_plain": lambda: doc.get_text_plain(0), "get_dict": lambda: doc.get_dict(0),
        "get_rawdict": lambda: doc.get_rawdict(0), "get_blocks": lambda: doc.get_blocks(0),
        "extract_text": lambda: doc.extract_text(0), "get_images": lambda: doc.get_images(0),
        "get_all_text": lambda: doc.get_all_text(), "get_json": lambda: doc.get_json(0),
        "get_images_json": lambda: doc.get_images_json(0), "get_all_dicts_json": lambda: doc.get_all_dicts_json(),
        "get_drawings": lambda: doc.get_drawings(0), "redact_pages_bytes": lambda: doc.redact_pages_bytes({0: [(0, 0, 9, 9)]}),
        "redact_pages": lambda: doc.redact_pages(str(tmp / "r.pdf"), {0: [(0, 0, 9, 9)]}),
        "redact_rects": lambda: doc.redact_rects(str(tmp / "r.pdf"), 0, [(0, 0, 9, 9)]),
        "insert_text_to_pages_json": lambda: doc.insert_text_to_pages_json("{}"),
        "insert_text_to_pages_fit_spacing_json": lambda: doc.insert_text_to_pages_fit_spacing_json("{}"),
        "insert_rects_to_pages_json": lambda: doc.insert_rects_to_pages_json(job),
        "get_page_font_basenames": lambda: doc.get_page_font_basenames(0),
        "render_page": lambda: doc.render_page(0, 0.1), "__len__": lambda: len(doc),
        "__enter__": lambda: doc.__enter__(),
    }


def test_close_with_and_len(tmp_path):
    pdf = build_pdf(simple_page_objects(pages=3, content=LINE))
    doc = corvane_core.Document(pdf)
    assert len(doc) == doc.page_count() == 3
    calls = document_members(doc, tmp_path)
    # Every member is tried, so one added later is not forgotten here.
    assert set(calls) | {"close"} == {n for n in vars(corvane_core.Document) if not n.startswith("_")} | {
        "__len__", "__enter__"}
    for call in calls.values():
        call()
    doc.close()
    doc.close()  # harmless
    for name, call in calls.items():
        with pytest.raises(ValueError, match="^document is closed$"):
            call()

    with corvane_core.Document(pdf) as opened:
        assert opened.get_text_plain(2) == "Hello World" and len(opened) == 3
    with pytest.raises(ValueError, match="^document is closed$"):
        opened.get_text_plain(0)
    # An exception of the block goes on, and the document is closed all the same.
    with pytest.raises(KeyError):
        with corvane_core.Document(pdf) as failing:
            raise KeyError("from the block")
    with pytest.raises(ValueError, match="^document is closed$"):
        len(failing)


def test_close_while_an_all_pages_call_runs_lets_it_finish():
    pdf = build_pdf(simple_page_objects(pages=60, content=LINE * 200))
    expected = corvane_core.Document(pdf).get_all_text()
    for _ in range(5):
        doc = corvane_core.Document(pdf)
        results, started = [], threading.Event()

        def read():
            started.set()
            try:
                results.append(doc.get_all_text())
            except ValueError as e:
                results.append(str(e))

        reader = threading.Thread(target=read)
        reader.start()
        started.wait()
        doc.close()  # while the workers read its pages
        reader.join()
        # A call that started before the close returns the whole text; one that had not is refused.
        assert results in ([expected], ["document is closed"])


@pytest.mark.parametrize("member", ["get_all_text", "get_json", "redact_pages_bytes", "insert_text",
                                    "get_all_dicts_json", "insert_rects"])
def test_interpreter_exit_while_daemon_threads_work_in_the_module(member):
    # The process died with SIGABRT ("terminate called without an active exception") or SIGSEGV.
    calls = {
        "get_all_text": "doc.get_all_text()",
        "get_json": "doc.get_json(random.randrange(40))",
        "redact_pages_bytes": "doc.redact_pages_bytes({i: [(0, 0, 300, 800)] for i in range(40)})",
        "insert_text": "doc.insert_text_to_pages_json(TEXT_JOB, '/usr/share/fonts/truetype/dejavu')",
        "get_all_dicts_json": "doc.get_all_dicts_json()",
        "insert_rects": "doc.insert_rects_to_pages_json(RECT_JOB)",
    }
    if member == "insert_text" and not os.path.isdir("/usr/share/fonts/truetype/dejavu"):
        pytest.skip("no DejaVu fonts")
    for delay in (0.05, 0.15, 0.3):
        run = child(
            f"""
            import json, random, threading, time
            doc = corvane_core.Document(build_pdf(simple_page_objects(pages=40, content=LINE * 300)))
            TEXT_JOB = json.dumps({{str(i): [{{"text": "Hi", "rect": [72, 72, 300, 100], "color": [0, 0, 0]}}]
                                   for i in range(40)}})
            RECT_JOB = json.dumps({{str(i): [{{"rect": [1, 1, 50, 50], "color": [0, 0, 0]}}] for i in range(40)}})
            def work():
                while True:
                    {calls[member]}
            for _ in range(4):
                threading.Thread(target=work, daemon=True).start()
            time.sleep({delay})
            print("exiting", file=sys.stderr)  # stdout carries the insertions' timing reports
            """
        )
        assert run.returncode == 0, (delay, run.returncode, run.stderr[-2000:])
        assert run.stderr.split() == ["exiting"], run.stderr[-2000:]


def test_fork_while_threads_are_busy_in_the_module():
    # The child's insertion on a new Document hung in 6 of 6 forks, get_all_text on the inherited
    # Document in about 1 of 6: a lock held at the fork by a thread the child does not have.
    if not os.path.isdir("/usr/share/fonts/truetype/dejavu"):
        pytest.skip("no DejaVu fonts")
    run = child(
        """
        import json, os, threading, time
        pdf = build_pdf(simple_page_objects(pages=30, content=LINE * 100))
        doc = corvane_core.Document(pdf)
        expected = doc.get_all_text()
        job = json.dumps({"0": [{"text": "Forked", "rect": [72, 72, 300, 100], "color": [0, 0, 0]}]})
        fonts = "/usr/share/fonts/truetype/dejavu"
        stop = False
        def busy(i):
            while not stop:
                [doc.get_all_text, doc.get_all_dicts_json, lambda: doc.get_json(i % 30),
                 lambda: doc.insert_text_to_pages_json(job, fonts),
                 lambda: doc.redact_pages_bytes({0: [(0, 0, 200, 200)]})][i % 5]()
        threads = [threading.Thread(target=busy, args=(i,)) for i in range(10)]
        for t in threads:
            t.start()
        import warnings
        warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads: exactly the point
        failures = 0
        for _ in range(12):
            time.sleep(0.02)
            pid = os.fork()
            if pid == 0:
                import signal
                signal.alarm(20)  # a hang ends the child with SIGALRM and the test fails
                ok = doc.get_all_text() == expected
                fresh = corvane_core.Document(pdf)
                out = fresh.insert_text_to_pages_json(job, fonts)
                ok = ok and "Forked" in corvane_core.Document(out).get_text_plain(0)
                ok = ok and fresh.get_all_text() == expected
                os._exit(0 if ok else 3)
            _, status = os.waitpid(pid, 0)
            if os.waitstatus_to_exitcode(status) != 0:
                failures += 1
                print("child", os.waitstatus_to_exitcode(status))
        stop = True
        for t in threads:
            t.join()
        print("failures", failures)
        """,
        timeout=240,
    )
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout.split()[-2:] == ["failures", "0"], run.stdout


def test_many_threads_share_one_bounded_pool():
    # 16 threads calling the all-pages members on one Document started 134 threads (5.3 GB of
    # address space); under a 4 GiB limit the process aborted.
    run = child(
        """
        import os, threading
        pdf = build_pdf(simple_page_objects(pages=40, content=LINE * 100))
        doc = corvane_core.Document(pdf)
        text, dicts = doc.get_all_text(), doc.get_all_dicts_json()
        most, wrong = [0], []
        def threads_now():
            for line in open("/proc/self/status"):
                if line.startswith("Threads:"):
                    return int(line.split()[1])
        def call(i):
            for _ in range(6):
                ok = doc.get_all_text() == text if i % 2 else doc.get_all_dicts_json() == dicts
                if not ok:
                    wrong.append(i)
                most[0] = max(most[0], threads_now())
        callers = [threading.Thread(target=call, args=(i,)) for i in range(16)]
        for t in callers:
            t.start()
        for t in callers:
            t.join()
        print(most[0], len(os.sched_getaffinity(0)), len(wrong))
        """,
        timeout=240,
        memory=4 << 30,
    )
    assert run.returncode == 0, run.stderr[-2000:]
    most, cores, wrong = map(int, run.stdout.split())
    assert wrong == 0
    # The main thread, the 16 callers and at most one kept thread per core but one.
    assert most <= 1 + 16 + max(1, cores - 1), (most, cores)


def test_no_thread_to_be_had_makes_a_slower_run_not_an_abort():
    # With no thread left to start, every multi-threaded member works on the calling thread alone.
    if os.getuid() != 0:
        pytest.skip("needs root to become a user whose threads can be limited")
    run = child(
        """
        import json, os, resource
        pdf = build_pdf(simple_page_objects(pages=12, content=LINE * 50))
        job = json.dumps({str(i): [{"text": "Hi", "rect": [72, 72, 300, 100], "color": [0, 0, 0]}] for i in range(12)})
        fonts = "/usr/share/fonts/truetype/dejavu"
        def calls(d):
            out = [d.get_all_text(), d.get_all_dicts_json(),
                   d.redact_pages_bytes({i: [(0, 0, 100, 800)] for i in range(12)})]
            if os.path.isdir(fonts):
                out.append(corvane_core.Document(d.insert_text_to_pages_json(job, fonts)).get_all_text())
            return out
        before = calls(corvane_core.Document(pdf))
        os.setgid(65534)
        os.setuid(65534)
        # The user may have no process or thread beyond this one.
        resource.setrlimit(resource.RLIMIT_NPROC, (0, 0))
        print(before == calls(corvane_core.Document(pdf)))
        """,
        timeout=120,
    )
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout.split()[-1] == "True"
