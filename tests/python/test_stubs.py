"""The committed type stub (shipped in the wheel as corvane_core-stubs) describes the module as
built: a fresh generation gives the same text, and without the generator its classes, members
and parameter names still match the module's own."""
import ast
import difflib
import importlib.util
import inspect
import os
import sys

import pytest

import corvane_core

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
STUB = os.path.join(ROOT, "stubs", "corvane_core-stubs", "__init__.pyi")


def stub_tree():
    with open(STUB, encoding="utf-8") as f:
        return ast.parse(f.read())


def stub_signatures(body):
    """{name: [parameter-name lists, one per overload]} of the functions in an AST body, with "/"
    after the positional-only ones."""
    out = {}
    for node in body:
        if isinstance(node, ast.FunctionDef):
            a = node.args
            names = [p.arg for p in a.posonlyargs] + (["/"] if a.posonlyargs else []) + [p.arg for p in a.args]
            out.setdefault(node.name, []).append(names)
    return out


def module_signatures(obj):
    """The same from the signatures the binding library writes at the head of each __doc__: the
    first line, or for an overloaded function the numbered line of each overload."""
    out = {}
    for name, member in vars(obj).items():
        if (name.startswith("__") and name != "__init__" or not callable(member) or isinstance(member, type)
                or name == "_pybind11_conduit_v1_"):
            continue
        lines = (member.__doc__ or "").splitlines()
        if len(lines) > 1 and lines[1] == "Overloaded function.":
            heads = [l.split(". ", 1)[1] for l in lines if l[:1].isdigit() and l.split(". ", 1)[-1].startswith(name + "(")]
        else:
            heads = lines[:1]
        for head in heads:
            params = head[len(name) + 1:head.rindex(") ->")]
            names = [p.split(":")[0].strip() for p in split_top_level(params)]
            out.setdefault(name, []).append([n for n in names if n])
    return out


def split_top_level(params):
    depth, start, parts = 0, 0, []
    for i, ch in enumerate(params):
        depth += ch in "[(" and 1 or ch in "])" and -1 or 0
        if ch == "," and depth == 0:
            parts.append(params[start:i])
            start = i + 1
    parts.append(params[start:])
    return parts


def test_stub_names_every_member_with_the_module_parameter_names():
    tree = stub_tree()
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    assert sorted(classes) == ["Document", "PageIndexError", "PdfiumEditorDoc"]
    assert [b.id for b in classes["PageIndexError"].bases] == ["IndexError", "RuntimeError"]
    assert stub_signatures(tree.body) == module_signatures(corvane_core)
    for name, cls in classes.items():
        if name == "PageIndexError":
            continue
        assert stub_signatures(cls.body) == module_signatures(getattr(corvane_core, name)), name


@pytest.mark.skipif(importlib.util.find_spec("pybind11_stubgen") is None, reason="pybind11-stubgen not installed")
def test_committed_stub_is_what_the_generator_makes_of_the_module():
    sys.path.insert(0, os.path.join(ROOT, "tools"))
    try:
        import gen_stubs
    finally:
        sys.path.remove(os.path.join(ROOT, "tools"))
    fresh = gen_stubs.generate(os.path.dirname(os.path.abspath(corvane_core.__file__)))
    with open(STUB, encoding="utf-8") as f:
        committed = f.read()
    diff = "".join(difflib.unified_diff(committed.splitlines(True), fresh.splitlines(True), "committed", "module"))
    assert not diff, "stub out of date; run tools/gen_stubs.py\n" + diff[:4000]


def test_stub_is_a_valid_stub_of_every_public_name():
    tree = stub_tree()
    exported = next(n for n in tree.body if isinstance(n, ast.AnnAssign) and n.target.id == "__all__")
    assert sorted(ast.literal_eval(exported.value)) == sorted(n for n in vars(corvane_core) if not n.startswith("_"))
    assert inspect.getdoc(corvane_core) == ast.get_docstring(tree)


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy not installed")
def test_a_type_checker_reading_the_stub_accepts_the_documented_arguments_and_refuses_others(tmp_path, monkeypatch):
    # The stub is what editors and type checkers see: its types must be precise enough that a
    # wrong argument is caught before the program runs, and loose enough for every documented one.
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    with open(STUB, encoding="utf-8") as f:
        (stubs / "corvane_core.pyi").write_text(f.read(), encoding="utf-8")
    checked = tmp_path / "use.py"
    checked.write_text(
        "import pathlib\n"
        "import corvane_core\n"
        "doc = corvane_core.Document(pathlib.Path('a.pdf'))\n"
        "corvane_core.Document(bytearray(b'%PDF'))\n"
        "corvane_core.Document(memoryview(b'%PDF'))\n"
        "corvane_core.Document('a.pdf')\n"
        "doc.render_page(0, 1.0, (0, 0, 10, 10))\n"
        "spans = [s for b in doc.get_dict(0)['blocks'] for l in b['lines'] for s in l['spans']]\n"
        "try:\n"
        "    doc.get_text_plain(3)\n"
        "except corvane_core.PageIndexError as e:\n"
        "    x: IndexError = e\n"
        "    y: RuntimeError = e\n"
        "doc.render_page(0, 1.0, clip='abc')\n"
        "corvane_core.Document(12)\n"
    )
    from mypy import api

    monkeypatch.setenv("MYPYPATH", str(stubs))
    out, err, _ = api.run(["--no-incremental", "--cache-dir", os.devnull, "--no-error-summary", str(checked)])
    lines = sorted({int(line.split(":")[1]) for line in out.splitlines() if ": error:" in line})
    assert lines == [14, 15], out + err
