#!/usr/bin/env bash
# The commands that copy, replace, move or rewrite a library's files, against `reelhaven --serve` of
# the build folder with real parts only: a backup made, the library changed and restored (sqlite3
# dumps and sha256sum of the images compared), a fingerprint job followed on the event stream while
# the library-changing commands answer "busy", a move within one file system and one onto /dev/shm
# (diff -r), and the images made lighter. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="$build/app/reelhaven"
py=/usr/bin/python3
for tool in curl sqlite3 sha256sum truncate diff "$py"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "library-files: $tool is missing"
    echo "RESULT 0 1"
    exit 1
  fi
done
if [ ! -x "$binary" ]; then
  echo "library-files: $binary is not built"
  echo "RESULT 0 1"
  exit 1
fi

tmp=$(mktemp -d)
shm=$(mktemp -d /dev/shm/rvh-files-XXXXXX)
source "$root/scripts/testing/serve.sh"
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp" "$shm"
}
trap cleanup EXIT

home="$tmp/home"
mkdir -p "$home" "$tmp/in"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
library="$XDG_DATA_HOME/Reelhaven Data/library"
id() { printf '01900000-0000-7000-8000-%012d' "$1"; }

# Two large pictures of noise, which compress badly, like scans.
"$py" - "$tmp/in" <<'PY'
import os, struct, sys, zlib
def png(path, w, h, seed):
    rnd = bytearray(os.urandom(w * h * 3))
    rows = b"".join(b"\0" + bytes(rnd[y * w * 3:(y + 1) * w * 3]) for y in range(h))
    chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d) & 0xffffffff)
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                           + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))
png(sys.argv[1] + "/a.png", 1300, 1900, 1)
png(sys.argv[1] + "/b.png", 1200, 1800, 2)
PY
# The files the fingerprint jobs read: a sparse 64 GiB one that is still being read while the
# library-changing commands are tried, and a small one whose digest is checked.
truncate -s 64G "$tmp/in/film.mkv"
head -c 9000000 /dev/urandom >"$tmp/in/small.mkv"

check "the server starts" start_server
listen_events "$tmp/events"
post set_keep_original_images '{"keep":true}'
post save_work "{\"work\":{\"id\":\"$(id 1)\",\"kind\":\"movie\",\"originalTitle\":\"Alien\"}}"
check "a work is saved" status_is 200
post save_work "{\"work\":{\"id\":\"$(id 2)\",\"kind\":\"movie\",\"originalTitle\":\"Brazil\"}}"
post save_edition "{\"edition\":{\"id\":\"$(id 3)\",\"medium\":\"Blu-ray\",\"nature\":\"physical\",\"ownership\":\"owned\",\"items\":[{\"id\":\"$(id 4)\",\"workId\":\"$(id 1)\"}],\"files\":[{\"id\":\"$(id 5)\",\"role\":\"main\",\"locations\":[{\"id\":\"$(id 6)\",\"path\":\"$tmp/in/film.mkv\"}]},{\"id\":\"$(id 8)\",\"role\":\"main\",\"locations\":[{\"id\":\"$(id 9)\",\"path\":\"$tmp/in/small.mkv\"}]}]}}"
check "an edition with a file is saved" status_is 200
for n in a b; do
  post import_artwork "{\"owner\":{\"work\":\"$(id 1)\"},\"path\":\"$tmp/in/$n.png\",\"role\":\"poster\",\"makePrimary\":true}"
  check "poster $n is imported" status_is 200
done
images() { (cd "$1/images" && find . -type f | sort | xargs sha256sum); }
# A database's content, whatever order its schema rows were written in and without the planner's
# statistics (written when a library closes).
content() { sqlite3 "$1" .dump | grep -v -e '^INSERT INTO sqlite_stat' -e '^ANALYZE sqlite_schema' | sort; }
# Every file below a library but its database, with its digest; links by their targets.
files_of() {
  (cd "$1" && find . -type f ! -name 'catalog.db*' | sort | xargs -r sha256sum
   find . -type l | sort | while read -r l; do echo "$l -> $(readlink "$l")"; done)
}

# ---- a backup, a change, the restore
post create_backup "{\"path\":\"$tmp/backup.zip\"}"
check "the backup is made" status_is 200
content "$library/catalog.db" >"$tmp/dump-before"
images "$library" >"$tmp/images-before"
post save_work "{\"work\":{\"id\":\"$(id 7)\",\"kind\":\"movie\",\"originalTitle\":\"Later\"}}"
post restore_backup "{\"path\":\"$tmp/backup.zip\"}"
check "the restore answers" status_is 200
check "the previous folder is named after the library and the time" \
  answer_is "v['previousLibrary'] is not None and __import__('re').fullmatch(r'.*/library\.before-restore-\d+', v['previousLibrary'])"
check "the restored database dumps as the backed-up one" diff -q "$tmp/dump-before" <(content "$library/catalog.db")
check "every image is back" diff -q "$tmp/images-before" <(images "$library")

# ---- a fingerprint job, and the busy rule while it runs
post start_hash "{\"editionId\":\"$(id 3)\",\"fileId\":\"$(id 5)\",\"path\":\"$tmp/in/film.mkv\",\"algorithm\":\"sha256\"}"
check "the job starts" status_is 200
job=$("$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["id"])' "$tmp/body")
for call in "restore_backup {\"path\":\"$tmp/backup.zip\"}" "lighten_images {}" \
  "move_library {\"parent\":\"$tmp\",\"name\":\"moved\",\"removeCopies\":false}" \
  "create_library {\"parent\":\"$tmp\",\"name\":\"other\"}"; do
  post ${call%% *} "${call#* }"
  check "${call%% *} is busy during the job" answer_is "v['code'] == 'busy'"
done
post hash_jobs '{}'
check "the job is listed" answer_is "[j['id'] for j in v] == ['$job']"
post cancel_hash "{\"id\":\"$job\"}"
check "the stopped job ends" wait_for_line "$tmp/events" '"error":"cancelled"' 60
post hash_jobs '{}'
check "no job is left" answer_is "v == []"

post start_hash "{\"editionId\":\"$(id 3)\",\"fileId\":\"$(id 8)\",\"path\":\"$tmp/in/small.mkv\",\"algorithm\":\"sha256\"}"
small_job=$("$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["id"])' "$tmp/body")
check "the job finishes" wait_for_line "$tmp/events" '"check":"added"' 60
expected=$(sha256sum "$tmp/in/small.mkv" | cut -d' ' -f1)
check "the digest is sha256sum's" test "$(sqlite3 "$library/catalog.db" "SELECT value FROM file_hash WHERE algorithm = 'sha256'")" = "$expected"
# The stream's frames: progress from 0, rising, one at the size.
frames() { "$py" "$root/scripts/testing/events.py" "$tmp/events" "$1" >"$tmp/frames.json"; }
frames hash-progress
check "progress runs from 0 to the size" json_is "$tmp/frames.json" \
  "(d := [f['done'] for f in v if f['id'] == '$small_job']) and d[0] == 0 and d[-1] == 9000000 and d == sorted(d)"
post start_hash "{\"editionId\":\"$(id 3)\",\"fileId\":\"$(id 8)\",\"path\":\"$tmp/in/small.mkv\",\"algorithm\":\"sha256\"}"
check "a second job verifies" wait_for_line "$tmp/events" '"check":"verified"' 60

# ---- images made lighter
post lighten_images '{}'
check "two images are made lighter" answer_is "v['images'] == 2 and v['lightened'] == 2 and v['bytesAfter'] < v['bytesBefore']"
check "the safety backup is beside the library" answer_is "v['backup'].startswith('library.before-lighten-') and v['backup'].endswith('.zip')"
check "each stored image is named by its digest" "$py" -c '
import hashlib, pathlib, sys
files = [p for p in pathlib.Path(sys.argv[1], "images").rglob("*") if p.is_file()]
sys.exit(0 if files and all(hashlib.sha256(p.read_bytes()).hexdigest() == p.stem for p in files) else 1)' "$library"

# ---- moves: a rename, then a copy onto another file system
post move_library "{\"parent\":\"$tmp\",\"name\":\"moved\",\"removeCopies\":false}"
check "a move within the file system renames" answer_is "v['copied'] is False and v['leftBehind'] is None"
check "the old folder is gone" test ! -e "$library"
cp -a "$tmp/moved" "$tmp/moved-copy"
post move_library "{\"parent\":\"$shm\",\"name\":\"Films\",\"removeCopies\":false}"
check "a move onto /dev/shm copies" answer_is "v['copied'] is True and v['leftBehind'] is None and v['path'] == '$shm/Films'"
check "the copy holds every file of the library" diff -q <(files_of "$tmp/moved-copy") <(files_of "$shm/Films")
check "and the same catalogue" diff -q <(content "$tmp/moved-copy/catalog.db") <(content "$shm/Films/catalog.db")
frames library-move-progress
check "the copy sent its progress up to the total" json_is "$tmp/frames.json" \
  "v and v[-1]['done'] == v[-1]['total'] and all(a['done'] <= b['done'] for a, b in zip(v, v[1:]))"
post library_status '{}'
check "the moved library is the open one" answer_is "v['current']['path'] == '$shm/Films' and v['unavailable'] is None"

stop_server
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
