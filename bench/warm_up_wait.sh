#!/usr/bin/env bash
# What a command waits for the warm-up: `reelhaven --serve` started on a library, and at once after
# its serving line one command sent every 20 ms for two seconds (work_details and save_work in
# turn, the save writing the same work again), each timed from outside with curl. Prints, for each
# run, the slowest of each kind; then the median over the runs of that slowest, beside the same
# command sent once the warm-up is over (the anchor), the goal (at most 50 ms waited: slowest minus
# anchor) and whether it is met. Run in each mode of the library view, as the page was left: works
# (the warm-up reads the works order first) and editions (it reads the editions order first).
# Usage: bench/warm_up_wait.sh [build folder] [library folder] [runs]
# (defaults: build-rel, /tmp/rvh-library-bench/50000, 5). The library folder holds catalog.db, as
# bench/make_library writes it; it is copied first, so the saves leave it as it was.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/loopback_serve.sh" # sets tmp, removed at the end with the server
library_copy warm_up_wait "$@"
work=$(sqlite3 "$library/catalog.db" "SELECT id FROM work WHERE deleted_at IS NULL AND parent_id IS NULL ORDER BY id LIMIT 1")
title=$(sqlite3 "$library/catalog.db" "SELECT replace(original_title, '\"', '') FROM work WHERE id = '$work'")
details="{\"id\":\"$work\"}"

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# the home's settings.json with the library view left in MODE
settle_mode() { # home, mode
  local config="$1/.config/com.reelhaven.desktop"
  mkdir -p "$config"
  printf '{"library":{"mode":"%s"}}\n' "$2" >"$config/settings.json"
}

row() { # name, slowest list, calm list
  local name="$1"; shift
  local slowest calm
  slowest=$(median "${@:1:$runs}")
  calm=$(median "${@:$((runs + 1))}")
  awk -v n="$name" -v s="$slowest" -v c="$calm" -v w="$(du -m "$source_library/catalog.db" | cut -f1)" \
    'BEGIN {waited = s - c; printf "%-45s %8.1f ms slowest (median of runs), %6.1f ms after the warm-up: waited %6.1f ms, goal <= 50: %s  (%s MB library)\n",
            n, s, c, waited, (waited <= 50 ? "met" : "missed"), w}'
}
echo "title of the work: $title; load: $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in works editions; do
  slow_details=(); slow_saves=(); calm_details=(); calm_saves=()
  for run in $(seq "$runs"); do
    settle_mode "$tmp/home-$mode-$run" "$mode"
    serve "$binary" "$library" "$tmp/home-$mode-$run" "$tmp"
    post() { # command, arguments: the milliseconds of the answer
      invoke "$1" "$2" "$tmp/answer" '%{http_code} %{time_total}\n' |
        awk -v what="$1" '$1 != 200 {print "warm_up_wait: " what " answered " $1 > "/dev/stderr"; exit 1}
                          {printf "%.1f\n", $2 * 1000}'
    }
    # the first call, at once after the serving line, counts as the others do
    worst_details=$(post work_details "$details")
    save="{\"work\":$(jq -c '.work' "$tmp/answer")}"
    worst_save=0
    for i in $(seq 50); do
      if (( i % 2 )); then
        ms=$(post work_details "$details")
        worst_details=$(awk -v a="$worst_details" -v b="$ms" 'BEGIN {print (b > a ? b : a)}')
      else
        ms=$(post save_work "$save")
        worst_save=$(awk -v a="$worst_save" -v b="$ms" 'BEGIN {print (b > a ? b : a)}')
      fi
      sleep 0.02
    done
    # once the warm-up is over: the same calls on a quiet library
    sleep 3
    calm_d=$(post work_details "$details")
    calm_s=$(post save_work "$save")
    kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true
    server=""
    echo "run $run ($mode): slowest work_details $worst_details ms, save_work $worst_save ms; after the warm-up $calm_d / $calm_s ms"
    slow_details+=("$worst_details"); slow_saves+=("$worst_save"); calm_details+=("$calm_d"); calm_saves+=("$calm_s")
  done
  row "work_details during the warm-up ($mode)" "${slow_details[@]}" "${calm_details[@]}"
  row "save_work during the warm-up ($mode)" "${slow_saves[@]}" "${calm_saves[@]}"
done
