#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the C++ unit tests (CTest/GoogleTest), the Python
# tests (pytest), then the parser and interpreter tests and fuzz harnesses under ASan/UBSan.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
cd "$ROOT"

status=0
echo "== C++ unit tests"
ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure || status=1

echo "== Wheel (installed alone by tests/python/test_wheel_install.py)"
# Built once per run, incrementally in its own build folder, from the local packages only.
rm -rf "$BUILD/wheel"
if CMAKE_BUILD_PARALLEL_LEVEL="$JOBS" "$VENV/bin/python" -m pip wheel "$ROOT" --no-build-isolation --no-deps \
     --no-index -q -w "$BUILD/wheel" -Cbuild-dir="$BUILD/wheel-build"; then
  CORVANE_WHEEL="$(ls "$BUILD"/wheel/corvane_core-*.whl)"
  export CORVANE_WHEEL
else
  echo "wheel build failed"
  status=1
fi

echo "== Python tests"
set +e
"$VENV/bin/python" -m pytest -q tests/python
rc=$?
set -e
if [ "$rc" -eq 5 ]; then rc=0; fi  # no tests collected
[ "$rc" -eq 0 ] || status=1

if [ "${CORVANE_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== C++ tests and fuzz harnesses under AddressSanitizer + UndefinedBehaviorSanitizer"
  SAN="$ROOT/build-asan"
  if [ ! -f "$SAN/build.ninja" ]; then
    cmake -S "$ROOT" -B "$SAN" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=address,undefined \
      -DCORVANE_BUILD_MODULE=OFF -DCORVANE_BUILD_FUZZERS=ON -DPython_EXECUTABLE="$VENV/bin/python" >/dev/null
  fi
  cmake --build "$SAN" -j "$JOBS"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp" ctest --test-dir "$SAN" -j "$JOBS" --output-on-failure || status=1
fi

if [ "${CORVANE_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== multi-threaded tests under ThreadSanitizer"
  TSAN="$ROOT/build-tsan"
  if [ ! -f "$TSAN/build.ninja" ]; then
    cmake -S "$ROOT" -B "$TSAN" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=thread \
      -DCORVANE_BUILD_MODULE=OFF -DPython_EXECUTABLE="$VENV/bin/python" >/dev/null
  fi
  cmake --build "$TSAN" -j "$JOBS"
  # Tests that share one document between threads; PDFium is not instrumented, so its tests stay out.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$TSAN" -j "$JOBS" --output-on-failure -R 'Concurren|Thread|Parallel|Determinis' -E 'Pdfium|PagePreview' || status=1
fi

if [ "${CORVANE_SKIP_SANITIZERS:-0}" != 1 ] && [ "${CORVANE_SKIP_LIBFUZZER:-0}" != 1 ]; then
  echo "== coverage-guided fuzzing: every harness ~20 s from its seeds (libFuzzer, ASan, UBSan)"
  bash "$ROOT/fuzz/run_campaign.sh" --smoke --seconds "${CORVANE_FUZZ_SECONDS:-20}" --jobs "$JOBS" || status=1
fi

echo "== finished in ${SECONDS}s"
exit $status
