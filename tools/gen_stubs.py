#!/usr/bin/env python3
"""Regenerate the committed type stub of corvane_core from a built module.

    .venv/bin/python tools/gen_stubs.py [--module-dir build/python] [--output stubs/corvane_core-stubs/__init__.pyi]

The stub is made by pybind11-stubgen (pinned in requirements-dev.txt) from the module's own
signatures and doc strings, so it changes only when the bindings do. tests/python/test_stubs.py
regenerates it and fails when the committed file differs.
"""
import argparse
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_OUTPUT = os.path.join(ROOT, "stubs", "corvane_core-stubs", "__init__.pyi")


def run_stubgen(out: str) -> None:
    """pybind11-stubgen on corvane_core, writing into out.

    The generator writes the "/" of a signature only before the first parameter that may be named,
    so a function whose parameters are all positional-only (the constructors and every
    PdfiumEditorDoc member) would lose it and type checkers would accept keywords the module
    refuses. Its printer is wrapped to add the "/" in that case.
    """
    import pybind11_stubgen
    from pybind11_stubgen.printer import Printer

    print_function = Printer.print_function

    def print_positional_only(self, func):
        lines = print_function(self, func)
        if func.args and all(arg.pos_only for arg in func.args):
            args = ", ".join(self.print_argument(arg) for arg in func.args)
            lines = [line.replace(f"({args})", f"({args}, /)", 1) if line.startswith("def ") else line
                     for line in lines]
        return lines

    Printer.print_function = print_positional_only
    pybind11_stubgen.main(["--exit-code", "-o", out, "corvane_core"])


def generate(module_dir: str) -> str:
    """The stub text for the module found in module_dir."""
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [module_dir, os.environ.get("PYTHONPATH")])))
        subprocess.run([sys.executable, os.path.abspath(__file__), "--stubgen-into", out],
                       check=True, env=env, cwd=out, stdout=subprocess.DEVNULL)
        with open(os.path.join(out, "corvane_core.pyi"), encoding="utf-8") as f:
            return f.read()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module-dir", default=os.path.join(ROOT, "build", "python"))
    parser.add_argument("--output", default=DEFAULT_OUTPUT)
    parser.add_argument("--stubgen-into", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.stubgen_into:
        run_stubgen(args.stubgen_into)
        return 0
    text = generate(os.path.abspath(args.module_dir))
    os.makedirs(os.path.dirname(args.output), exist_ok=True)
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    print(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
