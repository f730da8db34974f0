#!/usr/bin/env bash
# Builds the updater's fuzz targets with clang-14, libFuzzer and AddressSanitizer with
# UndefinedBehaviorSanitizer, seeds them with a manifest and a key and signature made by the minisign
# tool (when it is there), and runs each: `run.sh [seconds]` (default 60, shared by the three).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../../build-fuzz-updater}"
seconds="${1:-60}"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${JOBS:-4}"

for t in manifest key signature; do mkdir -p "$build/corpus-$t"; done
if [ -z "$(ls -A "$build/corpus-key")" ] && command -v minisign >/dev/null; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  minisign -G -W -f -p "$work/k.pub" -s "$work/k.sec" >/dev/null
  printf 'release' >"$work/r.tar.gz"
  minisign -S -s "$work/k.sec" -m "$work/r.tar.gz" -t "timestamp:1 version:0.9.1" </dev/null >/dev/null
  base64 -w0 "$work/k.pub" >"$build/corpus-key/file"
  sed -n 2p "$work/k.pub" >"$build/corpus-key/line"
  base64 -w0 "$work/r.tar.gz.minisig" >"$build/corpus-signature/sig"
  printf '{"version":"0.9.1","notes":"n","pub_date":"2026-12-01T10:00:00Z","platforms":{"linux-x86_64":{"url":"https://a/b","signature":"%s"}}}' \
    "$(cat "$build/corpus-signature/sig")" >"$build/corpus-manifest/platforms"
  printf '{"version":"1.0.0-rc.1+b","url":"https://a/b","signature":"c2ln"}' >"$build/corpus-manifest/flat"
fi

share=$(( seconds / 3 > 0 ? seconds / 3 : 1 ))
for t in manifest key signature; do
  echo "== updater_${t}_fuzz for ${share} s"
  log="$build/updater_${t}_fuzz.log"
  rc=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$build/updater_${t}_fuzz" "$build/corpus-$t" \
    -max_total_time="$share" -max_len=65536 -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$build/updater_${t}-" >"$log" 2>&1 || rc=$?
  grep -E "^#[0-9]+ *DONE|^stat::number_of_executed_units|ERROR: |SUMMARY|^artifact" "$log" || true
  [ "$rc" -eq 0 ] || { echo "updater_${t}_fuzz failed ($rc): see $log"; exit 1; }
done
