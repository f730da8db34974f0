#!/usr/bin/env bash
# What an idle `reelhaven --serve` holds: started anew on the library, sent the page's first calls
# one after the other, then left alone for 15 s; its resident memory, its peak (VmHWM) and its
# threads are read from /proc. Prints, per run, those and the split of the resident memory; then
# the median over the runs beside the anchor (a bare sqlite3 process that opened the same catalogue
# and counted its works, and the 41 MB the program held before the kept listings came) and the
# goal (at most 50 MB below 100,000 works; at most 16 threads at any size) and whether it is met.
# Usage: bench/idle_memory.sh [build folder] [library folder] [runs] (defaults: build-rel,
# /tmp/rvh-library-bench/50000, 3). The library folder holds catalog.db, as bench/make_library
# writes it; it is copied first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/loopback_serve.sh" # sets tmp, removed at the end with the server
library_copy idle_memory "${1:-build-rel}" "${2:-/tmp/rvh-library-bench/50000}" "${3:-3}"
db="$library/catalog.db"
works=$(sqlite3 "$db" "SELECT count(*) FROM work WHERE deleted_at IS NULL AND parent_id IS NULL")
idle_seconds=15
before_kept_mb=41
goal_mb=50
goal_threads=16
(( works > 100000 )) && goal_mb=""

query='{"query":{"sort":"title","descending":false,"titleLanguage":""}}'
# The page's calls as it opens on the works, then its statistics page.
calls=(
  "get_settings|{}"
  "reference_data|{}"
  "library_ids|$query"
  "library_facets|{\"scope\":{}}"
  "edition_ids|$query"
  "collection_statistics|{}"
)

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
status_mb() { awk -v k="$2:" '$1 == k {printf "%.1f\n", $2 / 1024}' "/proc/$1/status"; } # pid, field
status_n() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
rollup_mb() { awk -v k="$2:" '$1 == k {printf "%.1f", $2 / 1024}' "/proc/$1/smaps_rollup"; }

rss=(); peak=(); threads=()
for run in $(seq "$runs"); do
  # the original titles shown, as the queries' titleLanguage "" has it: the warm-up then reads
  # ahead in the language the page asks in, as it does for a user
  mkdir -p "$tmp/home-$run/.config/com.reelhaven.desktop"
  printf '{"titleDisplay":"original"}\n' >"$tmp/home-$run/.config/com.reelhaven.desktop/settings.json"
  serve "$binary" "$library" "$tmp/home-$run" "$tmp"
  for call in "${calls[@]}"; do
    IFS='|' read -r command arguments <<<"$call"
    status=$(invoke "$command" "$arguments" "$tmp/answer")
    [ "$status" = 200 ] || { echo "idle_memory: $command answered $status: $(head -c 300 "$tmp/answer")"; exit 1; }
  done
  sleep "$idle_seconds"
  r=$(status_mb "$server" VmRSS); p=$(status_mb "$server" VmHWM); t=$(status_n "$server" Threads)
  echo "run $run: idle ${r} MB (anonymous $(rollup_mb "$server" Anonymous) MB, file $(rollup_mb "$server" Rss | awk -v a="$(rollup_mb "$server" Anonymous)" '{printf "%.1f", $1 - a}') MB), peak ${p} MB, $t threads"
  kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true
  server=""
  rss+=("$r"); peak+=("$p"); threads+=("$t")
done

# The anchor: sqlite3 reads its own status from a child shell once it has counted the works.
anchor=$(sqlite3 "$db" "SELECT count(*) FROM work;" ".shell grep VmRSS: /proc/\$PPID/status" |
  awk '$1 == "VmRSS:" {printf "%.1f", $2 / 1024}')

echo "an idle --serve after the page's first calls and ${idle_seconds} s, $works works, $runs runs (median); load: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v r="$(median "${rss[@]}")" -v p="$(median "${peak[@]}")" -v a="$anchor" -v b="$before_kept_mb" -v g="$goal_mb" \
  'BEGIN {printf "%-34s %7.1f MB (peak %7.1f MB), anchor sqlite3 %5.1f MB, before the kept listings %d MB, ",
          "idle memory", r, p, a, b;
          if (g == "") print "no goal named at this size"; else printf "goal <= %d MB: %s\n", g, (r <= g ? "met" : "missed")}'
awk -v t="$(median "${threads[@]}")" -v g="$goal_threads" \
  'BEGIN {printf "%-34s %7d, anchor sqlite3 1, goal <= %d: %s\n", "idle threads", t, g, (t <= g ? "met" : "missed")}'
