#!/usr/bin/env bash
# The JSON export and import, edition packages and the cleanup, against `reelhaven --serve` of the
# build folder with real parts only: the archives read back by Python's zipfile with every image's
# digest recomputed by hashlib, the imported catalog.db checked by the sqlite3 program, damaged and
# foreign archives refused with the library left as it was (sqlite3 dumps compared, folders listed
# before and after), the cleanup's choices counted by sqlite3, and the busy rule while a
# fingerprint job runs. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="$build/app/reelhaven"
py=/usr/bin/python3
for tool in curl sqlite3 truncate diff "$py"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "library-commands: $tool is missing"
    echo "RESULT 0 1"
    exit 1
  fi
done
if [ ! -x "$binary" ]; then
  echo "library-commands: $binary is not built"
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

home="$tmp/home"
mkdir -p "$home" "$tmp/in" "$tmp/out"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
data="$XDG_DATA_HOME/Reelhaven Data"
library="$data/library"
id() { printf '01900000-0000-7000-8000-%012d' "$1"; }

# Two small pictures that differ.
for n in 1 2; do
  "$py" - "$tmp/in/p$n.png" "$n" <<'PY'
import struct, sys, zlib
w, h, seed = 40, 60, int(sys.argv[2])
rows = b"".join(b"\0" + bytes((x * 7 + y * 3 * seed) % 256 for x in range(w * 3)) for y in range(h))
chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d) & 0xffffffff)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
done
truncate -s 64G "$tmp/in/film.mkv"

# A database's content, without the planner's statistics (written when a library closes).
content() { sqlite3 "$1" .dump | grep -v -e '^INSERT INTO sqlite_stat' -e '^ANALYZE sqlite_schema' | sort; }
count() { sqlite3 "$library/catalog.db" "$1"; }
# The folders beside and in the library, by name; and the leftovers no run may leave.
listing() { (cd "$data" && find . -maxdepth 2 -type d | sort); }
leftovers() { find "$data" "$tmp/out" \( -name '*.partial' -o -name '*.restoring' \) | head -1; }
no_leftovers() { [ -z "$(leftovers)" ]; }
# The text of the last answer must be exactly this.
body_is() { [ "$(cat "$tmp/body")" = "$1" ]; }

check "the server starts" start_server
post set_keep_original_images '{"keep":true}'
for w in "1 Alien" "2 Brazil" "3 Casablanca"; do
  post save_work "{\"work\":{\"id\":\"$(id ${w%% *})\",\"kind\":\"movie\",\"originalTitle\":\"${w#* }\"}}"
done
check "the works are saved" status_is 200
post save_edition "{\"edition\":{\"id\":\"$(id 10)\",\"medium\":\"Blu-ray\",\"nature\":\"physical\",\"ownership\":\"owned\",\"items\":[{\"id\":\"$(id 11)\",\"workId\":\"$(id 1)\"}],\"files\":[{\"id\":\"$(id 12)\",\"role\":\"main\",\"locations\":[{\"id\":\"$(id 13)\",\"path\":\"$tmp/in/film.mkv\"}]}]}}"
check "an edition is saved" status_is 200
post save_edition "{\"edition\":{\"id\":\"$(id 20)\",\"medium\":\"DVD\",\"nature\":\"physical\",\"ownership\":\"owned\",\"items\":[{\"id\":\"$(id 21)\",\"workId\":\"$(id 2)\"}]}}"
for n in 1 2; do
  post import_artwork "{\"owner\":{\"work\":\"$(id $n)\"},\"path\":\"$tmp/in/p$n.png\",\"role\":\"poster\",\"makePrimary\":true}"
  check "poster $n is imported" status_is 200
done
post delete_work "{\"id\":\"$(id 3)\"}"
check "a work is deleted" status_is 200

# ---- the JSON export, read by zipfile and hashlib
post export_json "{\"path\":\"$tmp/out/library.zip\"}"
check "the export answers its summary, keys in order" "$py" -c '
import re, sys
sys.exit(0 if re.fullmatch(r"\{\"appVersion\":\"[^\"]+\",\"exportedAt\":\d+,\"works\":2,\"editions\":2,\"images\":2\}", open(sys.argv[1]).read()) else 1)' "$tmp/body"
cp "$tmp/body" "$tmp/summary"
check "zipfile reads the export; every image's digest is its name" "$py" - "$tmp/out/library.zip" <<'PY'
import hashlib, json, pathlib, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
doc = json.loads(z.read("library.json"))
images = [n for n in names if n.startswith("images/")]
ok = names[0] == "library.json" and len(images) == 2 and z.testzip() is None
ok = ok and all(hashlib.sha256(z.read(n)).hexdigest() == pathlib.PurePath(n).stem for n in images)
ok = ok and sorted(w["originalTitle"] for w in doc["works"]) == ["Alien", "Brazil"]
sys.exit(0 if ok else 1)
PY
post inspect_export "{\"path\":\"$tmp/out/library.zip\"}"
check "the summary read back is the one written" diff -q "$tmp/summary" "$tmp/body"

# ---- edition packages
post export_editions "{\"ids\":[\"$(id 10)\"],\"path\":\"$tmp/out/one.zip\",\"personal\":false}"
check "one package" body_is '{"editions":1,"images":1}'
post export_editions "{\"ids\":[\"$(id 10)\",\"$(id 20)\"],\"path\":\"$tmp/out/two.zip\",\"personal\":true}"
check "two packages" body_is '{"editions":2,"images":2}'
check "zipfile reads the packages and their images' digests" "$py" - "$tmp/out/one.zip" "$tmp/out/two.zip" <<'PY'
import hashlib, io, json, pathlib, sys, zipfile
def package(z):
    doc = json.loads(z.read("edition.json"))
    images = [n for n in z.namelist() if n.startswith("images/")]
    good = all(hashlib.sha256(z.read(n)).hexdigest() == pathlib.PurePath(n).stem for n in images)
    return doc, len(images), good
one, n1, g1 = package(zipfile.ZipFile(sys.argv[1]))
outer = zipfile.ZipFile(sys.argv[2])
inner = [package(zipfile.ZipFile(io.BytesIO(outer.read(n)))) for n in outer.namelist()]
ok = g1 and n1 == 1 and [w["originalTitle"] for w in one["works"]] == ["Alien"]
ok = ok and len(inner) == 2 and all(g for _, _, g in inner) and sum(n for _, n, _ in inner) == 2
sys.exit(0 if ok else 1)
PY
post export_editions "{\"ids\":[\"not-a-uuid\"],\"path\":\"$tmp/out/bad.zip\",\"personal\":false}"
check "a malformed id is refused by its argument" answer_is "v.startswith('invalid args \`ids\` for command \`export_editions\`: ')"
post export_json "{\"path\":\"$tmp/out/missing/library.zip\"}"
check "an export into a missing folder fails with io" answer_is "v['code'] == 'io'"
check "no partial file is left" no_leftovers

# ---- archives that are no export, or damaged: the library stays as it was
"$py" - "$tmp/out/library.zip" "$tmp/in/damaged.zip" <<'PY'
import sys, zipfile
src, dst = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2], "w")
for info in src.infolist():
    data = src.read(info)
    dst.writestr(info, data if info.filename == "library.json" else data[:-1] + bytes([data[-1] ^ 1]))
dst.close()
PY
echo "just text" >"$tmp/in/notes.zip"
post create_backup "{\"path\":\"$tmp/in/backup.zip\"}"
content "$library/catalog.db" >"$tmp/dump-before"
listing >"$tmp/list-before"
for c in "damaged.zip export.invalid" "notes.zip export.invalid" "backup.zip export.invalid" "none.zip io"; do
  post import_json "{\"path\":\"$tmp/in/${c%% *}\"}"
  check "import of ${c%% *} answers ${c#* }" answer_is "v['code'] == '${c#* }'"
done
post inspect_export "{\"path\":\"$tmp/in/backup.zip\"}"
check "a backup is no export" answer_is "v['code'] == 'export.invalid'"
post import_json '{"path":1}'
check "a path that is no text is refused with its text" \
  body_is '"invalid args `path` for command `import_json`: invalid type: integer `1`, expected a path"'
check "the library's database is as it was" diff -q "$tmp/dump-before" <(content "$library/catalog.db")
check "the folders are as they were" diff -q "$tmp/list-before" <(listing)
check "no staging folder or partial file is left" no_leftovers
post save_work "{\"work\":{\"id\":\"$(id 4)\",\"kind\":\"movie\",\"originalTitle\":\"Dune\"}}"
check "the library is still open for writes" status_is 200

# ---- the library's own export imported into it
post import_json "{\"path\":\"$tmp/out/library.zip\"}"
check "the import answers the summary and the folder set aside" answer_is "(v['summary'] == __import__('json').load(open('$tmp/summary'))
 and __import__('re').fullmatch(r'$library\.before-import-\d+', v['previousLibrary']))"
previous=$("$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["previousLibrary"])' "$tmp/body")
check "the imported catalogue passes its integrity check" test "$(count 'PRAGMA integrity_check')" = ok
check "it holds the exported works only" test "$(count "SELECT group_concat(original_title, ',') FROM (SELECT original_title FROM work ORDER BY 1)")" = "Alien,Brazil"
check "the previous library is kept beside with the later work" \
  test "$(sqlite3 "$previous/catalog.db" "SELECT count(*) FROM work WHERE original_title = 'Dune'")" = 1
check "the images came with it" test "$(find "$library/images" -type f | wc -l)" = 2
check "no staging folder or partial file is left" no_leftovers
listing >"$tmp/list-after"
check "the folders listed after: the library and the one set aside" \
  diff -q <(sed 's#^\./##' "$tmp/list-after" | grep -E '^library(\.before-import-[0-9]+)?$') \
  <(printf 'library\n%s\n' "$(basename "$previous")")

# ---- the cleanup
post cleanup '{"choice":{}}'
zeros='{"deleted":{"works":0,"editions":0,"images":0,"labels":0,"people":0},"files":{"originals":0,"originalBytes":0,"thumbnails":0,"thumbnailBytes":0},"thumbnails":{"files":0,"bytes":0},"copies":0,"freedBytes":0,"failures":0}'
check "an empty choice removes nothing" body_is "$zeros"
post cleanup '{"choice":[true,false,false,[],true]}'
check "five values are refused with their text" \
  body_is '"invalid args `choice` for command `cleanup`: invalid length 5, expected fewer elements in array"'
post save_work "{\"work\":{\"id\":\"$(id 5)\",\"kind\":\"movie\",\"originalTitle\":\"Eraserhead\"}}"
post delete_work "{\"id\":\"$(id 5)\"}"
post cleanup_preview '{}'
check "the preview lists the deleted work and the copy set aside" answer_is "(v['deleted']['works'] == 1
 and [(c['name'], c['kind']) for c in v['copies']] == [('$(basename "$previous")', 'import')])"
thumbs=$(find "$library" -path '*thumb*' -type f | wc -l)
mkdir -p "$data/x" && echo mine >"$data/x/keep"
post cleanup "{\"choice\":[true,false,false,[\"../x\",\"$data/x\",\"$previous\",\"x\"]]}"
check "[true, ...] purges the deleted work and no stranger's folder" answer_is "v['deleted']['works'] == 1 and v['copies'] == 0 and v['thumbnails']['files'] == 0"
check "sqlite3 finds no deleted work left" test "$(count 'SELECT count(*) FROM work WHERE deleted_at IS NOT NULL')" = 0
check "the live works stay" test "$(count 'SELECT count(*) FROM work')" = 2
check "the thumbnails stay" test "$(find "$library" -path '*thumb*' -type f | wc -l)" = "$thumbs"
check "names matching no listed copy touch nothing" test -f "$data/x/keep" -a -f "$previous/catalog.db"

# ---- a fingerprint job: the import and the cleanup are busy, the preview answers
post start_hash "{\"editionId\":\"$(id 10)\",\"fileId\":\"$(id 12)\",\"path\":\"$tmp/in/film.mkv\",\"algorithm\":\"sha256\"}"
check "the job starts" status_is 200
job=$("$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["id"])' "$tmp/body")
content "$library/catalog.db" >"$tmp/dump-busy"
post import_json "{\"path\":\"$tmp/out/library.zip\"}"
check "import_json is busy" body_is '{"code":"busy","message":"busy","issues":[]}'
post cleanup "{\"choice\":[true,true,true,[\"$(basename "$previous")\"]]}"
check "cleanup is busy" answer_is "v['code'] == 'busy'"
post cleanup_preview '{}'
check "cleanup_preview still answers" answer_is "len(v['copies']) == 1"
check "nothing changed meanwhile" diff -q "$tmp/dump-busy" <(content "$library/catalog.db")
check "and no copy was removed" test -d "$previous" -a -z "$(leftovers)"
post cancel_hash "{\"id\":\"$job\"}"
for _ in $(seq 100); do
  post hash_jobs '{}'
  [ "$(cat "$tmp/body")" = "[]" ] && break
  sleep 0.1
done
post cleanup "{\"choice\":{\"copies\":[\"$(basename "$previous")\"]}}"
check "after the job the copy is removed by its listed name" answer_is "v['copies'] == 1 and v['failures'] == 0"
check "and it is gone" test ! -e "$previous"

stop_server
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
