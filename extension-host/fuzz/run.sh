#!/usr/bin/env bash
# Builds the runtime fuzz target with clang-14, libFuzzer and AddressSanitizer, seeds it with the
# WAT fixtures, and runs it: `run.sh [seconds]` (default 180).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../build-fuzz-runtime}"
seconds="${1:-180}"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target runtime_fuzz -j "${JOBS:-4}"

corpus="$build/corpus"
mkdir -p "$corpus"
for f in "$here"/../tests/fixtures/*.wat; do
  wat2wasm --enable-threads --enable-memory64 "$f" -o "$corpus/seed-$(basename "$f" .wat).wasm"
done

ASAN_OPTIONS=detect_leaks=1 "$build/runtime_fuzz" "$corpus" -max_total_time="$seconds" -max_len=65536 \
  -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 -artifact_prefix="$build/"
