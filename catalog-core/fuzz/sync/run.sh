#!/usr/bin/env bash
# Builds the unit state fuzz target with clang-14, libFuzzer (libclang-rt-14-dev), AddressSanitizer
# and UndefinedBehaviorSanitizer, seeds it with small states, and runs it: `run.sh [seconds]`
# (default 60).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../../build-fuzz-sync}"
seconds="${1:-60}"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target state_fuzz -j "${JOBS:-4}"

corpus="$build/corpus"
mkdir -p "$corpus"
cp "$here"/seeds/*.json "$corpus/"
log="$build/state_fuzz.log"
rc=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$build/state_fuzz" "$corpus" -max_total_time="$seconds" \
  -max_len=16384 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$build/state-" > "$log" 2>&1 || rc=$?
grep -E "^#[0-9]+ *DONE|^stat::number_of_executed_units|^stat::peak_rss|ERROR|SUMMARY|^artifact" "$log" || true
[ "$rc" -eq 0 ] || { echo "state_fuzz failed ($rc): see $log"; exit 1; }

# The place's files and the place record: each decoder with its own seed, every seed for the record.
for decoder in batch snapshot head device seen format place; do
  cmake --build "$build" --target "place_${decoder}_fuzz" -j "${JOBS:-4}"
  pcorpus="$build/corpus-place-$decoder"
  mkdir -p "$pcorpus"
  if [ "$decoder" = place ]; then cp "$here"/place-seeds/*.json "$pcorpus/"; else cp "$here/place-seeds/$decoder.json" "$pcorpus/"; fi
  plog="$build/place_${decoder}_fuzz.log"
  prc=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$build/place_${decoder}_fuzz" "$pcorpus" \
    -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/place-$decoder-" > "$plog" 2>&1 || prc=$?
  grep -E "^#[0-9]+ *DONE|^stat::number_of_executed_units|^stat::peak_rss|ERROR|SUMMARY|^artifact" "$plog" || true
  [ "$prc" -eq 0 ] || { echo "place_${decoder}_fuzz failed ($prc): see $plog"; exit 1; }
done

# The readers of remote listings: the WebDAV multistatus and the S3 ListBucketResult.
for reader in multistatus listbucket; do
  cmake --build "$build" --target "listing_${reader}_fuzz" -j "${JOBS:-4}"
  lcorpus="$build/corpus-listing-$reader"
  mkdir -p "$lcorpus"
  cp "$here/listing-seeds/$reader.xml" "$lcorpus/"
  llog="$build/listing_${reader}_fuzz.log"
  lrc=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$build/listing_${reader}_fuzz" "$lcorpus" \
    -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/listing-$reader-" > "$llog" 2>&1 || lrc=$?
  grep -E "^#[0-9]+ *DONE|^stat::number_of_executed_units|^stat::peak_rss|ERROR|SUMMARY|^artifact" "$llog" || true
  [ "$lrc" -eq 0 ] || { echo "listing_${reader}_fuzz failed ($lrc): see $llog"; exit 1; }
done

# What Google sends: the loopback request head, the token answer, a listing page, the account and
# a creation answer.
for reader in request token page about created; do
  cmake --build "$build" --target "drive_${reader}_fuzz" -j "${JOBS:-4}"
  dcorpus="$build/corpus-drive-$reader"
  mkdir -p "$dcorpus"
  cp "$here"/drive-seeds/* "$dcorpus/"
  dlog="$build/drive_${reader}_fuzz.log"
  drc=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$build/drive_${reader}_fuzz" "$dcorpus" \
    -max_total_time="$seconds" -max_len=20000 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/drive-$reader-" > "$dlog" 2>&1 || drc=$?
  grep -E "^#[0-9]+ *DONE|^stat::number_of_executed_units|^stat::peak_rss|ERROR|SUMMARY|^artifact" "$dlog" || true
  [ "$drc" -eq 0 ] || { echo "drive_${reader}_fuzz failed ($drc): see $dlog"; exit 1; }
done
