import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
# The module is built into build/python unless PYTHONPATH already points at another build.
if not any(n.startswith("corvane_core.") and n.endswith(".so")
           for p in sys.path if p and os.path.isdir(p) for n in os.listdir(p)):
    sys.path.insert(0, os.path.join(ROOT, "build", "python"))

CORPUS = os.path.normpath(os.path.join(ROOT, "..", "shared", "corpus"))
