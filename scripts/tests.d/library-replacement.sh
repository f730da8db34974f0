#!/usr/bin/env bash
# The commands that replace or move the whole library folder, against the test program's
# `--serve` (`reelhaven_test_host`, which can end itself at a named step of a swap or a move, as a
# crash would): a restore, a JSON import and a move each ended at every step, then killed with
# SIGKILL at random moments. After every restart the library opens with every answered write (or
# with the archive's content where the replacement went through) and is never a new empty one.
# Also: a backup aimed into the library is refused and the database stays whole.
# Moves to another file system (a tmpfs mounted for the run where that is allowed, else /dev/shm)
# are killed at their steps and at random moments while a writer runs: every answered write is
# there after the restart, and no copy of the library is left that the program did not report.
# RVH_KILL_TRIALS (default 3) kills per command, RVH_MOVE_KILLS (default 20) kills of moves across
# file systems, RVH_KILL_SEED (default 20261228) seeds the moments.
# Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="$build/app/reelhaven_test_host"
py=/usr/bin/python3
for tool in curl sqlite3 "$py"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "library-replacement: $tool is missing"
    echo "RESULT 0 1"
    exit 1
  fi
done
if [ ! -x "$binary" ]; then
  echo "library-replacement: $binary is not built"
  echo "RESULT 0 1"
  exit 1
fi
trials="${RVH_KILL_TRIALS:-3}"
seed="${RVH_KILL_SEED:-20261228}"
RANDOM=$seed
echo "library-replacement: $trials kills per command, seed $seed (RVH_KILL_SEED)"

tmp=$(mktemp -d)
source "$root/scripts/testing/serve.sh"
mounted=
finish() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "$mounted" ] && umount "$mounted"
  stop_started
  rm -rf "/dev/shm/rvh-replacement-$$"
}
trap finish EXIT

home="$tmp/home"
mkdir -p "$home" "$tmp/moves"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
default="$XDG_DATA_HOME/Reelhaven Data/library"
id() { printf '01900000-0000-7000-8000-%012d' "$1"; }
next=1
save() { # a new work; its title is its number
  post save_work "{\"work\":{\"id\":\"$(id $next)\",\"kind\":\"movie\",\"originalTitle\":\"W$next\"}}"
  next=$((next + 1))
  status_is 200
}
current() { # the open library's folder
  post library_status '{}'
  "$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["current"]["path"])' "$tmp/body"
}
titles() { sqlite3 "$1/catalog.db" "SELECT original_title FROM work ORDER BY original_title" | tr '\n' ' '; }
opens_available() { post library_status '{}' && status_is 200 && answer_is "v['unavailable'] is None"; }
no_leftovers() { # nothing of a swap or a move is left beside the library
  local lib=$1 name
  name=$(basename "$lib")
  ! ls -a "$(dirname "$lib")" | grep -q -F -e "$name.replacing" -e "$name.restoring" -e "$name.moving"
}
# The server's exit status once it ended (by itself or by a kill).
ended_with() {
  wait "$server_pid" 2>/dev/null
  [ "$?" = "$1" ]
}

check "the server starts" start_server
for _ in 1 2 3; do save; done
post create_backup "{\"path\":\"$tmp/backup.zip\"}"
check "a backup is made" status_is 200
post export_json "{\"path\":\"$tmp/export.zip\"}"
check "an export is made" status_is 200
archived=$(titles "$default")
save

# ---- a write aimed into the library is refused before anything is written
post create_backup "{\"path\":\"$default/catalog.db\"}"
check "a backup over the library's database is refused" answer_is "'inside the open library' in v"
check "the database is whole" test "$(titles "$default")" = "${archived}W4 "
ln -s "$default" "$tmp/into"
post export_json "{\"path\":\"$tmp/into/images/x.zip\"}"
check "an export through a link into the library is refused" answer_is "'inside the open library' in v"
check "nothing was written there" test ! -e "$default/images/x.zip"

# ---- each step of a swap and of a move, ended there
for command in restore_backup import_json; do
  archive="$tmp/backup.zip"
  [ "$command" = import_json ] && archive="$tmp/export.zip"
  for step in "swap journal written" "library set aside" "staged library in place"; do
    stop_server
    start_server RVH_TEST_EXIT_AT="$step"
    save
    post "$command" "{\"path\":\"$archive\"}" 2>/dev/null
    check "$command ends at '$step'" ended_with 86
    check "the program starts again" start_server
    check "after '$step' of $command the library opens" opens_available
    check "with the archive's works" test "$(titles "$default")" = "$archived"
    check "and nothing of the swap is left" no_leftovers "$default"
  done
done
before=$(titles "$default")
stop_server
start_server RVH_TEST_EXIT_AT="library moved"
post move_library "{\"parent\":\"$tmp/moves\",\"name\":\"Stepped\",\"removeCopies\":false}" 2>/dev/null
check "a move ends after its rename" ended_with 86
check "the program starts again" start_server
check "the moved library opens at its target" test "$(current)" = "$tmp/moves/Stepped"
check "with its works" test "$(titles "$tmp/moves/Stepped")" = "$before"
check "and nothing is made at its old place" test ! -e "$default"
check "it takes writes" save
stop_server
start_server
check "the start after that opens it too" test "$(current)" = "$tmp/moves/Stepped"

# ---- SIGKILL at random moments
# How long one run takes, so that the kills fall before, during and after its steps.
span_of() { # command args: milliseconds of one answered run
  local t0 t1
  t0=$(date +%s%N)
  post "$1" "$2"
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000 + 5))
}
kill_run() { # command, args, accepted outcomes (titles) ...
  local command=$1 args=$2 span=$3 lib after
  lib=$(current)
  local delay=$((RANDOM * 32768 + RANDOM))
  delay=$((delay % (span * 2 + 1)))
  post "$command" "$args" 2>/dev/null &
  local poster=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -9 "$server_pid" 2>/dev/null
  wait "$poster" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  start_server || return 1
  opens_available || return 1
  lib=$(current)
  after=$(titles "$lib")
  shift 3
  local accepted n=0
  for accepted in "$@"; do
    if [ "$after" = "$accepted" ]; then
      outcomes[$n]=$((${outcomes[$n]:-0} + 1))
      no_leftovers "$lib" && return 0
    fi
    n=$((n + 1))
  done
  echo "library-replacement: after a kill $delay ms into $command the library holds: $after"
  return 1
}
for command in restore_backup import_json; do
  archive="$tmp/backup.zip"
  [ "$command" = import_json ] && archive="$tmp/export.zip"
  span=$(span_of "$command" "{\"path\":\"$archive\"}")
  echo "library-replacement: one $command takes about $span ms; the kills fall within twice that"
  survived=0
  outcomes=()
  for trial in $(seq "$trials"); do
    save || true
    before=$(titles "$(current)")
    if kill_run "$command" "{\"path\":\"$archive\"}" "$span" "$before" "$archived"; then
      survived=$((survived + 1))
    fi
  done
  echo "library-replacement: $command: $survived of $trials kills left a whole library" \
    "(${outcomes[0]:-0} with the library as it was, ${outcomes[1]:-0} with the archive's content)"
  check "every kill during $command left the library or the archive's content" test "$survived" = "$trials"
done
span=$(span_of move_library "{\"parent\":\"$tmp/moves\",\"name\":\"Timed\",\"removeCopies\":false}")
echo "library-replacement: one move_library takes about $span ms; the kills fall within twice that"
survived=0
moved=0
for trial in $(seq "$trials"); do
  parent="$tmp/moves"
  # Every other move crosses to another file system, when there is one, and copies.
  if [ $((trial % 2)) = 0 ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    parent="/dev/shm/rvh-replacement-$$"
    mkdir -p "$parent"
  fi
  save || true
  before=$(titles "$(current)")
  if kill_run move_library "{\"parent\":\"$parent\",\"name\":\"K$trial\",\"removeCopies\":false}" "$span" "$before"; then
    survived=$((survived + 1))
    [ "$(current)" = "$parent/K$trial" ] && moved=$((moved + 1))
  fi
done
echo "library-replacement: move_library: $survived of $trials kills left the library whole ($moved opened at the target)"
check "every kill during move_library left the library whole" test "$survived" = "$trials"

# ---- moves to another file system, ended at their steps and killed at random moments, a writer running
other="$tmp/other-fs"
mkdir -p "$other" "$tmp/disk"
if [ "$EUID" = 0 ] && mount -t tmpfs -o size=1g tmpfs "$other" 2>/dev/null; then
  mounted=$other
  echo "library-replacement: moves cross to a tmpfs mounted at $other"
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
  other="/dev/shm/rvh-replacement-$$/other"
  mkdir -p "$other"
  echo "library-replacement: a tmpfs cannot be mounted here; moves cross to /dev/shm"
else
  other=
  echo "library-replacement: no other file system here; the moves across file systems are not run"
fi
writer_ids=100000
writer() { # answered titles into $1, a new work per call, until the server is gone
  local n=$writer_ids code
  while :; do
    code=$(curl --silent -o /dev/null -w '%{http_code}' -X POST -H "X-Reelhaven-Token: $token" \
      -H 'Content-Type: application/json' \
      --data-binary "{\"work\":{\"id\":\"$(id $n)\",\"kind\":\"movie\",\"originalTitle\":\"W$n\"}}" \
      "$base/invoke/save_work")
    [ "$code" = 200 ] && echo "W$n" >>"$1"
    [ "$code" = 000 ] && return 0
    n=$((n + 1))
  done
}
other_parent() { # the move parent on the other file system than the open library's
  case "$(current)" in "$tmp/disk"/*) echo "$other" ;; *) echo "$tmp/disk" ;; esac
}
start_writer() { # the writer in the background ($writing), its answered titles in $tmp/answered
  : >"$tmp/answered"
  writer "$tmp/answered" &
  writing=$!
}
all_answered() { # every title of the file is in the library
  local lib=$1 have
  have=$(titles "$lib")
  while read -r t; do
    case " $have" in *" $t "*) ;; *) echo "library-replacement: answered $t is missing from $lib"; return 1 ;; esac
  done <"$2"
}
only_library() { # no folder in the move parents but the library itself
  local lib=$1 d
  for d in "$tmp/disk"/* "$other"/*; do
    [ -e "$d" ] || continue
    [ "$d" = "$lib" ] && continue
    echo "library-replacement: left beside the moves and not reported: $d"
    return 1
  done
  ! ls -a "$tmp/disk" "$other" | grep -q -e '\.moving' -e '\.partial'
}
if [ -n "$other" ]; then
  # Some bulk, so that a copy lasts long enough to be killed inside.
  lib=$(current)
  mkdir -p "$lib/ballast"
  head -c 24000000 /dev/urandom >"$lib/ballast/b.bin"
  post move_library "{\"parent\":\"$tmp/disk\",\"name\":\"Start\",\"removeCopies\":false}"
  check "the library moves beside the others" status_is 200
  post move_library "{\"parent\":\"$other\",\"name\":\"Start\",\"removeCopies\":false}"
  check "a library moves to the other file system by a copy" answer_is "v['copied'] is True"
  for step in "library moved" "move switched" "moved library opened"; do
    stop_server
    start_server RVH_TEST_EXIT_AT="$step"
    parent=$(other_parent)
    start_writer
    post move_library "{\"parent\":\"$parent\",\"name\":\"S${step// /-}\",\"removeCopies\":false}" 2>/dev/null
    check "a move across file systems ends at '$step'" ended_with 86
    wait "$writing"
    check "the program starts again" start_server
    lib=$(current)
    check "after '$step' the library opens" opens_available
    check "with every answered write" all_answered "$lib" "$tmp/answered"
    check "and no copy of it is left unreported" only_library "$lib"
    writer_ids=$((writer_ids + 100000))
  done
  span=$(span_of move_library "{\"parent\":\"$tmp/disk\",\"name\":\"Span\",\"removeCopies\":false}")
  echo "library-replacement: one move across file systems takes about $span ms; the kills fall within twice that"
  kills="${RVH_MOVE_KILLS:-20}"
  survived=0
  moved=0
  answered=0
  for trial in $(seq "$kills"); do
    parent=$(other_parent)
    start_writer
    delay=$(((RANDOM * 32768 + RANDOM) % (span * 2 + 1)))
    post move_library "{\"parent\":\"$parent\",\"name\":\"X$trial\",\"removeCopies\":false}" 2>/dev/null &
    poster=$!
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -9 "$server_pid" 2>/dev/null
    wait "$poster" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    wait "$writing"
    answered=$((answered + $(wc -l <"$tmp/answered")))
    writer_ids=$((writer_ids + 100000))
    if start_server && opens_available; then
      lib=$(current)
      [ "$lib" = "$parent/X$trial" ] && moved=$((moved + 1))
      if all_answered "$lib" "$tmp/answered" && only_library "$lib"; then
        survived=$((survived + 1))
      else
        echo "library-replacement: after a kill $delay ms into a move across file systems"
      fi
    else
      echo "library-replacement: no library after a kill $delay ms into a move across file systems"
      start_server
    fi
  done
  echo "library-replacement: moves across file systems: $survived of $kills kills kept every one of" \
    "$answered answered writes and left no copy ($moved opened at the target)"
  check "every kill of a move across file systems kept every answered write and left no copy" test "$survived" = "$kills"
fi

stop_server
rm -rf "/dev/shm/rvh-replacement-$$"
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
