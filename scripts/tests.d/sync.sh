#!/usr/bin/env bash
# Two libraries syncing through a folder place, each in its own `reelhaven --serve --library DIR`
# with its own HOME, driven with curl: create, join with its safety copy, edits both ways, the
# maintenance commands, a place that goes missing and comes back, and the exit that waits for a
# last cycle when a change is pending; a join again after a damaged sync state, which carries the
# edits that could not go out; a place that is a file. The same over Apache's WebDAV and over S3
# (s3rver behind the signing proxy), and through a Google Drive: the fake Google of
# scripts/testing, signed in to by a browser that the test installs in each HOME. Over WebDAV also
# a move of the library while a cycle downloads images, held by a proxy. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/testing/program.sh"
needs_tools sync curl sqlite3 "$py"
needs_built sync "$binary"

# The places' secrets go to a gnome-keyring of a private session bus.
source "$root/scripts/testing/keyring.sh"
if command -v dbus-run-session >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1; then
  keyring_session RVH_SYNC_INNER sync "$0"
fi

tmp=$(mktemp -d)
source "$root/scripts/testing/serve.sh"
cleanup() {
  stop_started
  keyring_cleanup
}
trap cleanup EXIT
id() { printf '01900000-0000-7000-8000-%012d' "$1"; }
place="$tmp/place"
place_json="{\"kind\":\"folder\",\"path\":\"$place\"}"

# One server per library, each with a HOME of its own; `use NAME` points post at it.
start_library() { # name, then extra environment assignments
  local home="$tmp/$1/home"
  mkdir -p "$home"
  : >"$tmp/server.out"
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    "${@:2}" "$binary" --serve --library "$tmp/$1/library" >"$tmp/$1.out" 2>"$tmp/$1.err" &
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
# On CI every server is installed: a run that cannot take place fails there instead.
skipped() { # what is missing; the run
  if [ -n "${CI:-}" ]; then
    echo "FAILED: $1 cannot take place"
    failed=$((failed + 1))
  else
    echo "sync: $1 is skipped"
  fi
}
# A "Sync now" asked for while a background cycle runs answers at once and wakes the loop to run
# one after it; the checks that need a cycle of their own wait (up to 30 s) until none runs and
# ask again when the one seen does not show what they wait for.
idle() { answer_is "v.get('running') is False"; }
synced() { # a Python expression over the status of a cycle that ran
  post sync_now '{}'
  for _ in $(seq 60); do
    if idle; then
      answer_is "$1" && return 0
      sleep 0.5
      post sync_now '{}'
    else
      sleep 0.5
      post sync_status '{}'
    fi
  done
  return 1
}
arrives() { # n: the work is in the open library after a cycle
  for _ in $(seq 60); do
    post sync_status '{}'
    if idle; then
      post sync_now '{}'
      has_work "$1" && return 0
    fi
    sleep 0.5
  done
  return 1
}

title_is() { # n, title: the work's title in the open library
  post work_details "{\"id\":\"$(id "$1")\"}"
  status_is 200 && answer_is "v['work']['originalTitle'] == '$2'"
}
save_movie() { # n, title
  post save_work "{\"work\":{\"id\":\"$(id "$1")\",\"kind\":\"movie\",\"originalTitle\":\"$2\"}}"
  status_is 200
}
picture() { # file, n: a small PNG of its own colour
  "$py" - "$1" "$2" <<'PNG'
import struct, sys, zlib
n = int(sys.argv[2])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + bytes([n * 60 % 256, 40, 200]) * 60 for _ in range(90))
header = struct.pack(">IIBBBBB", 60, 90, 8, 2, 0, 0, 0)
with open(sys.argv[1], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PNG
}
stop_library() { # name: a TERM, as when the window is closed
  eval "kill -TERM \$pid_$1; wait \$pid_$1 2>/dev/null"
}

scenario() {
  check "library A starts" start_library "${run}a"
  check "library B starts" start_library "${run}b"

  use "${run}a"
  post save_work "{\"work\":{\"id\":\"$(id 1)\",\"kind\":\"movie\",\"originalTitle\":\"Alpha\"}}"
  post sync_status '{}'
  check "A does not sync yet" answer_is 'v["syncs"] is False and list(v) == ["syncs","place","placeLabel","device","deviceName","sample","running","error","last","report","images","duplicates"]'
  post sync_inspect "{\"place\":$place_json$secret_arg}"
  check "an empty place holds no library" answer_is 'v["library"] is False'
  post sync_create "{\"place\":$place_json$secret_arg}"
  check "A creates the place" answer_is "v['syncs'] is True and v['place']['kind'] == '$kind'"
  check "the place has its format file" has_format

  use "${run}b"
  post save_work "{\"work\":{\"id\":\"$(id 2)\",\"kind\":\"movie\",\"originalTitle\":\"Beta\"}}"
  post sync_create "{\"place\":$place_json$secret_arg}"
  check "a second create is refused" answer_is 'v["code"] == "sync.exists"'
  post sync_join "{\"place\":$place_json$secret_arg}"
  check "B joins with a safety copy" answer_is 'v["status"]["syncs"] is True and isinstance(v["backup"], str)'
  check "A's work is in B" has_work 1
  post sync_peers '{}'
  check "B sees both devices" answer_is 'len(v) == 2'

  post save_work "{\"work\":{\"id\":\"$(id 3)\",\"kind\":\"movie\",\"originalTitle\":\"Gamma\"}}"
  check "B's cycle completes" synced 'v["error"] is None and v["report"] is not None'
  use "${run}a"
  check "A receives B's edit" arrives 3
  check "a work never saved is not found" lacks_work 9

  # The place goes missing (the server stops): the cycle fails, nothing is lost, and it comes back.
  place_away
  post save_work "{\"work\":{\"id\":\"$(id 4)\",\"kind\":\"movie\",\"originalTitle\":\"Delta\"}}"
  check "a missing place shows in the status" synced 'isinstance(v["error"], str)'
  place_back
  check "the place back, the cycle completes" synced 'v["error"] is None'
  use "${run}b"
  check "the edit made meanwhile arrives" arrives 4

  post sync_log '{}'
  check "the log is a list" answer_is 'isinstance(v, list)'
  if [ "$kind" = webdav ] || [ "$kind" = s3 ]; then
    post sync_set_secret '{"secret":"wrong"}'
    check "a refused secret is not taken" answer_is 'v["code"] == "sync.auth"'
  fi
  post sync_set_secret "{\"secret\":\"$good_secret\"}"
  check "the secret is taken" answer_is 'v["syncs"] is True and v["error"] is None'
  post set_sync_device_name '{"name":"  Attic  "}'
  check "the device name is trimmed" answer_is 'v["deviceName"] == "Attic"'
  post sync_dismiss_duplicates '{}'
  check "no duplicates are left" answer_is 'v["duplicates"] == 0'

  # A change pending at exit goes out in a last cycle before the program ends.
  post save_work "{\"work\":{\"id\":\"$(id 5)\",\"kind\":\"movie\",\"originalTitle\":\"Epsilon\"}}"
  eval "kill -TERM \$pid_${run}b; wait \$pid_${run}b 2>/dev/null"
  use "${run}a"
  check "the edit pending at B's exit arrives" arrives 5

  post sync_stop '{}'
  check "A stops syncing" answer_is 'v["syncs"] is False and v["error"] is None'
  post sync_peers '{}'
  check "a library that does not sync has no peers" answer_is 'v == []'
}

# A folder place: it goes missing by being moved away.
run=f kind=folder place="$tmp/place" good_secret=unused secret_arg=""
place_json="{\"kind\":\"folder\",\"path\":\"$place\"}"
has_format() { test -f "$place/format.json"; }
place_away() { mv "$place" "$tmp/away"; }
place_back() { mv "$tmp/away" "$place"; }
scenario

# A place that is a file, or lies under one, is said to be one, and nothing is made there.
check "library F starts" start_library fa
use fa
printf 'not a folder' >"$tmp/a-file"
for at in "$tmp/a-file" "$tmp/a-file/below"; do
  post sync_inspect "{\"place\":{\"kind\":\"folder\",\"path\":\"$at\"}}"
  check "inspecting $at answers that a file is there" answer_is "v['code'] == 'sync.not_a_folder' and '$tmp/a-file' in v['message']"
  post sync_create "{\"place\":{\"kind\":\"folder\",\"path\":\"$at\"}}"
  check "and so does creating the sync there" answer_is "v['code'] == 'sync.not_a_folder'"
done
check "the file is left as it was" test "$(cat "$tmp/a-file")" = 'not a folder'
post sync_status '{}'
check "F does not sync" answer_is 'v["syncs"] is False'
stop_library fa

# A sync state damaged on B (a unit's stored state that no longer reads) stops every cycle there
# before anything goes out. "Join again" carries the edits B made meanwhile to A; the edit of the
# damaged unit waits in B's sync log instead.
place="$tmp/rejoin-place"
place_json="{\"kind\":\"folder\",\"path\":\"$place\"}"
check "library A starts" start_library ra
check "library B starts" start_library rb
use ra
save_movie 1 Alpha && save_movie 2 Beta
post sync_create "{\"place\":$place_json}"
check "A creates the place" answer_is 'v["syncs"] is True'
use rb
post sync_join "{\"place\":$place_json}"
check "B joins" answer_is 'v["status"]["syncs"] is True'
check "A's works are in B" has_work 2
stop_library rb
sqlite3 "$tmp/rb/library/catalog.db" "UPDATE sync_base SET state = x'00' WHERE kind = 'work' AND id = '$(id 2)'"
check "library B starts again" start_library rb
use rb
check "B edits Alpha" save_movie 1 "Alpha, edited on B"
check "and Beta" save_movie 2 "Beta, edited on B"
check "and adds Gamma" save_movie 3 Gamma
check "the damaged state stops B's cycle" synced 'v["error"] == "sync.format"'
use ra
post sync_now '{}'
check "nothing of B's reached A" title_is 1 Alpha
use rb
post sync_rejoin '{}'
check "B joins again, carrying what it could" answer_is \
  'v["status"]["syncs"] is True and v["status"]["error"] is None and v["carried"] == 2 and v["notCarried"] == 1'
check "B keeps its edit" title_is 1 "Alpha, edited on B"
check "and its new work" has_work 3
check "B's cycle completes" synced 'v["error"] is None'
use ra
check "A receives B's new work" arrives 3
check "and B's edit of Alpha" title_is 1 "Alpha, edited on B"
check "the damaged unit's edit did not go" title_is 2 Beta
use rb
post sync_log '{}'
check "it waits in B's log" answer_is 'any(e["lost"] == "Beta, edited on B" and e["restorable"] for e in v)'
stop_library ra
stop_library rb

# Files in a folder place that one device cannot take: a stray head far ahead with nothing beside
# it, a 40 GB sparse batch, pipes at a batch and at a device.json, a batch cut to half after it was
# put. Each is passed over and named in the status and the log, the other devices' changes still
# arrive, and no cycle is left running. Then "Join again" leaves a snapshot for a new library to
# join from, and a restore or an import in a synced library says what it does to the sync.
place="$tmp/fault-place"
place_json="{\"kind\":\"folder\",\"path\":\"$place\"}"
stray="$place/devices/0123456789ab"
skipped_has() { # a Python expression over one entry of the report's "skipped"
  echo "v['error'] is None and v['report'] is not None and any($1 for s in v['report'].get('skipped', []))"
}
check "library A starts" start_library xa
check "library B starts" start_library xb
check "library C starts" start_library xc
use xa
save_movie 1 Alpha
post sync_create "{\"place\":$place_json}"
check "A creates the place" answer_is 'v["syncs"] is True'
for n in xb xc; do
  use "$n"
  post sync_join "{\"place\":$place_json}"
  check "$n joins" answer_is 'v["status"]["syncs"] is True'
done

mkdir -p "$stray"
printf '{"seq":5,"first":3,"schema":43,"app":"9","updated":1}' >"$stray/head.json"
use xc
save_movie 41 "From C"
check "C's cycle completes beside a stray head" synced 'v["error"] is None'
use xa
check "A passes over the stray head and names its folder" synced "$(skipped_has "'0123456789ab/device.json' in s")"
check "and receives C's work" arrives 41

printf '{"seq":1,"first":1,"schema":43,"app":"9","updated":1}' >"$stray/head.json"
truncate -s 40G "$stray/seg-0000000001.json.gz"
use xb
check "a 40 GB batch is refused by its size and named" synced "$(skipped_has "'seg-0000000001.json.gz' in s and 'larger than' in s")"
rm -f "$stray"/*
post save_work "{\"work\":{\"id\":\"$(id 42)\",\"kind\":\"movie\",\"originalTitle\":\"From B\"}}"
check "B's cycles go on, none left running" synced 'v["error"] is None and v["running"] is False'
use xa
check "and A receives B's work" arrives 42

printf '{"seq":1,"first":1,"schema":43,"app":"9","updated":1}' >"$stray/head.json"
mkfifo "$stray/seg-0000000001.json.gz" "$stray/device.json"
use xc
save_movie 43 "Also from C"
check "C's cycle completes beside the pipes" synced 'v["error"] is None'
use xa
check "a pipe at a batch is passed over and named" synced "$(skipped_has "'seg-0000000001.json.gz' in s")"
check "C's work still arrives" arrives 43
check "the skipped file is in the log" grep -rq "sync file skipped" "$tmp/xa/home/.local/share/com.reelhaven.desktop/logs"
post sync_peers '{}'
check "the computers are listed beside a pipe" answer_is 'isinstance(v, list) and len(v) == 3'
rm -rf "$stray"

# C's batch is cut to half before A and B read it; C's next cycle finds it and puts a snapshot
# that carries it, from which A and B take both of C's works.
stop_library xa
stop_library xb
use xc
save_movie 44 "Cut short"
check "C sends the batch" synced 'v["error"] is None'
dev_c=$(sqlite3 "$tmp/xc/library/catalog.db" "SELECT value FROM sync_state WHERE key = 'device'")
cut=$(ls "$place/devices/$dev_c"/seg-*.json.gz | sort | tail -n 1)
truncate -s $(($(stat -c %s "$cut") / 2)) "$cut"
check "library A starts again" start_library xa
use xa
check "A names the cut batch and its computer" synced "$(skipped_has "'$(basename "$cut")' in s")"
use xc
save_movie 45 "After the cut"
check "C's next cycle completes" synced 'v["error"] is None'
check "C put a snapshot that carries the cut batch" grep -rq "own sync batch damaged" "$tmp/xc/home/.local/share/com.reelhaven.desktop/logs"
use xa
check "A receives the work of the cut batch" arrives 44
check "and the one after it" arrives 45
check "library B starts again" start_library xb
use xb
check "so does B" arrives 44

# "Join again" on A: the place keeps a snapshot, and a new library joins from it.
use xa
post sync_rejoin '{}'
check "A joins again" answer_is 'v["status"]["syncs"] is True'
for n in xa xb xc xa; do
  use "$n"
  synced 'v["error"] is None' >/dev/null
done
check "the place still holds a snapshot" test -n "$(ls "$place/snapshots" 2>/dev/null)"
check "library N starts" start_library xn
use xn
post sync_join "{\"place\":$place_json}"
check "a new library joins the place" answer_is 'v["status"]["syncs"] is True'
check "with C's works" has_work 45
use xb
post sync_rejoin '{}'
check "and B joins again" answer_is 'v["status"]["syncs"] is True'

# A backup restored into a synced library would be undone by the other computers' changes and
# stop its next cycle: refused. An import ends the sync, and its answer says so.
use xb
post create_backup "{\"path\":\"$tmp/xb-backup.zip\"}"
check "B makes a backup" status_is 200
post restore_backup "{\"path\":\"$tmp/xb-backup.zip\"}"
check "a restore in a synced library is refused" answer_is 'v["code"] == "sync.on"'
check "B still syncs" has_work 45
post export_json "{\"path\":\"$tmp/xb-export.zip\"}"
check "B exports" status_is 200
post import_json "{\"path\":\"$tmp/xb-export.zip\"}"
check "an import in a synced library says that it ended the sync" answer_is 'v["syncEnded"] is True'
post sync_status '{}'
check "and B no longer syncs" answer_is 'v["syncs"] is False'
for n in xa xb xc xn; do stop_library "$n"; done

# A viewing saved on B for a work that A deleted, synced and purged before B heard of the delete
# (B reaches the place through a link, taken away meanwhile): the work comes back shown with the
# viewing on every computer, and a cleanup of deleted works elsewhere leaves both.
place="$tmp/race-place"
mkdir -p "$place"
ln -s "$place" "$tmp/race-link"
place_json="{\"kind\":\"folder\",\"path\":\"$place\"}"
link_json="{\"kind\":\"folder\",\"path\":\"$tmp/race-link\"}"
check "library A starts" start_library da
check "library B starts" start_library db
check "library C starts" start_library dc
use da
save_movie 60 Omega
post sync_create "{\"place\":$place_json}"
check "A creates the place" answer_is 'v["syncs"] is True'
use db
post sync_join "{\"place\":$link_json}"
check "B joins through the link" answer_is 'v["status"]["syncs"] is True'
check "B has the work" has_work 60
use dc
post sync_join "{\"place\":$place_json}"
check "C joins" answer_is 'v["status"]["syncs"] is True'
rm "$tmp/race-link"
use da
post delete_work "{\"id\":\"$(id 60)\"}"
check "A deletes the work" status_is 200
check "and sends the delete" synced 'v["error"] is None'
use db
post add_viewing "{\"id\":\"$(id 60)\",\"viewing\":{\"id\":\"$(id 61)\",\"watchedOn\":\"2026-12-01\",\"editionId\":null,\"rating\":9,\"notes\":\"Seen at last\"}}"
check "B, not yet told, saves a viewing of it" status_is 200
use da
post cleanup '{"choice":{"deleted":true}}'
check "A purges its deleted works" status_is 200
ln -s "$place" "$tmp/race-link"
for _ in 1 2 3 4; do
  for n in da db dc; do
    use "$n"
    synced 'v["error"] is None' >/dev/null
  done
done
viewing_shown() { # the work is shown with B's viewing
  post work_details "{\"id\":\"$(id 60)\"}"
  status_is 200 && answer_is "[x['id'] for x in v['work']['viewings']] == ['$(id 61)']"
}
for n in da db dc; do
  use "$n"
  check "$n shows the work with B's viewing" viewing_shown
done
use dc
post cleanup '{"choice":{"deleted":true}}'
check "a cleanup on C" status_is 200
check "leaves the work and its viewing" viewing_shown
for n in da db dc; do stop_library "$n"; done

# Apache's WebDAV with Basic auth: it goes missing by being stopped.
if [ -x /usr/sbin/apache2 ] && command -v htpasswd >/dev/null 2>&1 && [ -n "${RVH_SYNC_INNER:-}" ]; then
  dav="$tmp/dav"
  mkdir -p "$dav/files/dav" "$dav/lock"
  htpasswd -bc "$dav/htpasswd" probe secret >/dev/null 2>&1
  chmod 755 "$tmp" "$dav"
  user_lines=""
  if [ "$EUID" = 0 ]; then
    chown -R www-data:www-data "$dav/files" "$dav/lock"
    user_lines=$'User www-data\nGroup www-data'
  fi
  dav_port=$("$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  {
    printf 'ServerRoot "/etc/apache2"\nPidFile %s/httpd.pid\nListen 127.0.0.1:%s\nServerName 127.0.0.1\n%s\n' "$dav" "$dav_port" "$user_lines"
    printf 'ErrorLog %s/error.log\n' "$dav"
    for m in mpm_event authn_core authn_file authz_core authz_user auth_basic dav dav_fs mime; do
      printf 'LoadModule %s_module /usr/lib/apache2/modules/mod_%s.so\n' "$m" "$m"
    done
    printf 'TypesConfig /etc/mime.types\nDAVLockDB %s/lock/DAVLock\nDocumentRoot %s/files\n' "$dav" "$dav"
    printf '<Directory %s/files>\n  Dav On\n  AuthType Basic\n  AuthName "dav"\n  AuthUserFile %s/htpasswd\n  Require valid-user\n</Directory>\n' "$dav" "$dav"
  } >"$dav/httpd.conf"
  apache_up() {
    /usr/sbin/apache2 -f "$dav/httpd.conf" -k start >/dev/null 2>&1 && answers "http://127.0.0.1:$dav_port/"
  }
  apache_down() {
    local pid
    pid=$(cat "$dav/httpd.pid" 2>/dev/null) || return 0
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || return 0
      sleep 0.1
    done
  }
  if check "Apache starts" apache_up; then
    run=w kind=webdav good_secret=secret secret_arg=',"secret":"secret"'
    place_json="{\"kind\":\"webdav\",\"url\":\"http://127.0.0.1:$dav_port/dav/\",\"user\":\"probe\"}"
    has_format() { find "$dav/files" -name format.json | grep -q .; }
    place_away() { apache_down; }
    place_back() { apache_up; }
    scenario
    # A move of B's library while its cycle downloads images, held by the proxy: the move answers
    # "busy" and the library stays; once the cycle is over the move goes through, and no later
    # cycle writes into the old folder.
    mkdir -p "$dav/files/moving"
    [ "$EUID" = 0 ] && chown www-data:www-data "$dav/files/moving"
    hold="$tmp/hold"
    proxy_up() {
      "$py" "$root/scripts/testing/holding_proxy.py" "$dav_port" "$tmp/proxy.port" "$hold" "$tmp/proxy.log" \
        >"$tmp/proxy.out" 2>&1 &
      pids+=("$!")
      wait_for_line "$tmp/proxy.port" '[0-9]'
    }
    if check "the holding proxy starts" proxy_up; then
      direct="{\"kind\":\"webdav\",\"url\":\"http://127.0.0.1:$dav_port/moving/\",\"user\":\"probe\"}"
      proxied="{\"kind\":\"webdav\",\"url\":\"http://127.0.0.1:$(cat "$tmp/proxy.port")/moving/\",\"user\":\"probe\"}"
      check "library A starts" start_library ma
      check "library B starts" start_library mb
      use ma
      save_movie 1 Alpha
      post sync_create "{\"place\":$direct,\"secret\":\"secret\"}"
      check "A creates the place" answer_is 'v["syncs"] is True'
      use mb
      post sync_join "{\"place\":$proxied,\"secret\":\"secret\"}"
      check "B joins through the proxy" answer_is 'v["status"]["syncs"] is True'
      # From here on every image download of B waits.
      : >"$hold"
      use ma
      for n in 1 2 3; do
        picture "$tmp/picture-$n.png" "$n"
        post import_artwork "{\"owner\":{\"work\":\"$(id 1)\"},\"path\":\"$tmp/picture-$n.png\",\"role\":\"poster\",\"makePrimary\":false}"
        check "A adds image $n" status_is 200
      done
      images_sent() { # a cycle that began before the last import may have sent only some
        for _ in $(seq 60); do
          [ "$(find "$dav/files/moving/images" -type f 2>/dev/null | wc -l)" -ge 3 ] && return 0
          post sync_now '{}'
          sleep 0.5
        done
        return 1
      }
      check "A sends the images" images_sent
      use mb
      old_folder="$tmp/mb/library"
      # Its own answer file, so that it cannot stand for the answers below.
      (tmp="$tmp/aside" && mkdir -p "$tmp" && post sync_now '{}') &
      now_pid=$!
      check "B's cycle waits in its image download" wait_for_line "$tmp/proxy.log" "GET .*/images/" 30
      post move_library "{\"parent\":\"$tmp/moved\",\"name\":\"B\",\"removeCopies\":false}"
      check "a move meanwhile answers busy" answer_is 'v["code"] == "busy"'
      check "and leaves the library where it is" test ! -e "$tmp/moved/B"
      rm -f "$hold"
      wait "$now_pid"
      check "B's cycle completes" synced 'v["error"] is None and not v["running"]'
      check "the images went into the library" test "$(find "$old_folder/images" -type f | wc -l)" -ge 3
      post move_library "{\"parent\":\"$tmp/moved\",\"name\":\"B\",\"removeCopies\":false}"
      check "after the cycle the move goes through" answer_is "v['path'] == '$tmp/moved/B'"
      check "the old folder is gone" test ! -e "$old_folder"
      use ma
      save_movie 2 Beta
      check "A sends another edit" synced 'v["error"] is None'
      use mb
      check "the moved B receives it" arrives 2
      check "no cycle made the old folder again" test ! -e "$old_folder"
      check "the moved library holds the images" test "$(find "$tmp/moved/B/images" -type f | wc -l)" -ge 3
    fi
    apache_down
  fi
else
  skipped "apache2 with mod_dav or a keyring session is missing; the WebDAV run"
fi

# S3: s3rver keeps its objects on disk behind the proxy that checks every signature; it goes
# missing by being stopped and comes back on the same port.
s3_dir="$root/scripts/testing/s3"
if [ -z "${RVH_SYNC_INNER:-}" ]; then
  skipped "a keyring session is missing; the S3 run"
elif command -v node >/dev/null 2>&1 && [ -d "$s3_dir/node_modules/s3rver" ]; then
  s3="$tmp/s3"
  mkdir -p "$s3/data"
  s3rver_port=$("$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  s3rver_pid=
  s3rver_up() {
    NODE_OPTIONS=--openssl-legacy-provider node "$s3_dir/node_modules/s3rver/bin/s3rver.js" -d "$s3/data" -a 127.0.0.1 \
      -p "$s3rver_port" --silent --configure-bucket sync-bucket >>"$s3/s3rver.log" 2>&1 &
    s3rver_pid=$!
    pids+=("$s3rver_pid")
    answers "http://127.0.0.1:$s3rver_port/"
  }
  s3rver_down() {
    kill -TERM "$s3rver_pid" 2>/dev/null
    wait "$s3rver_pid" 2>/dev/null
  }
  s3_proxy_up() {
    node "$s3_dir/signing_proxy.js" "$s3/proxy.port" "$s3rver_port" "$s3/inject.json" >"$s3/proxy.log" 2>&1 &
    pids+=("$!")
    wait_for_line "$s3/proxy.port" '[0-9]'
  }
  if check "s3rver starts" s3rver_up && check "the signing proxy starts" s3_proxy_up; then
    run=s kind=s3 good_secret=S3RVER secret_arg=',"secret":"S3RVER"'
    place_json="{\"kind\":\"s3\",\"endpoint\":\"http://127.0.0.1:$(cat "$s3/proxy.port")\",\"region\":\"\",\"bucket\":\"sync-bucket\",\"prefix\":\"lib\",\"accessKey\":\"S3RVER\",\"pathStyle\":true}"
    # s3rver itself checks no signature: the test reads it directly.
    has_format() { [ "$(curl --silent -o /dev/null -w '%{http_code}' "http://127.0.0.1:$s3rver_port/sync-bucket/lib/format.json")" = 200 ]; }
    place_away() { s3rver_down; }
    place_back() { s3rver_up; }
    scenario
  fi
else
  skipped "node or s3rver (scripts/testing/s3/node_modules) is missing; the S3 run"
fi

# A Google Drive: the fake Google on 127.0.0.1 stands for the sign-in, the token endpoint and the
# Drive; the program takes it through its test settings. The "browser" of each HOME notes the
# address it was asked to open and follows the fake's redirect back to the sign-in listener.
google="$tmp/google"
mkdir -p "$google"
fake_google_up() {
  "$py" "$root/scripts/testing/fake_google.py" "$google" >"$google/fake.log" 2>&1 &
  pids+=("$!")
  wait_for_line "$google/port" '[0-9]'
}
if [ -z "${RVH_SYNC_INNER:-}" ] || ! command -v secret-tool >/dev/null 2>&1; then
  skipped "a keyring session or secret-tool is missing; the Google Drive run"
elif check "the fake Google starts" fake_google_up; then
  google_base="http://127.0.0.1:$(cat "$google/port")"
  cat >"$google/browser.sh" <<'BROWSER'
#!/bin/sh
printf '%s\n' "$1" >>"$(dirname "$0")/opened.log"
exec curl --silent --location --max-redirs 1 -o /dev/null "$1"
BROWSER
  chmod +x "$google/browser.sh"
  install_browser() { # name: the library's HOME opens http addresses with the browser above
    local home="$tmp/$1/home"
    mkdir -p "$home/.local/share/applications" "$home/.config"
    printf '[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n' \
      "$google/browser.sh" >"$home/.local/share/applications/rvh-test-browser.desktop"
    printf '[Default Applications]\nx-scheme-handler/http=rvh-test-browser.desktop\nx-scheme-handler/https=rvh-test-browser.desktop\n' \
      >"$home/.config/mimeapps.list"
  }
  google_env=(RVH_TEST_GOOGLE_CLIENT_ID=fake-client.apps.example RVH_TEST_GOOGLE_CLIENT_SECRET=fake-client-secret
    RVH_TEST_GOOGLE_HOSTS="$google_base")
  fake_control() { curl --silent -o /dev/null -X POST --data-binary "$1" "$google_base/_control"; }
  fake_holds() { # name: a file of that name is in the fake's Drive
    curl --silent "$google_base/_files" >"$tmp/files.json" && json_is "$tmp/files.json" "any(f['name'] == '$1' for f in v)"
  }
  last_opened_has() { tail -n 1 "$google/opened.log" 2>/dev/null | grep -qF -- "$1"; }
  # The account's token as the keyring holds it (the libraries of this run share one keyring).
  stored_token() { secret-tool lookup key "sync-gdrive:someone@example.com" 2>/dev/null; }
  page='{"page":{"done":"Connected","refused":"Refused"}}'
  drive_json='{"kind":"gdrive","account":"someone@example.com"}'
  install_browser ga
  install_browser gb
  check "library A starts" start_library ga "${google_env[@]}"
  check "library B starts" start_library gb "${google_env[@]}"

  use ga
  post save_work "{\"work\":{\"id\":\"$(id 1)\",\"kind\":\"movie\",\"originalTitle\":\"Alpha\"}}"
  post sync_google_connect "$page"
  check "A signs in and sees an empty Drive" answer_is \
    'v["folder"]["place"] == {"kind":"gdrive","account":"someone@example.com"} and v["folder"]["library"] is False and v["used"] == 12345'
  check "the sign-in asked for the account to be chosen" last_opened_has 'prompt=consent+select_account'
  check "the token waits in memory, not in the keyring" test -z "$(stored_token)"
  post sync_create "{\"place\":$drive_json}"
  check "A creates the place in the Drive" answer_is 'v["syncs"] is True and v["place"]["kind"] == "gdrive"'
  check "the create stored the token" test -n "$(stored_token)"
  check "the Drive has the format file" fake_holds format.json

  use gb
  post save_work "{\"work\":{\"id\":\"$(id 2)\",\"kind\":\"movie\",\"originalTitle\":\"Beta\"}}"
  post sync_google_connect "$page"
  check "B signs in and finds the library" answer_is 'v["folder"]["library"] is True and len(v["folder"]["peers"]) == 1'
  post sync_join "{\"place\":$drive_json}"
  check "B joins with a safety copy" answer_is 'v["status"]["syncs"] is True and isinstance(v["backup"], str)'
  check "A's work is in B" has_work 1

  post save_work "{\"work\":{\"id\":\"$(id 3)\",\"kind\":\"movie\",\"originalTitle\":\"Gamma\"}}"
  check "B's cycle completes" synced 'v["error"] is None and v["report"] is not None'
  use ga
  check "A receives B's edit" arrives 3
  post save_work "{\"work\":{\"id\":\"$(id 4)\",\"kind\":\"movie\",\"originalTitle\":\"Delta\"}}"
  check "A's cycle completes" synced 'v["error"] is None'
  use gb
  check "B receives A's edit" arrives 4

  use ga
  token_before=$(stored_token)
  post sync_google_reconnect "$page"
  check "A reconnects the same account" answer_is 'v["syncs"] is True and v["error"] is None'
  token_after=$(stored_token)
  check "the reconnect stored a new token" test -n "$token_after" -a "$token_after" != "$token_before"
  check "the reconnect named the account" last_opened_has 'login_hint=someone%40example.com'
  post save_work "{\"work\":{\"id\":\"$(id 5)\",\"kind\":\"movie\",\"originalTitle\":\"Epsilon\"}}"
  check "A syncs with the new token" synced 'v["error"] is None'
  fake_control '{"email":"other@example.com"}'
  post sync_google_reconnect "$page"
  check "another account is refused" answer_is 'v["code"] == "sync.other_account"'
  check "the refused account's token is not stored" test "$(stored_token)" = "$token_after"
  check "A still syncs with its own token" synced 'v["error"] is None'
  use gb
  check "B receives the edit made after the reconnect" arrives 5

  # Test settings that name a host off this machine are refused: no browser, no request.
  install_browser gx
  opened_before=$(wc -l <"$google/opened.log")
  check "a library with a distant Google starts" start_library gx RVH_TEST_GOOGLE_CLIENT_ID=fake-client.apps.example \
    RVH_TEST_GOOGLE_CLIENT_SECRET=fake-client-secret RVH_TEST_GOOGLE_HOSTS=https://oauth2.googleapis.com
  use gx
  post sync_google_connect "$page"
  check "a distant Google is refused" answer_is 'v["code"] == "sync.service_unavailable"'
  check "no browser opened for it" test "$(wc -l <"$google/opened.log")" = "$opened_before"
  check "the refusal is in the log" grep -rq "test Google service refused" "$tmp/gx/home/.local/share/com.reelhaven.desktop/logs"
fi

echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
