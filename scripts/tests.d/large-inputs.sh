#!/usr/bin/env bash
# Small or sparse inputs that would take gigabytes if read whole, against `reelhaven --serve` of the
# build folder: files past their bound (refused before they are read, the file and the bound named),
# a planted original far larger than the store reads whole (sent as it is read), export documents
# and edition packages whose unknown members would inflate, and extension modules declaring millions
# of locals or functions. After each input it prints "peak <label>: <n> MB", the resident size the
# input added to the idle process (VmHWM after a reset, less VmRSS before). Last line:
# "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/testing/program.sh"
needs_tools large-inputs curl truncate zip "$py"
needs_built large-inputs "$binary"

tmp=$(mktemp -d)
source "$root/scripts/testing/serve.sh"
trap stop_started EXIT

home="$tmp/home"
mkdir -p "$home" "$tmp/in" "$tmp/ext"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
library="$XDG_DATA_HOME/Reelhaven Data/library"
id() { printf '01900000-0000-7000-8000-%012d' "$1"; }

# The peak of what follows, above the process's resident size now.
peak_start() {
  idle_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$server_pid/status")
  echo 5 >"/proc/$server_pid/clear_refs"
}
peak_report() { # label
  local hwm
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$server_pid/status")
  echo "peak $1: $(((hwm - idle_kb) / 1024)) MB"
}
says() { answer_is "$1 in v['message']"; }

"$py" - "$tmp/in" <<'PY'
import struct, sys, zlib
rows = b"".join(b"\0" + bytes([10, 40, 190]) * 60 for _ in range(90))
chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d) & 0xffffffff)
open(sys.argv[1] + "/poster.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 60, 90, 8, 2, 0, 0, 0))
                                             + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY

cd "$tmp" || exit 1
check "the server starts" start_server
post set_keep_original_images '{"keep":true}'
post save_work "{\"work\":{\"id\":\"$(id 1)\",\"kind\":\"movie\",\"originalTitle\":\"Alien\"}}"
check "a work is saved" status_is 200
post import_artwork "{\"owner\":{\"work\":\"$(id 1)\"},\"path\":\"$tmp/in/poster.png\",\"role\":\"poster\",\"makePrimary\":true}"
check "a poster is imported" status_is 200

# ---- files past their bound: 20 GiB on the disk's say-so, nothing written
for name in big.csv big.xml big.zip big.xlsx big; do truncate -s 20G "$tmp/in/$name"; done
settings='{"columns":[],"dateOrder":"day_first","currency":"EUR","medium":"Blu-ray","ownership":"owned","titleLanguage":""}'
for name in big.csv big.xml big.zip big.xlsx big; do
  peak_start
  post import_sheet_read "{\"path\":\"$tmp/in/$name\"}"
  peak_report "import_sheet_read $name (20 GiB)"
  check "import_sheet_read refuses $name past 256 MiB, naming it" says "'$tmp/in/$name: larger than 256 MiB'"
  post import_sheet_preview "{\"path\":\"$tmp/in/$name\",\"settings\":$settings}"
  check "import_sheet_preview refuses $name" says "'larger than 256 MiB'"
done
for name in big.csv big.zip; do
  peak_start
  post letterboxd_preview "{\"path\":\"$tmp/in/$name\",\"settings\":{}}"
  peak_report "letterboxd_preview $name (20 GiB)"
  check "letterboxd_preview refuses $name past 256 MiB" says "'$tmp/in/$name: larger than 256 MiB'"
done
truncate -s 3G "$tmp/in/big.png"
peak_start
post import_artwork "{\"owner\":{\"work\":\"$(id 1)\"},\"path\":\"$tmp/in/big.png\",\"role\":\"poster\",\"makePrimary\":false}"
peak_report "import_artwork big.png (3 GiB)"
check "import_artwork refuses an image past 50 MiB" says "'$tmp/in/big.png: larger than 50 MiB'"
rm -f "$tmp/in"/big*

# ---- documents whose unknown members would inflate, made from the program's own export
post export_json "{\"path\":\"$tmp/in/export.zip\"}"
check "the library is exported" status_is 200
"$py" - "$tmp/in" <<'PY'
import json, sys, zipfile
out = sys.argv[1]
source = zipfile.ZipFile(out + "/export.zip")
doc = json.loads(source.read("library.json"))
def write(name, doc, item, count):
    before, after = json.dumps(doc).split('"@@"')
    block = ((item + ',') * 100000).encode()
    with zipfile.ZipFile(out + "/" + name, "w", zipfile.ZIP_DEFLATED) as z:
        for info in source.infolist():
            if info.filename != "library.json": z.writestr(info.filename, source.read(info.filename))
        with z.open("library.json", "w", force_zip64=True) as w:
            w.write((before + '[').encode())
            for _ in range(count // 100000 - 1): w.write(block)
            w.write(((item + ',') * (100000 - 1) + item + ']' + after).encode())
write("unknown.zip", dict(zzz="@@", **doc), "[]", 66_000_000 // 3)
doc["works"][0]["tags"] = "@@"
write("tags.zip", doc, "0", 100_000_000)
PY
peak_start
post inspect_export "{\"path\":\"$tmp/in/unknown.zip\"}"
peak_report "inspect_export, 66 MB of [] under an unknown key"
check "inspect_export reads past the unknown member" answer_is "v['works'] == 1"
peak_start
post inspect_export "{\"path\":\"$tmp/in/tags.zip\"}"
peak_report "inspect_export, 200 MB of tags in one work"
check "a work of 100,000,000 tags is refused" says "'a record of works holds more than 1000000 values'"

# An edition package named .csv, its edition.json holding 60 MB of [] under an unknown key.
post save_edition "{\"edition\":{\"id\":\"$(id 2)\",\"medium\":\"Blu-ray\",\"nature\":\"physical\",\"ownership\":\"owned\",\"items\":[{\"id\":\"$(id 3)\",\"workId\":\"$(id 1)\"}]}}"
check "an edition is saved" status_is 200
post export_editions "{\"ids\":[\"$(id 2)\"],\"path\":\"$tmp/in/edition.zip\",\"personal\":false}"
check "an edition package is written" status_is 200
"$py" - "$tmp/in/edition.zip" "$tmp/in/edition.csv" <<'PY'
import sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as b:
    for info in a.infolist():
        data = a.read(info)
        if info.filename == "edition.json":
            data = b'{"zzz": [' + b'[],' * 20_000_000 + b'[]], ' + data.lstrip()[1:]
        b.writestr(info.filename, data)
PY
peak_start
post import_sheet_read "{\"path\":\"$tmp/in/edition.csv\"}"
peak_report "import_sheet_read, edition package with 60 MB of [] under an unknown key"
check "an edition package named .csv is read as one" answer_is "v['format']['kind'] == 'editions' and v['rows'] == 1"

peak_start
post import_json "{\"path\":\"$tmp/in/unknown.zip\"}"
peak_report "import_json, 66 MB of [] under an unknown key"
check "import_json reads past the unknown member" status_is 200

# ---- a stored original larger than the store reads whole, sent as it is read
original=$(find "$library/images" -type f | head -n 1)
name=$(basename "$original")
truncate -s 600M "$original"
peak_start
got=$(curl --silent -o /dev/null -w '%{http_code} %{size_download}' -H "X-Reelhaven-Token: $token" "$base/thumb/$name/original")
peak_report "GET /thumb/…/original (600 MiB)"
check "a 600 MiB original is sent whole" test "$got" = "200 $((600 << 20))"
rm -f "$original"

# ---- extension modules declaring more than an extension's memory holds
"$py" - "$tmp/ext" <<'PY'
import sys
def leb(v):
    out = bytearray()
    while True:
        b = v & 0x7f
        v >>= 7
        out.append(b | (0x80 if v else 0))
        if not v: return bytes(out)
def section(i, content): return bytes([i]) + leb(len(content)) + content
def module(functions, locals_):
    body = (b"\x01" + leb(locals_) + b"\x7e" if locals_ else b"\x00") + b"\x0b"
    return (b"\0asm\1\0\0\0" + section(1, b"\x01\x60\x00\x00") + section(3, leb(functions) + b"\x00" * functions)
            + section(10, leb(functions) + (leb(len(body)) + body) * functions))
open(sys.argv[1] + "/locals.wasm", "wb").write(module(1, 50_000_000))
open(sys.argv[1] + "/functions.wasm", "wb").write(module(194_000, 0))
PY
printf '%s' '{"id":"films","name":"N","version":"1","api":1,"description":{"en":"D"},"provides":["status"]}' >"$tmp/ext/manifest.json"
for kind in locals functions; do
  cp "$tmp/ext/$kind.wasm" "$tmp/ext/extension.wasm"
  (cd "$tmp/ext" && zip -q -X "$tmp/ext/$kind.rvhx" manifest.json extension.wasm)
done
check "the locals package is small" test "$(stat -c %s "$tmp/ext/locals.rvhx")" -lt 1024
for call in "locals:50000000 locals in one function" "functions:194000 functions"; do
  kind=${call%%:*}
  peak_start
  post extension_inspect "{\"path\":\"$tmp/ext/$kind.rvhx\"}"
  peak_report "extension_inspect, ${call#*:}"
  check "extension_inspect refuses ${call#*:}" says "'the module declares ${call#*:}'"
  post extension_install "{\"path\":\"$tmp/ext/$kind.rvhx\"}"
  check "extension_install refuses ${call#*:}" says "'the module declares ${call#*:}'"
done

stop_server
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
