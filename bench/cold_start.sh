#!/usr/bin/env bash
# Cold start of the loopback host: from starting `reelhaven --serve` on a library to the answer of
# its first command (get_settings), then to that of the first works listing (library_ids, which
# also makes the kept order), over several runs; and `reelhaven --version`. Prints each run and the
# min / median. Usage: bench/cold_start.sh [build folder] [library folder] [runs]
# (defaults: build-rel, /tmp/rvh-library-bench/50000, 10). The library folder holds catalog.db, as
# bench/make_library writes it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build-rel}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
library="${2:-/tmp/rvh-library-bench/50000}"
runs="${3:-10}"
binary="$build/app/reelhaven"
[ -x "$binary" ] || { echo "cold_start: $binary is not built"; exit 1; }
[ -f "$library/catalog.db" ] || { echo "cold_start: $library/catalog.db is missing (bench/make_library writes one)"; exit 1; }

source "$root/bench/loopback_serve.sh" # sets tmp, removed at the end with the server

query='{"query":{"sort":"title","descending":false,"titleLanguage":"en"}}'
times=()
listings=()
for run in $(seq "$runs"); do
  start=$(date +%s%N)
  serve "$binary" "$library" "$tmp/home-$run" "$tmp"
  post() { invoke "$1" "$2" "$tmp/answer"; } # command, arguments
  first=$(post get_settings '{}')
  answered=$(date +%s%N)
  [ "$first" = 200 ] || { echo "cold_start: get_settings answered $first: $(head -c 300 "$tmp/answer")"; exit 1; }
  status=$(post library_ids "$query")
  end=$(date +%s%N)
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true
  server=""
  [ "$status" = 200 ] || { echo "cold_start: library_ids answered $status: $(head -c 300 "$tmp/answer")"; exit 1; }
  ms=$(( (answered - start) / 1000000 ))
  listing=$(( (end - start) / 1000000 ))
  times+=("$ms")
  listings+=("$listing")
  echo "run $run: first answer ${ms} ms, first listing ${listing} ms"
done
version=()
for run in $(seq "$runs"); do
  start=$(date +%s%N)
  env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --version >/dev/null
  version+=("$(( ($(date +%s%N) - start) / 1000000 ))")
done
summary() { # label, then the times
  local label=$1
  shift
  local sorted
  sorted=$(printf '%s\n' "$@" | sort -n)
  echo "$label over $runs runs: min $(head -n1 <<<"$sorted") ms, median $(sed -n "$(( ($# + 1) / 2 ))p" <<<"$sorted") ms"
}
summary "reelhaven --serve to the first answer" "${times[@]}"
summary "reelhaven --serve to the first works listing" "${listings[@]}"
summary "reelhaven --version" "${version[@]}"
