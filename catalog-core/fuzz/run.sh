#!/usr/bin/env bash
# Builds the import, Letterboxd, DVD Profiler, backup, export document and sample index fuzz
# targets with clang-14, libFuzzer (libclang-rt-14-dev) and AddressSanitizer, seeds them with the
# workbook and CSV fixtures, a made Letterboxd export, the backup seeds and the export documents,
# and runs each one: `run.sh [seconds per target]` (default 180). An input that takes more than
# 2 GiB counts as a crash: a small file must not ask for gigabytes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../build-fuzz}"
seconds="${1:-180}"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target sheet_fuzz backup_fuzz letterboxd_csv_fuzz review_html_fuzz dvdprofiler_fuzz export_fuzz sample_index_fuzz -j "${JOBS:-4}"

# Seeds: each fixture behind the selector byte of its reader.
corpus="$build/corpus"
mkdir -p "$corpus"
fixtures="$here/../tests/import/fixtures"
for f in "$fixtures"/*.csv; do { printf '\x00'; cat "$f"; } > "$corpus/seed-$(basename "$f")"; done
for f in "$fixtures"/*.xlsx; do { printf '\x01'; cat "$f"; } > "$corpus/seed-$(basename "$f")"; done
for f in "$fixtures"/*.ods; do { printf '\x02'; cat "$f"; } > "$corpus/seed-$(basename "$f")"; done
# The XML inside them: an ods content.xml, and an xlsx sheet with its shared strings after a NUL.
part() { python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' "$1" "$2"; }
for f in "$fixtures"/*.ods; do { printf '\x03'; part "$f" content.xml; } > "$corpus/seed-xml-$(basename "$f")"; done
for f in "$fixtures"/*.xlsx; do
  { printf '\x04'; part "$f" xl/worksheets/sheet1.xml; printf '\x00'; part "$f" xl/sharedStrings.xml; } > "$corpus/seed-xml-$(basename "$f")"
done
# Small sheets whose counts and shared strings mutations can grow.
for f in "$here"/sheet-seeds/*.ods.xml; do { printf '\x03'; cat "$f"; } > "$corpus/seed-$(basename "$f")"; done
for f in "$here"/sheet-seeds/*.xlsx.xml; do { printf '\x04'; cat "$f"; } > "$corpus/seed-$(basename "$f")"; done

ASAN_OPTIONS=detect_leaks=1 "$build/sheet_fuzz" "$corpus" -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=2048 \
  -timeout=20 -dict="$here/sheet.dict" -print_final_stats=1 -artifact_prefix="$build/"

# Backup manifests and entry names.
backup_corpus="$build/backup-corpus"
mkdir -p "$backup_corpus"
cp "$here"/backup-seeds/* "$backup_corpus/"
ASAN_OPTIONS=detect_leaks=1 "$build/backup_fuzz" "$backup_corpus" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=20 -print_final_stats=1 -artifact_prefix="$build/backup-"

# Letterboxd CSV files and the HTML of their reviews.
letterboxd_corpus="$build/letterboxd-corpus"
review_corpus="$build/review-corpus"
mkdir -p "$letterboxd_corpus" "$review_corpus"
made="$build/letterboxd-export"
rm -rf "$made"
python3 "$fixtures/letterboxd_fixture.py" make "$made"
find "$made" -name '*.csv' | while read -r f; do cp "$f" "$letterboxd_corpus/seed-$(basename "$(dirname "$f")")-$(basename "$f")"; done
python3 - "$made" "$review_corpus" <<'PY'
import csv, os, sys
for name in ("reviews.csv", "import-layout.csv"):
    text = open(os.path.join(sys.argv[1], name), encoding="utf-8-sig", newline="").read()
    escape = {"escapechar": "\\"} if "WatchedDate" in text.split("\n", 1)[0] else {}
    for i, row in enumerate(csv.DictReader(text.splitlines(True), **escape)):
        if row.get("Review"):
            open(os.path.join(sys.argv[2], f"seed-{name}-{i}"), "w", encoding="utf-8").write(row["Review"])
PY
ASAN_OPTIONS=detect_leaks=1 "$build/letterboxd_csv_fuzz" "$letterboxd_corpus" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=20 -dict="$here/letterboxd.dict" -print_final_stats=1 -artifact_prefix="$build/letterboxd-"
ASAN_OPTIONS=detect_leaks=1 "$build/review_html_fuzz" "$review_corpus" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=20 -dict="$here/letterboxd.dict" -print_final_stats=1 -artifact_prefix="$build/review-"

# Export documents: parsed, upgraded and read as records.
export_corpus="$build/export-corpus"
mkdir -p "$export_corpus"
cp "$here"/export-seeds/* "$export_corpus/"
ASAN_OPTIONS=detect_leaks=1 "$build/export_fuzz" "$export_corpus" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=20 -print_final_stats=1 -artifact_prefix="$build/export-"

# Sample indexes: a published one and a few broken ones.
sample_corpus="$build/sample-corpus"
mkdir -p "$sample_corpus"
printf '%s' '{"format":"reelhaven-sample-index","formatVersion":1,"releases":[{"file":"reelhaven-sample-1.zip","size":10,"sha256":"ab","schemaVersion":43,"appVersion":"1","createdAt":5,"works":1,"editions":2}]}' >"$sample_corpus/seed-index"
printf '%s' '{"format":"reelhaven-sample-index","formatVersion":2,"releases":[]}' >"$sample_corpus/seed-newer"
printf '%s' '["reelhaven-sample-index",1,[["reelhaven-sample-2.zip",1,"x",44,"2",9,0,0]]]' >"$sample_corpus/seed-arrays"
ASAN_OPTIONS=detect_leaks=1 "$build/sample_index_fuzz" "$sample_corpus" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=20 -print_final_stats=1 -artifact_prefix="$build/sample-"

# DVD Profiler collections: the real export, small generated ones in both encodings, and a box-set loop.
dvd_corpus="$build/dvdprofiler-corpus"
mkdir -p "$dvd_corpus"
# The real export lives beside the clone, which may lack it: said in one line, an error only when
# RVH_REQUIRE_SHARED_FIXTURES asks for every shared fixture.
shared="${RVH_SHARED_FIXTURES_DIR:-$here/../../../shared/fixtures}"
real="$shared/dvdprofiler/royw-Collection.xml"
if [ -f "$real" ]; then
  cp "$real" "$dvd_corpus/seed-royw.xml"
else
  missing="$real"
  [ -d "$shared" ] || missing="$shared"
  echo "dvdprofiler_fuzz: missing shared fixtures: $missing, seeding without the real export"
  if [ -n "${RVH_REQUIRE_SHARED_FIXTURES:-}" ] && [ "$RVH_REQUIRE_SHARED_FIXTURES" != 0 ]; then exit 1; fi
fi
for enc in utf-8 windows-1252; do
  rm -rf "$build/dvdprofiler-$enc"
  python3 "$fixtures/../dvdprofiler_fixture.py" make "$build/dvdprofiler-$enc" "$enc" 12 3
  cp "$build/dvdprofiler-$enc/Collection.xml" "$dvd_corpus/seed-generated-$enc.xml"
done
printf '<Collection><DVD><ID>A</ID><Title>A</Title><BoxSet><Parent>B</Parent></BoxSet></DVD><DVD><ID>B</ID><Title>A - Disc 1</Title><BoxSet><Parent>A</Parent></BoxSet></DVD></Collection>' \
  > "$dvd_corpus/seed-loop.xml"
ASAN_OPTIONS=detect_leaks=1 "$build/dvdprofiler_fuzz" "$dvd_corpus" -max_total_time="$seconds" -max_len=524288 -rss_limit_mb=2048 \
  -timeout=20 -dict="$here/dvdprofiler.dict" -print_final_stats=1 -artifact_prefix="$build/dvdprofiler-"

# Edition packages: one package, a zip of two, a whole-library export, made from the export seed.
package_corpus="$build/package-corpus"
mkdir -p "$package_corpus"
cmake --build "$build" --target edition_package_fuzz -j "${JOBS:-4}"
python3 - "$here/export-seeds/current.json" "$package_corpus" <<'PY'
import io, json, sys, zipfile
doc = json.load(open(sys.argv[1]))
doc.pop("config", None)
doc["format"] = "reelhaven-edition"
doc["personal"] = True
doc["editions"] = doc["editions"][:1]
text = json.dumps(doc, indent=2)
def package(extra=b"\x89PNG\r\n\x1a\n"):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("edition.json", text, zipfile.ZIP_DEFLATED)
        z.writestr("images/ab/" + "ab" * 32 + ".png", extra)
    return buf.getvalue()
def write(name, entries):
    with zipfile.ZipFile(f"{sys.argv[2]}/{name}", "w") as z:
        for entry, data in entries:
            z.writestr(entry, data)
open(f"{sys.argv[2]}/seed-package.zip", "wb").write(package())
write("seed-packages.zip", [("A.zip", package()), ("notes.txt", b"x"), ("B.ZIP", package(b"GIF89a"))])
write("seed-library.zip", [("library.json", b"{}")])
PY
ASAN_OPTIONS=detect_leaks=1 "$build/edition_package_fuzz" "$package_corpus" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=20 -print_final_stats=1 -artifact_prefix="$build/package-"

# Source records in their three readers: the older TMDB form, the current one, an array kept copy.
cmake --build "$build" --target imported_work_fuzz -j "${JOBS:-4}"
imported_corpus="$build/imported-work-corpus"
mkdir -p "$imported_corpus"
cp "$here"/imported-work-seeds/* "$imported_corpus/"
ASAN_OPTIONS=detect_leaks=1 "$build/imported_work_fuzz" "$imported_corpus" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=20 -print_final_stats=1 -artifact_prefix="$build/imported-work-"
