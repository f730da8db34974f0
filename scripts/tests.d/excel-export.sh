#!/usr/bin/env bash
# The Excel export through `reelhaven --serve` with curl: a saved library written as a workbook and
# read back with openpyxl, the refusals of a bad options record and of a text Excel cannot hold,
# and an unwritable folder, each leaving no file behind. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/testing/program.sh"
needs_tools excel-export curl "$py"
needs_built excel-export "$binary"

tmp=$(mktemp -d)
source "$root/scripts/testing/serve.sh"
trap stop_started EXIT

home="$tmp/home"
out="$tmp/out"
mkdir -p "$home" "$out"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
id() { printf '01900000-0000-7000-8000-%012d' "$1"; }
nothing_left() { [ -z "$(ls -A "$out")" ]; }
# A Python expression over `s`, the workbook's sheets as openpyxl reads them.
workbook_is() {
  "$py" -c 'import openpyxl, sys; s = openpyxl.load_workbook(sys.argv[1]).worksheets; sys.exit(0 if eval(sys.argv[2]) else 1)' "$1" "$2"
}

check "the server starts" start_server
post save_work "{\"work\":{\"id\":\"$(id 1)\",\"kind\":\"movie\",\"originalTitle\":\"=1+1\",\"personalRating\":7}}"
check "a work is saved" status_is 200
post save_work "{\"work\":{\"id\":\"$(id 2)\",\"kind\":\"movie\",\"originalTitle\":\"Alien\",\"year\":1979}}"
post save_edition "{\"edition\":{\"id\":\"$(id 3)\",\"medium\":\"Blu-ray\",\"nature\":\"physical\",\"ownership\":\"owned\",\"purchasePriceCents\":1999,\"items\":[{\"id\":\"$(id 4)\",\"workId\":\"$(id 2)\"}]}}"
check "an edition is saved" status_is 200

texts='{"sheetMovies":"Movies","sheetEditions":"Editions","title":"Title","year":"Year","movie":"Movie","price":"Price paid"}'
post export_excel "{\"path\":\"$out/Reelhaven.xlsx\",\"options\":{\"language\":\"en\",\"titleLanguage\":null,\"texts\":$texts}}"
check "the workbook is written" status_is 200
check "it answers null" answer_is "v is None"
check "only the workbook is left" test "$(ls -A "$out")" = "Reelhaven.xlsx"
check "six sheets, named by the texts or the keys" workbook_is "$out/Reelhaven.xlsx" \
  "[w.title for w in s] == ['Movies', 'Editions', 'sheetVideo', 'sheetAudio', 'sheetSubtitles', 'sheetFiles']"
check "the works in order, the formula-like title as text" workbook_is "$out/Reelhaven.xlsx" \
  "[c.value for c in s[0]['A']] == ['Title', '=1+1', 'Alien'] and s[0]['A2'].data_type == 's' and s[0]['D3'].value == 1979"
check "the price with two decimals" workbook_is "$out/Reelhaven.xlsx" \
  "s[1]['A2'].value == 'Alien' and s[1]['N2'].value == 19.99 and s[1]['N2'].number_format == '0.00'"
rm -f "$out/Reelhaven.xlsx"

post export_excel "{\"path\":\"$out/bad.xlsx\",\"options\":{\"language\":\"en\",\"texts\":{\"foo\":\"x\"}}}"
check "an unknown label key is refused" answer_is "'unknown variant \`foo\`, expected one of \`sheetMovies\`' in str(v)"
check "the refusal writes nothing" nothing_left
post export_excel "{\"path\":\"$out/bad.xlsx\",\"options\":{\"texts\":{}}}"
check "a missing language is refused" answer_is "'missing field \`language\`' in str(v)"
post export_excel "{\"path\":\"$out/bad.xlsx\",\"options\":[\"en\",null,{},{},1]}"
check "a fifth value is refused" answer_is "'invalid length 5' in str(v)"
check "no refusal writes anything" nothing_left

post export_excel "{\"path\":\"$out/missing/list.xlsx\",\"options\":{\"language\":\"en\",\"texts\":{}}}"
check "a folder that does not exist answers io" answer_is "v['code'] == 'io' and 'Excel workbook' in v['message']"
check "and leaves no file" nothing_left

post save_work "{\"work\":{\"id\":\"$(id 5)\",\"kind\":\"movie\",\"originalTitle\":\"Long\",\"overview\":\"$(head -c 40000 /dev/zero | tr '\0' a)\"}}"
post export_excel "{\"path\":\"$out/long.xlsx\",\"options\":{\"language\":\"en\",\"texts\":{}}}"
check "a text past the cell limit answers export.invalid" answer_is "v['code'] == 'export.invalid' and 'cell AA' in v['message']"
check "and leaves no file" nothing_left

stop_server
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
