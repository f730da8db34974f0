#!/usr/bin/env bash
# Hostile files against `reelhaven --serve` of the build folder: a link planted in the image store
# (the exports and sync must not carry what it points at), FIFOs and devices given as paths (every
# call answers, and the catalogue stays usable), a FIFO in place of a stored original, workbooks and
# the program's own archives under other names, a damaged workbook, random bytes, relative paths
# and very long searches. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/testing/program.sh"
needs_tools hostile-files curl mkfifo sqlite3 "$py"
needs_built hostile-files "$binary"

tmp=$(mktemp -d)
source "$root/scripts/testing/serve.sh"
trap stop_started EXIT

home="$tmp/home"
mkdir -p "$home" "$tmp/in" "$tmp/out" "$tmp/cwd" "$tmp/place"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
library="$XDG_DATA_HOME/Reelhaven Data/library"
id() { printf '01900000-0000-7000-8000-%012d' "$1"; }
fixtures="$root/catalog-core/tests/import/fixtures"
marker="HOSTILE-$$-SECRET"
printf 'root:x:0:0:%s\n' "$marker" >"$tmp/secret.txt"
# A fixed seed for the random bytes; RVH_SEED gives another.
seed="${RVH_SEED:-7411}"
echo "hostile-files: seed $seed"

"$py" - "$tmp/in" "$seed" <<'PY'
import random, struct, sys, zlib
def png(path, w, h, shade):
    rows = b"".join(b"\0" + bytes([shade, 40, 200 - shade]) * w for _ in range(h))
    chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d) & 0xffffffff)
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                           + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
png(sys.argv[1] + "/poster.png", 60, 90, 10)
png(sys.argv[1] + "/cover.png", 90, 60, 90)
rnd = random.Random(int(sys.argv[2]))
open(sys.argv[1] + "/random.csv", "wb").write(bytes(rnd.randrange(256) for _ in range(300)))
open(sys.argv[1] + "/utf16.csv", "wb").write("\ufeffTitle;Year\nAlien;1979\nHeat;1995\n".encode("utf-16-le"))
PY
cp "$fixtures/collection.xlsx" "$tmp/in/workbook.dat"
size=$(stat -c %s "$fixtures/collection.xlsx")
head -c $((size / 2)) "$fixtures/collection.xlsx" >"$tmp/in/half-workbook.csv"

cd "$tmp/cwd" || exit 1
check "the server starts" start_server
post set_keep_original_images '{"keep":true}'
post save_work "{\"work\":{\"id\":\"$(id 1)\",\"kind\":\"movie\",\"originalTitle\":\"Alien\"}}"
check "a work is saved" status_is 200
post save_edition "{\"edition\":{\"id\":\"$(id 2)\",\"medium\":\"Blu-ray\",\"nature\":\"physical\",\"ownership\":\"owned\",\"items\":[{\"id\":\"$(id 3)\",\"workId\":\"$(id 1)\"}]}}"
check "an edition is saved" status_is 200
post import_artwork "{\"owner\":{\"work\":\"$(id 1)\"},\"path\":\"$tmp/in/poster.png\",\"role\":\"poster\",\"makePrimary\":true}"
check "a poster is imported" status_is 200
post import_artwork "{\"owner\":{\"edition\":\"$(id 2)\"},\"path\":\"$tmp/in/cover.png\",\"role\":\"cover_front\",\"makePrimary\":true}"
check "a cover is imported" status_is 200
originals=()
while IFS= read -r f; do originals+=("$f"); done < <(find "$library/images" -type f | sort)
check "two originals are stored" test "${#originals[@]}" -eq 2

# ---- links planted in the store
for f in "${originals[@]}"; do
  rm -f "$f"
  ln -s "$tmp/secret.txt" "$f"
done
lacks_secret() { ! grep -r -a -q -- "$marker" "$@"; }
post export_json "{\"path\":\"$tmp/out/export.zip\"}"
check "the JSON export is written" status_is 200
check "the JSON export does not carry the linked file" lacks_secret "$tmp/out/export.zip"
post export_editions "{\"ids\":[\"$(id 2)\"],\"path\":\"$tmp/out/edition.zip\",\"personal\":false}"
check "the edition package is written" status_is 200
check "the edition package does not carry the linked file" lacks_secret "$tmp/out/edition.zip"
post sync_create "{\"place\":{\"kind\":\"folder\",\"path\":\"$tmp/place\"}}"
check "a folder place is made" answer_is "v['syncs'] is True"
post sync_now '{}'
check "sync runs" status_is 200
check "the place does not hold the linked file" lacks_secret "$tmp/place"
post sync_stop '{}'

# ---- FIFOs and devices given as paths
for name in pipe.csv pipe.xlsx pipe.xls pipe.zip pipe.xml pipe.txt pipe.rvhext; do mkfifo "$tmp/in/$name"; done
# post, but giving up after 20 s (status 000): a call that waits on a FIFO never answers.
post_in_time() {
  status=$(curl --silent -o "$tmp/body" -w '%{http_code}' --max-time 20 -X POST -H "X-Reelhaven-Token: $token" \
    -H 'Content-Type: application/json' --data-binary "$2" "$base/invoke/$1")
}
answers_in_time() { post_in_time "$@"; [ "$status" != 000 ] && [ "$status" != 200 ]; } # an answer, not a success
succeeds_in_time() { post_in_time "$@"; [ "$status" = 200 ]; }
for p in pipe.csv pipe.xlsx pipe.xls pipe.zip pipe.xml pipe.txt; do
  check "import_sheet_read answers for a FIFO named $p" answers_in_time import_sheet_read "{\"path\":\"$tmp/in/$p\"}"
done
for call in "inspect_backup {\"path\":\"$tmp/in/pipe.zip\"}" "restore_backup {\"path\":\"$tmp/in/pipe.zip\"}" \
  "inspect_export {\"path\":\"$tmp/in/pipe.zip\"}" "import_json {\"path\":\"$tmp/in/pipe.zip\"}" \
  "extension_inspect {\"path\":\"$tmp/in/pipe.rvhext\"}" "hashes_from_file {\"path\":\"$tmp/in/pipe.txt\",\"fileName\":\"film.mkv\"}" \
  "letterboxd_preview {\"path\":\"$tmp/in/pipe.csv\",\"settings\":{}}" "letterboxd_preview {\"path\":\"$tmp/in/pipe.zip\",\"settings\":{}}"; do
  check "${call%% *} answers for a FIFO (${call#* })" answers_in_time "${call%% *}" "${call#* }"
done
for device in /dev/zero /dev/urandom /dev/null; do
  check "import_sheet_read refuses $device" answers_in_time import_sheet_read "{\"path\":\"$device\"}"
  check "as not a regular file" answer_is "'not a regular file' in v['message']"
done

# A FIFO in place of a stored original: the export answers, and the catalogue lock is free again.
rm -f "${originals[0]}"
mkfifo "${originals[0]}"
post_in_time export_json "{\"path\":\"$tmp/out/export-fifo.zip\"}"
check "the export with a FIFO original answers" test -s "$tmp/out/export-fifo.zip"
check "a catalogue command answers afterwards" succeeds_in_time edition_ids '{"query":{"sort":"title","descending":false,"titleLanguage":""}}'

# ---- files read by their content, not their name
post import_sheet_read "{\"path\":\"$tmp/in/workbook.dat\"}"
check "a workbook named .dat is read as a workbook" answer_is "v['format']['kind'] == 'workbook' and v['rows'] > 0"
post import_sheet_read "{\"path\":\"$tmp/in/half-workbook.csv\"}"
check "half a workbook named .csv is unreadable" answer_is "v['code'] == 'import.unreadable'"
post import_sheet_run "{\"path\":\"$tmp/in/half-workbook.csv\",\"settings\":{}}"
check "and imports nothing" test "$(sqlite3 "$library/catalog.db" 'SELECT count(*) FROM work')" = 1
post import_sheet_read "{\"path\":\"$tmp/in/random.csv\"}"
check "random bytes are unreadable" answer_is "v['code'] == 'import.unreadable'"
post import_sheet_read "{\"path\":\"$tmp/in/utf16.csv\"}"
check "UTF-16 text with its mark is still read" answer_is "v['format']['kind'] == 'csv' and v['headers'] == ['Title', 'Year'] and v['rows'] == 2"
check "and said to be UTF-16" answer_is "v['format']['encoding'] == 'utf-16le'"
cp "$tmp/out/export.zip" "$tmp/in/export.txt"
post import_sheet_read "{\"path\":\"$tmp/in/export.txt\"}"
check "an export under another name is named as one" answer_is "v['code'] == 'import.library_export'"
post create_backup "{\"path\":\"$tmp/out/backup.zip\"}"
cp "$tmp/out/backup.zip" "$tmp/in/backup.csv"
post import_sheet_read "{\"path\":\"$tmp/in/backup.csv\"}"
check "a backup under another name is named as one" answer_is "v['code'] == 'backup.invalid'"

# ---- relative paths
for call in "create_backup {\"path\":\"-1\"}" "export_json {\"path\":\"-1\"}" \
  "export_editions {\"ids\":[\"$(id 2)\"],\"path\":\"-1\",\"personal\":false}" \
  "export_diary {\"path\":\"-1\",\"year\":null}" "import_sheet_read {\"path\":\"films.csv\"}"; do
  post "${call%% *}" "${call#* }"
  check "${call%% *} refuses a relative path" answer_is "isinstance(v, str) and '\`path\`' in v and 'expected an absolute path' in v"
done
check "nothing was written in the working folder" test -z "$(ls -A "$tmp/cwd")"
post forget_library '{"path":"an old entry"}'
check "forget_library takes any text" status_is 200

# ---- very long searches
long=$("$py" -c 'print("a" * 49999)')
post edition_ids "{\"query\":{\"sort\":\"title\",\"descending\":false,\"titleLanguage\":\"\",\"search\":\"$long\"}}"
check "a long search in editions answers" answer_is "v == []"
post diary "{\"query\":{\"search\":\"$long\"},\"titleLanguage\":\"\",\"limit\":10}"
check "a long diary search answers" answer_is "v['entries'] == []"

stop_server
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
