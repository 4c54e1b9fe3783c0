#!/usr/bin/env bash
# Sets everything up (see scripts/setup.sh), then opens a PDF (the bundled sample by default) and
# prints its pages.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PDF="${1:-$ROOT/examples/sample.pdf}"
case "$PDF" in /*) ;; *) PDF="$PWD/$PDF" ;; esac
source "$ROOT/scripts/setup.sh"
exec "$VENV/bin/python" "$ROOT/examples/extract.py" "$PDF"
