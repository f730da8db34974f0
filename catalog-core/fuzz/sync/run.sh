#!/usr/bin/env bash
# Builds the unit state fuzz target with clang-14, libFuzzer (libclang-rt-14-dev), AddressSanitizer
# and UndefinedBehaviorSanitizer, seeds it with small states, and runs it: `run.sh [seconds]`
# (default 60).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../../build-fuzz-sync}"
seconds="${1:-60}"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# Builds one target, fills its corpus with the seeds and runs it:
# `fuzz target corpus-folder max-len artifact-prefix seed...`.
fuzz() {
  local target="$1" corpus="$build/$2" max_len="$3" prefix="$4"
  shift 4
  cmake --build "$build" --target "$target" -j "${JOBS:-4}"
  mkdir -p "$corpus"
  cp "$@" "$corpus/"
  local log="$build/$target.log" rc=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$build/$target" "$corpus" -max_total_time="$seconds" \
    -max_len="$max_len" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$build/$prefix-" \
    > "$log" 2>&1 || rc=$?
  grep -E "^#[0-9]+ *DONE|^stat::number_of_executed_units|^stat::peak_rss|ERROR|SUMMARY|^artifact" "$log" || true
  [ "$rc" -eq 0 ] || { echo "$target failed ($rc): see $log"; exit 1; }
}

fuzz state_fuzz corpus 16384 state "$here"/seeds/*.json

# The place's files and the place record: each decoder with its own seed, every seed for the record.
for decoder in batch snapshot head device seen format place; do
  if [ "$decoder" = place ]; then seeds=("$here"/place-seeds/*.json); else seeds=("$here/place-seeds/$decoder.json"); fi
  fuzz "place_${decoder}_fuzz" "corpus-place-$decoder" 65536 "place-$decoder" "${seeds[@]}"
done

# The readers of remote listings: the WebDAV multistatus and the S3 ListBucketResult.
for reader in multistatus listbucket; do
  fuzz "listing_${reader}_fuzz" "corpus-listing-$reader" 65536 "listing-$reader" "$here/listing-seeds/$reader.xml"
done

# What Google sends: the loopback request head, the token answer, a listing page, the account and
# a creation answer.
for reader in request token page about created; do
  fuzz "drive_${reader}_fuzz" "corpus-drive-$reader" 20000 "drive-$reader" "$here"/drive-seeds/*
done
