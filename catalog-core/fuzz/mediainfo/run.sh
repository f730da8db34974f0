#!/usr/bin/env bash
# Builds the disc structure fuzz targets with clang-14, libFuzzer (libclang-rt-14-dev) and
# AddressSanitizer with UndefinedBehaviorSanitizer, seeds them from the test-side builders and the
# DVD folders dvdauthor makes (when ffmpeg and dvdauthor are there), and runs each one:
# `run.sh [seconds per target]` (default 60).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../../build-fuzz-media}"
seconds="${1:-60}"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target ifo_fuzz mpls_fuzz clpi_fuzz media_fuzz_seeds -j "${JOBS:-4}"

corpus="$build/corpus"
mkdir -p "$corpus/ifo" "$corpus/mpls" "$corpus/clpi"
"$build/media_fuzz_seeds" "$corpus"
if command -v ffmpeg >/dev/null && command -v dvdauthor >/dev/null && [ ! -e "$corpus/ifo/authored-VIDEO_TS.IFO" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 \
    -t 2 -target pal-dvd "$work/a.mpg"
  printf '<dvdauthor dest="%s/DVD"><vmgm/><titleset><titles><pgc><vob file="%s/a.mpg" chapters="0,1"/></pgc><pgc><vob file="%s/a.mpg"/></pgc></titles></titleset></dvdauthor>\n' \
    "$work" "$work" "$work" > "$work/dvd.xml"
  VIDEO_FORMAT=PAL dvdauthor -x "$work/dvd.xml" >/dev/null 2>&1
  cp "$work/DVD/VIDEO_TS/VIDEO_TS.IFO" "$corpus/ifo/authored-VIDEO_TS.IFO"
  cp "$work/DVD/VIDEO_TS/VTS_01_0.IFO" "$corpus/ifo/authored-VTS_01_0.IFO"
fi

status=0
for target in ifo mpls clpi; do
  echo "== ${target}_fuzz for ${seconds} s"
  log="$build/${target}_fuzz.log"
  rc=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$build/${target}_fuzz" "$corpus/$target" \
    -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/${target}-" > "$log" 2>&1 || rc=$?
  grep -E "^#[0-9]+ *DONE|^stat::number_of_executed_units|^stat::peak_rss|ERROR|SUMMARY|^artifact" "$log" || true
  [ "$rc" -eq 0 ] || { echo "${target}_fuzz failed ($rc): see $log"; status=1; }
done
exit $status
