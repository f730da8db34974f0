#!/usr/bin/env bash
# Saving a work with 300 unchanged credits, as the work page saves it, through the loopback host:
# `reelhaven --serve` started on the library, one of its works given 300 credits of new people by a
# first save, then, once the warm-up is over, the saved work posted again as it came back, each save
# timed from outside with curl (HTTP included). Prints, per run (a fresh process each), the median
# of the saves, and over the runs min / median beside the anchor (the same work's work_details,
# timed the same way in the same process), the goal (2 ms) and whether it is met.
# Usage: bench/save_work_host.sh [build folder] [library folder] [runs] (defaults: build-rel,
# /tmp/rvh-library-bench/50000, 5). The library folder holds catalog.db, as bench/make_library
# writes it; it is copied first, so the saves leave it as it was.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/loopback_serve.sh" # sets tmp, removed at the end with the server
library_copy save_work_host "$@"
command -v jq >/dev/null || { echo "save_work_host: needs the jq program"; exit 1; }
work=$(sqlite3 "$library/catalog.db" "SELECT id FROM work WHERE deleted_at IS NULL AND parent_id IS NULL ORDER BY id LIMIT 1")
[ -n "$work" ] || { echo "save_work_host: the library has no work"; exit 1; }
details="{\"id\":\"$work\"}"
credits=300
saves=40
goal=2

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
least() { printf '%s\n' "$@" | sort -n | head -1; }

post() { # command, arguments: the milliseconds of the answer, which is left in $tmp/answer
  invoke "$1" "$2" "$tmp/answer" '%{http_code} %{time_total}\n' |
    awk -v what="$1" '$1 != 200 {print "save_work_host: " what " answered " $1 > "/dev/stderr"; exit 1}
                      {printf "%.2f\n", $2 * 1000}'
}

# The work's credits replaced by `credits` of people the library does not hold, ids of their own
# (the same in every run: the library is copied once, and the first run writes them).
with_credits() {
  jq -c --argjson n "$credits" '
    def id(group; i): (("00000000" + (group | tostring)) | .[-8:]) + "-0000-4000-8000-"
                      + (("000000000000" + (i | tostring)) | .[-12:]);
    {work: (.work | .credits = [range($n) as $i | {id: id(91; $i), personId: id(92; $i),
            personName: "Bench Person \($i)", role: (if $i < 5 then "director" else "cast" end)}
            + (if $i < 5 then {} else {character: "Part \($i)"} end)])}' "$1"
}

figures=(); anchors=()
for run in $(seq "$runs"); do
  serve "$binary" "$library" "$tmp/home-$run" "$tmp"
  post work_details "$details" >/dev/null
  with_credits "$tmp/answer" >"$tmp/first"
  post save_work "@$tmp/first" >/dev/null
  # the work as the save gave it back: what the page holds and posts again unchanged
  jq -c '{work: .value}' "$tmp/answer" >"$tmp/save"
  [ "$(jq '.work.credits | length' "$tmp/save")" = "$credits" ] ||
    { echo "save_work_host: the saved work came back without its $credits credits"; exit 1; }
  sleep 3 # the warm-up's reading ahead is over
  saved=(); read=()
  for _ in $(seq "$saves"); do
    saved+=("$(post save_work "@$tmp/save")")
    read+=("$(post work_details "$details")")
  done
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true
  server=""
  figures+=("$(median "${saved[@]}")"); anchors+=("$(median "${read[@]}")")
  echo "run $run: save_work median ${figures[-1]} ms, work_details ${anchors[-1]} ms ($saves of each)"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v lo="$(least "${figures[@]}")" -v med="$(median "${figures[@]}")" -v alo="$(least "${anchors[@]}")" \
  -v amed="$(median "${anchors[@]}")" -v g="$goal" -v n="$credits" \
  'BEGIN {printf "save_work %d unchanged credits %6.2f / %6.2f ms (min / median of runs), anchor work_details %6.2f / %6.2f ms, goal <= %d ms: %s\n",
          n, lo, med, alo, amed, g, (med <= g ? "met" : "missed")}'
