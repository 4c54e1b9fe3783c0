#!/usr/bin/env bash
# Idempotent set-up: Debian packages, a Python 3.13 venv with the build and test packages, the
# standard-14 substitute fonts, and an incremental parallel build in build/.
# Sourced by scripts/run.sh and scripts/test.sh; safe to run again, fast when nothing changed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="$ROOT/.venv"
BUILD="$ROOT/build"
JOBS="${CORVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"

APT_PACKAGES=(build-essential cmake ninja-build pkg-config git
  libharfbuzz-dev libfreetype-dev libfontconfig-dev fontconfig zlib1g-dev libjpeg62-turbo-dev nlohmann-json3-dev libstb-dev
  libgtest-dev googletest nettle-dev poppler-utils poppler-data libpoppler-cpp-dev qpdf fonts-urw-base35 fonts-dejavu-core fonts-dejavu-extra fonts-droid-fallback
  lmodern
  clang libclang-rt-14-dev)

log() { printf '[setup] %s\n' "$*" >&2; }

apt_missing() {
  local p missing=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  printf '%s\n' "${missing[@]}"
}

mapfile -t missing < <(apt_missing)
if [ "${#missing[@]}" -gt 0 ] && [ -n "${missing[0]}" ]; then
  log "installing Debian packages: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

is_py313() { [ -x "$1" ] && "$1" -c 'import sys; sys.exit(0 if sys.version_info[:2] == (3, 13) else 1)' 2>/dev/null; }

find_python313() {
  local c roots=()
  if command -v pyenv >/dev/null 2>&1; then roots+=("$(pyenv root)"); fi
  roots+=("${PYENV_ROOT:-}" "$HOME/.pyenv")
  for r in "${roots[@]}"; do
    [ -n "$r" ] || continue
    for c in $(ls -d "$r"/versions/3.13*/bin/python3.13 2>/dev/null | sort -V -r); do
      is_py313 "$c" && { echo "$c"; return 0; }
    done
  done
  for c in /usr/bin/python3.13 /usr/local/bin/python3.13 "$(command -v python3.13 2>/dev/null || true)"; do
    is_py313 "$c" && { echo "$c"; return 0; }
  done
  return 1
}

if ! is_py313 "$VENV/bin/python"; then
  PY313="$(find_python313)" || { log "no Python 3.13 interpreter found (pyenv or python3.13)"; exit 1; }
  log "creating venv with $PY313"
  rm -rf "$VENV"
  "$PY313" -m venv "$VENV"
fi

REQ="$ROOT/requirements-dev.txt"
STAMP="$VENV/.requirements.sha256"
if [ ! -f "$STAMP" ] || ! sha256sum --status -c "$STAMP" 2>/dev/null; then
  log "installing Python packages"
  "$VENV/bin/python" -m pip install -q --disable-pip-version-check -r "$REQ"
  sha256sum "$REQ" > "$STAMP"
fi

# Standard-14 substitutes: the CFF programs of Debian's URW OpenType fonts.
"$VENV/bin/python" "$ROOT/tools/extract_urw_cff.py" --quiet "$ROOT/resources/fonts/urw"

if [ "${CORVANE_SKIP_BUILD:-0}" != 1 ]; then
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPython_EXECUTABLE="$VENV/bin/python" >/dev/null
  fi
  log "building ($JOBS jobs)"
  cmake --build "$BUILD" -j "$JOBS" >&2
fi

export CORVANE_VENV="$VENV" CORVANE_BUILD="$BUILD" CORVANE_JOBS="$JOBS"
export PYTHONPATH="$BUILD/python${PYTHONPATH:+:$PYTHONPATH}"
