#!/usr/bin/env bash
# Two libraries syncing through a folder place, each in its own `reelhaven --serve --library DIR`
# with its own HOME, driven with curl: create, join with its safety copy, edits both ways, the
# maintenance commands, a place that goes missing and comes back, and the exit that waits for a
# last cycle when a change is pending. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="$build/app/reelhaven"
py=/usr/bin/python3
for tool in curl "$py"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "sync: $tool is missing"
    echo "RESULT 0 1"
    exit 1
  fi
done
if [ ! -x "$binary" ]; then
  echo "sync: $binary is not built"
  echo "RESULT 0 1"
  exit 1
fi

tmp=$(mktemp -d)
source "$root/scripts/testing/serve.sh"
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
id() { printf '01900000-0000-7000-8000-%012d' "$1"; }
place="$tmp/place"
place_json="{\"kind\":\"folder\",\"path\":\"$place\"}"

# One server per library, each with a HOME of its own; `use NAME` points post at it.
start_library() { # name
  local home="$tmp/$1/home"
  mkdir -p "$home"
  : >"$tmp/server.out"
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    "$binary" --serve --library "$tmp/$1/library" >"$tmp/$1.out" 2>"$tmp/$1.err" &
  local pid=$!
  pids+=("$pid")
  local line=""
  for _ in $(seq 300); do
    line=$(head -n 1 "$tmp/$1.out" 2>/dev/null)
    [ -n "$line" ] && break
    sleep 0.1
  done
  eval "base_$1=\$(sed -E -n 's#^serving at (http://127\\.0\\.0\\.1:[0-9]+)/\\?token=(.*)\$#\\1#p' <<<\"\$line\")"
  eval "token_$1=\$(sed -E -n 's#^serving at (http://127\\.0\\.0\\.1:[0-9]+)/\\?token=(.*)\$#\\2#p' <<<\"\$line\")"
  eval "pid_$1=$pid"
  eval "[ -n \"\$base_$1\" ]"
}
use() { eval "base=\$base_$1 token=\$token_$1 server_pid=\$pid_$1"; }
has_work() { # n: the work is in the open library (a cycle of the background may have brought it)
  post work_details "{\"id\":\"$(id "$1")\"}"
  status_is 200
}
lacks_work() { ! has_work "$1"; }

check "library A starts" start_library a
check "library B starts" start_library b

use a
post save_work "{\"work\":{\"id\":\"$(id 1)\",\"kind\":\"movie\",\"originalTitle\":\"Alpha\"}}"
post sync_status '{}'
check "A does not sync yet" answer_is 'v["syncs"] is False and list(v) == ["syncs","place","placeLabel","device","deviceName","sample","running","error","last","report","images","duplicates"]'
post sync_inspect "{\"place\":$place_json}"
check "an empty place holds no library" answer_is 'v["library"] is False'
post sync_create "{\"place\":$place_json}"
check "A creates the place" answer_is 'v["syncs"] is True and v["place"]["kind"] == "folder"'
check "the place has its format file" test -f "$place/format.json"

use b
post save_work "{\"work\":{\"id\":\"$(id 2)\",\"kind\":\"movie\",\"originalTitle\":\"Beta\"}}"
post sync_create "{\"place\":$place_json}"
check "a second create is refused" answer_is 'v["code"] == "sync.exists"'
post sync_join "{\"place\":$place_json}"
check "B joins with a safety copy" answer_is 'v["status"]["syncs"] is True and isinstance(v["backup"], str)'
check "A's work is in B" has_work 1
post sync_peers '{}'
check "B sees both devices" answer_is 'len(v) == 2'

post save_work "{\"work\":{\"id\":\"$(id 3)\",\"kind\":\"movie\",\"originalTitle\":\"Gamma\"}}"
post sync_now '{}'
check "B's cycle completes" answer_is 'v["error"] is None and v["report"] is not None'
use a
post sync_now '{}'
check "A receives B's edit" has_work 3
check "a work never saved is not found" lacks_work 9

# The place goes missing: the cycle fails, nothing is lost, and it comes back.
mv "$place" "$tmp/away"
post save_work "{\"work\":{\"id\":\"$(id 4)\",\"kind\":\"movie\",\"originalTitle\":\"Delta\"}}"
post sync_now '{}'
check "a missing place shows in the status" answer_is 'isinstance(v["error"], str)'
mv "$tmp/away" "$place"
post sync_now '{}'
check "the place back, the cycle completes" answer_is 'v["error"] is None'
use b
post sync_now '{}'
check "the edit made meanwhile arrives" has_work 4

post sync_log '{}'
check "the log is a list" answer_is 'isinstance(v, list)'
post sync_set_secret '{"secret":"unused"}'
check "a folder place takes a secret and keeps none" answer_is 'v["syncs"] is True and v["error"] is None'
post set_sync_device_name '{"name":"  Attic  "}'
check "the device name is trimmed" answer_is 'v["deviceName"] == "Attic"'
post sync_dismiss_duplicates '{}'
check "no duplicates are left" answer_is 'v["duplicates"] == 0'

# A change pending at exit goes out in a last cycle before the program ends.
post save_work "{\"work\":{\"id\":\"$(id 5)\",\"kind\":\"movie\",\"originalTitle\":\"Epsilon\"}}"
kill -TERM "$pid_b"
wait "$pid_b" 2>/dev/null
use a
post sync_now '{}'
check "the edit pending at B's exit arrives" has_work 5

post sync_stop '{}'
check "A stops syncing" answer_is 'v["syncs"] is False and v["error"] is None'
post sync_peers '{}'
check "a library that does not sync has no peers" answer_is 'v == []'

stop_server
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
