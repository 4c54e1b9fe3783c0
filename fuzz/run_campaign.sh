#!/usr/bin/env bash
# Coverage-guided fuzzing of every harness in fuzz/ with libFuzzer under ASan and UBSan.
#
#   fuzz/run_campaign.sh [--seconds N] [--jobs N] [--smoke] [harness ...]
#
# Builds the harnesses with clang into build-libfuzzer/ (incremental), then runs each one for N
# seconds (default 300), at most --jobs at a time (default: CORVANE_JOBS, else 3), with the PDF
# keyword dictionary fuzz/pdf.dict. A campaign keeps what it finds in build-libfuzzer/campaign/
# <harness>/corpus, so the next run goes on from there; --smoke (the test command) starts from the
# seeds in a scratch folder and keeps nothing. The seed folders fuzz/corpus/<harness> are only read.
# Crashing inputs are written to build-libfuzzer/campaign/<harness>/crash-*; the script prints
# one line of figures per harness and fails when any harness crashed, leaked, timed out or ran
# out of memory.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_PER_HARNESS=300
JOBS="${CORVANE_JOBS:-3}"
SMOKE=0
HARNESSES=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_PER_HARNESS="$2"; shift 2 ;;
    --jobs) JOBS="$2"; shift 2 ;;
    --smoke) SMOKE=1; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) HARNESSES+=("$1"); shift ;;
  esac
done

BUILD="$ROOT/build-libfuzzer"
VENV="${CORVANE_VENV:-$ROOT/.venv}"
CC_BIN="${CORVANE_FUZZ_CC:-clang}"
CXX_BIN="${CORVANE_FUZZ_CXX:-clang++}"
command -v "$CXX_BIN" >/dev/null || { echo "fuzz: $CXX_BIN not found (scripts/setup.sh installs clang)" >&2; exit 1; }

if [ ! -f "$BUILD/build.ninja" ]; then
  CC="$CC_BIN" CXX="$CXX_BIN" cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_SANITIZE=address,undefined -DCORVANE_BUILD_FUZZERS=ON -DCORVANE_LIBFUZZER=ON \
    -DCORVANE_BUILD_MODULE=OFF -DCORVANE_BUILD_TESTS=OFF -DPython_EXECUTABLE="$VENV/bin/python" >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS" >/dev/null

if [ "${#HARNESSES[@]}" -eq 0 ]; then
  for src in "$ROOT"/fuzz/*_fuzzer.cpp; do
    name="$(basename "$src" _fuzzer.cpp)"
    HARNESSES+=("$name")
  done
fi

WORK="$BUILD/campaign"
[ "$SMOKE" = 1 ] && WORK="$(mktemp -d "${TMPDIR:-/tmp}/corvane-fuzz.XXXXXX")"
mkdir -p "$WORK"

# One harness: its own corpus folder first (libFuzzer adds new inputs there), the seeds second.
run_one() {
  local name="$1" dir="$WORK/$1"
  mkdir -p "$dir/corpus"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp" "$BUILD/fuzz_$name" -max_total_time="$SECONDS_PER_HARNESS" -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -timeout=10 -dict="$ROOT/fuzz/pdf.dict" -artifact_prefix="$dir/" -print_final_stats=1 \
    -close_fd_mask=1 "$dir/corpus" "$ROOT/fuzz/corpus/$name" >"$dir/log" 2>&1
  echo $? >"$dir/rc"
}
export -f run_one
export WORK BUILD ROOT SECONDS_PER_HARNESS

echo "fuzz: ${#HARNESSES[@]} harnesses, ${SECONDS_PER_HARNESS}s each, $JOBS at a time, in $WORK"
printf '%s\n' "${HARNESSES[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {}

status=0
printf '%-20s %12s %8s %8s %8s %s\n' harness execs cov features corpus result
for name in "${HARNESSES[@]}"; do
  dir="$WORK/$name"
  rc="$(cat "$dir/rc" 2>/dev/null || echo 1)"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)"
  last="$(grep -E '^#[0-9]+.*cov: ' "$dir/log" | tail -1 || true)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  corp="$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")"
  result=ok
  if [ "$rc" != 0 ]; then
    result="FAILED (exit $rc): $(ls "$dir" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | head -3 | tr '\n' ' ')"
    status=1
  fi
  printf '%-20s %12s %8s %8s %8s %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
  if [ "$rc" != 0 ]; then
    grep -E 'ERROR: |runtime error|SUMMARY' "$dir/log" | head -5 | sed 's/^/    /'
  fi
done
if [ "$SMOKE" = 1 ]; then
  if [ "$status" = 0 ]; then rm -rf "$WORK"; else echo "fuzz: logs and inputs kept in $WORK"; fi
fi
exit $status
