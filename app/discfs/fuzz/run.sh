#!/usr/bin/env bash
# Builds the disc image fuzz target with clang-14, libFuzzer and AddressSanitizer with
# UndefinedBehaviorSanitizer, seeds it with small images made by genisoimage and xorriso (when they
# are there), and runs it: `run.sh [seconds]` (default 60).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../../build-fuzz-discfs}"
seconds="${1:-60}"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target disc_image_fuzz -j "${JOBS:-4}"

corpus="$build/corpus"
mkdir -p "$corpus"
if [ -z "$(ls -A "$corpus")" ] && command -v genisoimage >/dev/null; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/tree/VIDEO_TS" "$work/tree/Sub Folder"
  printf 'DVDVIDEO-VMG' >"$work/tree/VIDEO_TS/VIDEO_TS.IFO"
  printf 'a file with a long Mixed-Case name\n' >"$work/tree/Sub Folder/A Long Mixed-Case Name.txt"
  genisoimage -quiet -o "$corpus/plain.iso" "$work/tree"
  genisoimage -quiet -J -o "$corpus/joliet.iso" "$work/tree"
  genisoimage -quiet -udf -o "$corpus/udf.iso" "$work/tree"
  if command -v xorriso >/dev/null; then xorriso -as mkisofs -quiet -R -o "$corpus/rr.iso" "$work/tree" 2>/dev/null; fi
fi

echo "== disc_image_fuzz for ${seconds} s"
log="$build/disc_image_fuzz.log"
rc=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$build/disc_image_fuzz" "$corpus" \
  -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
  -artifact_prefix="$build/disc_image-" >"$log" 2>&1 || rc=$?
grep -E "^#[0-9]+ *DONE|^stat::number_of_executed_units|^stat::peak_rss|ERROR: |SUMMARY|^artifact" "$log" || true
[ "$rc" -eq 0 ] || { echo "disc_image_fuzz failed ($rc): see $log"; exit 1; }
