#!/usr/bin/env bash
# Cold start of the loopback host: from starting `reelhaven --serve` on a library to the answer of
# its first command (get_settings), then to that of the first works listing (library_ids, which
# also makes the kept order), over several runs; and `reelhaven --version`. The first command is
# written by this shell itself on a socket, as a page that is already open sends it: starting a curl
# process (binding libcurl and its libraries) would be counted otherwise; that start is printed beside.
# Prints each run and the min / median, then the first answer beside its anchor (sqlite3 opening the
# same catalogue and counting its works) and its goal. Usage: bench/cold_start.sh [build folder] [library folder] [runs]
# (defaults: build-rel, /tmp/rvh-library-bench/50000, 10). The library folder holds catalog.db, as
# bench/make_library writes it; it is copied first.
set -euo pipefail
# times from the shell's own clock (microseconds): a `date` process would add its start to each
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/loopback_serve.sh" # sets tmp, removed at the end with the server
library_copy cold_start "${1:-build-rel}" "${2:-/tmp/rvh-library-bench/50000}" "${3:-10}"
goal=20

query='{"query":{"sort":"title","descending":false,"titleLanguage":"en"}}'
# get_settings written on a socket by bash: prints the answer's HTTP status
first_answer() {
  local port=${base##*:} status
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'POST /invoke/get_settings HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nX-Reelhaven-Token: %s\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}' \
    "$port" "$token" >&3
  read -r _ status _ <&3
  cat <&3 >"$tmp/answer"
  exec 3<&-
  echo "$status"
}
times=()
listings=()
for run in $(seq "$runs"); do
  start=${EPOCHREALTIME/./}
  serve "$binary" "$library" "$tmp/home-$run" "$tmp"
  post() { invoke "$1" "$2" "$tmp/answer"; } # command, arguments
  first=$(first_answer)
  answered=${EPOCHREALTIME/./}
  [ "$first" = 200 ] || { echo "cold_start: get_settings answered $first: $(head -c 300 "$tmp/answer")"; exit 1; }
  status=$(post library_ids "$query")
  end=${EPOCHREALTIME/./}
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true
  server=""
  [ "$status" = 200 ] || { echo "cold_start: library_ids answered $status: $(head -c 300 "$tmp/answer")"; exit 1; }
  ms=$(( (answered - start) / 1000 ))
  listing=$(( (end - start) / 1000 ))
  times+=("$ms")
  listings+=("$listing")
  echo "run $run: first answer ${ms} ms, first listing ${listing} ms"
done
version=()
for run in $(seq "$runs"); do
  start=${EPOCHREALTIME/./}
  env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --version >/dev/null
  version+=("$(( (${EPOCHREALTIME/./} - start) / 1000 ))")
done
summary() { # label, then the times
  local label=$1
  shift
  local sorted
  sorted=$(printf '%s\n' "$@" | sort -n)
  echo "$label over $runs runs: min $(head -n1 <<<"$sorted") ms, median $(sed -n "$(( ($# + 1) / 2 ))p" <<<"$sorted") ms"
}
# The anchor: a process that opens the same catalogue and counts its works.
counts=()
for run in $(seq "$runs"); do
  start=${EPOCHREALTIME/./}
  sqlite3 "$library/catalog.db" "SELECT count(*) FROM work" >/dev/null
  counts+=("$(( (${EPOCHREALTIME/./} - start) / 1000 ))")
done
summary "reelhaven --serve to the first answer" "${times[@]}"
summary "reelhaven --serve to the first works listing" "${listings[@]}"
summary "reelhaven --version" "${version[@]}"
summary "sqlite3 opening the catalogue and counting" "${counts[@]}"
# What the first answer would also count with a curl process sending it.
clients=()
for run in $(seq "$runs"); do
  start=${EPOCHREALTIME/./}
  curl --silent --output /dev/null http://127.0.0.1:1/ || true
  clients+=("$(( (${EPOCHREALTIME/./} - start) / 1000 ))")
done
summary "a curl process starting (not counted above)" "${clients[@]}"
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
least() { printf '%s\n' "$@" | sort -n | head -1; }
awk -v lo="$(least "${times[@]}")" -v med="$(median "${times[@]}")" -v v="$(median "${version[@]}")" \
  -v q="$(median "${counts[@]}")" -v g="$goal" \
  'BEGIN {printf "%-34s %5d / %5d ms (min / median), anchor --version %d ms, sqlite3 open and count %d ms, goal <= %d ms: %s\n",
          "cold start to the first answer", lo, med, v, q, g, (med <= g ? "met" : "missed")}'
