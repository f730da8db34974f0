#!/usr/bin/env bash
# The metadata-source commands against `reelhaven --serve` of the build folder, over the fixture
# source package of the build tree (test-packages/fixture-source.rvhx, installed with
# extension_install). Its canned works are listed at the top of
# extension-host/guests/fixture_source/fixture_source.cpp: film fx-a answers its first state A, and
# its later state A' (same id) once the extension's choice "data" is "later"; "/slow.jpg" takes five
# seconds, long enough to open another library meanwhile. The key lives in a gnome-keyring of a
# private D-Bus session; the library is read with the sqlite3 CLI, the stored pictures with sha256sum
# and vipsheader. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/testing/program.sh"
package="$build/test-packages/fixture-source.rvhx"
pictures="$root/extension-host/guests/fixture_source/images"
needs_built sources "$binary" "$package"
needs_tools sources curl dbus-run-session gnome-keyring-daemon sqlite3 sha256sum vipsheader "$py"

source "$root/scripts/testing/keyring.sh"
keyring_session RVH_SOURCES_INNER src "$0"

tmp=$(mktemp -d)
source "$root/scripts/testing/serve.sh"
cleanup() {
  stop_started
  keyring_cleanup
}
trap cleanup EXIT

home="$tmp/home"
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" RVH_LIBRARY_DIR="$tmp/library" RVH_EXTENSIONS_DIR="$tmp/ext"
library="$tmp/library"
logs="$XDG_DATA_HOME/com.reelhaven.desktop/logs"
work=01900000-0000-7000-8000-000000000001
series=01900000-0000-7000-8000-000000000002
src='"source":"fixture-source"'

error_is() { answer_is "v['code'] == '$1'" && { [ -z "${2:-}" ] || answer_is "v['message'] == $2"; }; }
# A Python expression over `v`, the JSON of the last answer kept under a name.
saved_is() { json_is "$tmp/$1.json" "$2"; }
keep() { cp "$tmp/body" "$tmp/$1.json"; }
sql() { sqlite3 "$1" "$2"; }
# The snapshot of a work, as the sqlite3 CLI reads it.
snapshot() { sql "$library/catalog.db" "SELECT payload FROM import_snapshot WHERE work_id = '$1'" >"$tmp/snapshot.json"; }
snapshot_is() { [ "$(sql "$library/catalog.db" "SELECT count(*) FROM import_snapshot WHERE work_id = '$1'")" = 1 ] &&
  snapshot "$1" && json_is "$tmp/snapshot.json" "$2"; }
# A line of the program's logs, within ten seconds.
log_has() {
  for _ in $(seq 100); do
    grep -rq -- "$1" "$logs" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
artworks() { sql "$library/catalog.db" "SELECT count(*) FROM artwork WHERE work_id = '$work'"; }
# merge NAME DRAFT_FILE ID KIND: source_merge of a draft read from a JSON file, the answer kept.
merge() {
  post source_merge "$("$py" -c 'import json,sys; print(json.dumps({"source":"fixture-source","draft":json.load(open(sys.argv[1])),"id":sys.argv[2],"kind":sys.argv[3]}))' "$2" "$3" "$4")"
  keep "$1"
}
# save NAME [SIDE]: save_work with the local (or the remote) result and the pending imports of a kept
# merge.
save() {
  post save_work "$("$py" -c 'import json,sys; v=json.load(open(sys.argv[1])); print(json.dumps({"work":v[sys.argv[2]],"imports":v["imports"]}))' "$tmp/$1.json" "${2:-local}")"
}
# The stored titles of a work, one "code: title" a line, in order; and how many places (language and
# region of a localized title) it holds more than once.
titles_of() { sql "$library/catalog.db" "SELECT language_code || '-' || ifnull(region, '') || ': ' || title FROM work_title WHERE work_id = '$1' ORDER BY position"; }
places_twice() { sql "$library/catalog.db" "SELECT count(*) FROM (SELECT 1 FROM work_title WHERE work_id = '$1' AND kind = 'localized' GROUP BY language_code, ifnull(region, '') HAVING count(*) > 1)"; }
# The work as the library now holds it, as the next draft.
draft_of() {
  post work_details "{\"id\":\"$1\"}"
  "$py" -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["work"]))' "$tmp/body" >"$tmp/draft.json"
}

check "the server starts" start_server
# Stored pictures keep the source's bytes, so that their digests can be compared.
post set_keep_original_images '{"keep":true}'
check "originals kept" status_is 200

# ---- install and key
post sources_list '{}'
check "no source before the install" answer_is "v == []"
post extension_install "{\"path\":\"$package\"}"
check "the package installs" answer_is "any(e['id'] == 'fixture-source' and e['enabled'] for e in v)"
post sources_list '{}'
check "listed, needing its key" answer_is "[e['id'] for e in v] == ['fixture-source'] and v[0]['ready'] is False and v[0]['needs'] == 'setting' and (v[0]['movieProvider'], v[0]['seriesProvider']) == ('fixture', 'fixture_tv')"
post source_search "{$src,\"query\":\"lighthouse\",\"kind\":\"movie\"}"
check "a search before the key fails with the source's text" error_is source.failed "'the fixture needs its key'"
post extension_secret_set '{"id":"fixture-source","key":"key","value":"bad"}'
check "check refuses the key bad" error_is extension.refused "'the fixture does not accept this key'"
post sources_list '{}'
check "still needing its key" answer_is "v[0]['ready'] is False and v[0]['needs'] == 'setting'"
post extension_secret_set '{"id":"fixture-source","key":"key","value":"fx-key-1"}'
post sources_list '{}'
check "ready once a key is kept" answer_is "v[0]['ready'] is True and v[0]['needs'] is None"

# ---- search: query, year, kind, language -> the ids of the hits, in order
while IFS='|' read -r label args ids; do
  post source_search "{$src,$args}"
  check "search: $label" answer_is "[h['id'] for h in v] == $ids"
done <<'EOF'
title and year: the one sure hit|"query":"The Lighthouse Keeper","year":1998,"kind":"movie","language":"en-US"|['fx-a']
the same title without year: two hits|"query":"the lighthouse keeper","year":null,"kind":"movie"|['fx-a', 'fx-c']
a part of the titles: several hits|"query":"Lighthouse","kind":"movie","language":"en-US"|['fx-a', 'fx-b', 'fx-c']
no hit|"query":"Nothing like it","kind":"movie","language":"en-US"|[]
series through the word tv|"query":"harbour","kind":"tv","language":"en-US"|['fx-s', 'fx-t']
a series title and year|"query":"Harbour Lights","year":2015,"kind":"series","language":"en-US"|['fx-s']
films only for movie|"query":"harbour","kind":"movie","language":"en-US"|[]
EOF
post source_search "{$src,\"query\":\"the lighthouse keeper\",\"kind\":\"movie\",\"language\":null}"
check "the library's data language names the hits, an allowed poster stays, a plain http one is dropped" answer_is \
  "v[0]['title'] == 'The Lighthouse Keeper' and v[0]['poster'] == 'https://img.fixture.test/fx-a-poster.jpg' and v[1]['poster'] is None"
post source_search "{$src,\"query\":\"the lighthouse keeper\",\"year\":1998,\"kind\":\"movie\",\"language\":\"fr-FR\"}"
check "a language given names the hit in it" answer_is "v[0]['title'] == 'Le Gardien du phare' and v[0]['originalTitle'] == 'Le Gardien du phare'"

# ---- merge A into a new work, save it, merge A again, then A'
printf '{"id":"%s","kind":"movie","originalTitle":"Le Gardien du phare"}' "$work" >"$tmp/draft.json"
merge first "$tmp/draft.json" fx-a movie
check "a first merge has no base and brings the source's fields" saved_is first \
  "v['hasBase'] is False and {'year','overview','credits','releases','titles','externalIds'} <= {d['field'] for d in v['diffs']} and not any(d['conflict'] for d in v['diffs']) and v['local']['year'] == 1998"
check "the offered pictures are those on the manifest's host" saved_is first \
  "[i['reference'] for i in v['images']['posters']] == ['/fx-a-poster.jpg', '/fx-a-poster-fr.png'] and [i['preview'] for i in v['images']['backdrops']] == ['https://img.fixture.test/fx-a-backdrop.jpg']"
check "the cast limit of the library and the unknown role leave ten credits" saved_is first \
  "len(v['local']['credits']) == 10 and 'Luc Perrot' not in [c['personName'] for c in v['local']['credits']]"
save first
check "save_work takes the merge" status_is 200
check "the snapshot is A, stored under the work" snapshot_is "$work" \
  "v['source'] == 'fixture-source' and v['provider'] == 'fixture' and v['id'] == 'fx-a' and v['overview'].startswith('On an island off Brittany, a retired sailor') and [i['provider'] for i in v['ids']] == ['imdb', 'wikidata']"
draft_of "$work"
merge again "$tmp/draft.json" fx-a movie
check "merging A again gives no diff" saved_is again "v['hasBase'] is True and v['diffs'] == []"

post set_extension_setting '{"id":"fixture-source","key":"data","value":"later"}'
check "the later state is chosen" status_is 200
merge later "$tmp/draft.json" fx-a movie
# The library's title languages are en-US and fr-FR: the new German title is none of the work's.
check "A' differs in overview, cast order, a release and an id, not in the titles of the languages" saved_is later \
  "v['hasBase'] is True and sorted(d['field'] for d in v['diffs']) == ['credits', 'externalIds', 'overview', 'releases']"
check "what only the source changed goes in without asking" saved_is later \
  "all(d['useRemote'] and not d['conflict'] for d in v['diffs']) and v['local'] == v['remote']"
check "the diffs carry the new values" saved_is later "((d := {x['field']: x for x in v['diffs']}) and
  d['overview']['remote'].startswith('On an island off Brittany, an old sailor') and
  d['credits']['remote'].index('Sophie Delmas') < d['credits']['remote'].index('Jean-Pierre Kerbrat') and
  d['credits']['local'].index('Jean-Pierre Kerbrat') < d['credits']['local'].index('Sophie Delmas') and
  '1999-03-12 (US)' in d['releases']['remote'] and '1999-03-05 (US)' in d['releases']['local'] and
  'le-gardien-du-phare' in d['externalIds']['remote'])"
save later remote
check "the refreshed work keeps the titles of the languages, each once" test \
  "$(titles_of "$work")" = "$(printf 'fr-FR: Le Gardien du phare\nen-US: The Lighthouse Keeper')"
check "the snapshot is now A'" snapshot_is "$work" \
  "[i['provider'] for i in v['ids']] == ['imdb', 'wikidata', 'letterboxd'] and v['titles'][-1]['title'] == 'Der Leuchtturmwärter'"
draft_of "$work"
merge settled "$tmp/draft.json" fx-a movie
check "merging A' again gives no diff" saved_is settled "v['diffs'] == []"

printf '{"id":"%s","kind":"series","originalTitle":"Harbour Lights"}' "$series" >"$tmp/series.json"
merge series "$tmp/series.json" fx-s series
check "a series brings its seasons (the later state has three)" saved_is series \
  "v['hasBase'] is False and v['imports'][0]['work']['provider'] == 'fixture_tv' and [len(s['episodes']) for s in v['imports'][0]['work']['seasons']] == [3, 4, 2]"
printf '{"id":"%s","kind":"movie","originalTitle":"The Long Cast"}' "$series" >"$tmp/long.json"
merge long "$tmp/long.json" fx-long movie
check "the film of 300 credits keeps its crew and the first ten actors" saved_is long \
  "(c := v['imports'][0]['work']['credits']) and len(c) == 19 and [x['role'] for x in c].count('cast') == 10 and c[-1]['character'] == 'Passenger 10'"
post source_merge "{$src,\"draft\":{\"id\":\"$series\",\"kind\":\"movie\",\"originalTitle\":\"x\"},\"id\":\"fx-nothing\",\"kind\":\"movie\"}"
check "an unknown id fails with the source's text" error_is source.failed "'no film fx-nothing at the fixture'"
post source_merge "{\"source\":\"ghost\",\"draft\":{\"id\":\"$series\",\"kind\":\"movie\",\"originalTitle\":\"x\"},\"id\":\"fx-a\",\"kind\":\"movie\"}"
check "an unknown source" error_is source.unknown "'no source of metadata ghost'"

# ---- A then A' again, with every title's language among the library's
refreshed=01900000-0000-7000-8000-000000000003
post set_import_config '{"import":{"language":"en-US","titleLanguages":["en-US","en-GB","fr-FR","de-DE"]}}'
check "four title languages kept" status_is 200
post set_extension_setting '{"id":"fixture-source","key":"data","value":"first"}'
printf '{"id":"%s","kind":"movie","originalTitle":"Le Gardien du phare"}' "$refreshed" >"$tmp/wide.json"
merge wide "$tmp/wide.json" fx-a movie
save wide
check "a work saved from A holds its titles" test \
  "$(titles_of "$refreshed")" = "$(printf 'fr-FR: Le Gardien du phare\nen-US: The Lighthouse Keeper\nen-GB: The Keeper of the Light')"
post set_extension_setting '{"id":"fixture-source","key":"data","value":"later"}'
draft_of "$refreshed"
merge wide-later "$tmp/draft.json" fx-a movie
check "A' brings its German title without asking" saved_is wide-later \
  "('titles' in (d := {x['field']: x for x in v['diffs']}) and not any(x['conflict'] for x in v['diffs']) and d['titles']['useRemote'] and
  'Der Leuchtturmwärter' in d['titles']['remote'] and 'Der Leuchtturmwärter' not in d['titles']['local'] and v['local'] == v['remote'])"
save wide-later remote
check "the refreshed work holds each title once" test \
  "$(titles_of "$refreshed")" = "$(printf 'fr-FR: Le Gardien du phare\nen-US: The Lighthouse Keeper\nen-GB: The Keeper of the Light\nde-DE: Der Leuchtturmwärter')"
check "no place holds two titles" test "$(places_twice "$refreshed")" = 0
draft_of "$refreshed"
merge wide-settled "$tmp/draft.json" fx-a movie
check "merging A' again gives no diff" saved_is wide-settled "v['diffs'] == []"

# ---- through import profiles
post set_import_config '{"import":{"language":"en-US","profiles":[{"id":"p-first","name":"Fixture first","sources":["fixture-source","ghost"]},{"id":"p-ghost","name":"Ghost first","sources":["ghost","fixture-source"]}]}}'
check "two profiles kept" status_is 200
printf '{"id":"%s","kind":"movie","originalTitle":"Le Gardien du phare"}' "$series" >"$tmp/profiled.json"
post profile_merge "$("$py" -c 'import json,sys; print(json.dumps({"profile":"p-first","draft":json.load(open(sys.argv[1])),"id":"fx-a","kind":"movie"}))' "$tmp/profiled.json")"
check "a profile uses the fixture and reports the missing source" answer_is \
  "v['outcomes'] == [{'source':'fixture-source','state':'used','id':'fx-a','message':None},{'source':'ghost','state':'unavailable','id':None,'message':'off'}] and v['merge']['local']['year'] == 1998"
check "logged as used 1 of 2" log_has 'work fetched through an import profile profile="Fixture first" used=1 of=2'
post profile_merge "$("$py" -c 'import json,sys; print(json.dumps({"profile":"p-ghost","draft":json.load(open(sys.argv[1])),"id":"fx-a","kind":"movie"}))' "$tmp/profiled.json")"
check "a profile whose first source is missing says so in a sentence" error_is source.failed "'ghost is turned off or not installed.'"
post profile_merge "$("$py" -c 'import json,sys; print(json.dumps({"profile":"p-none","draft":json.load(open(sys.argv[1])),"id":"fx-a","kind":"movie"}))' "$tmp/profiled.json")"
check "an unknown profile" error_is source.unknown "'no source of metadata p-none'"

# ---- pictures
post source_import_image "{$src,\"workId\":\"$work\",\"reference\":\"/fx-a-poster.jpg\",\"role\":\"poster\",\"main\":true}"
keep poster
digest=$(sha256sum "$pictures/fx-a-poster.jpg" | cut -d' ' -f1)
check "the poster is stored under the sha256 of its bytes" saved_is poster \
  "v['image']['sha256'] == '$digest' and v['image']['ext'] == 'jpg' and (v['image']['width'], v['image']['height']) == (700, 1000) and v['isPrimary'] and v['source'] == 'fixture-source'"
stored="$library/images/${digest:0:2}/$digest.jpg"
check "the stored file is the source's bytes" test "$(sha256sum "$stored" 2>/dev/null | cut -d' ' -f1)" = "$digest"
for size in 320 640; do
  thumb="$library/cache/thumbs/${digest:0:2}/${digest}_${size}_auto.jpg"
  check "a $size thumbnail" test "$(vipsheader -f width "$thumb" 2>/dev/null)" = "$size"
done
post source_import_image "{$src,\"workId\":\"$work\",\"reference\":\"//fx-a-poster.jpg\",\"role\":\"poster\",\"main\":true}"
poster_id=$("$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["id"])' "$tmp/poster.json")
check "the same picture again is the same artwork" answer_is "v['id'] == '$poster_id' and v['isPrimary']"
check "logged as already there" log_has "image already there work_id=$work source=fixture-source role=poster"
post source_import_image "{$src,\"workId\":\"$work\",\"reference\":\"/fx-a-poster-fr.png\",\"role\":\"poster\",\"main\":false}"
check "a PNG poster beside it" answer_is "v['image']['sha256'] == '$(sha256sum "$pictures/fx-a-poster-fr.png" | cut -d' ' -f1)' and v['image']['ext'] == 'png' and not v['isPrimary']"
check "two artworks" test "$(artworks)" = 2
post source_import_image "{$src,\"workId\":\"$work\",\"reference\":\"/broken.jpg\",\"role\":\"poster\",\"main\":true}"
check "bytes that are no picture are refused" error_is image.unsupported
post source_import_image "{$src,\"workId\":\"$work\",\"reference\":\"/fx-a-poster.jpg\",\"role\":\"cover_front\",\"main\":true}"
check "a role other than poster or backdrop" answer_is "v['code'] == 'validation' and [(i['path'], i['code']) for i in v['issues']] == [('role', 'invalid_format')]"
check "the artworks are as they were" test "$(artworks)" = 2

# ---- the source turned off
post set_extension_enabled '{"id":"fixture-source","enabled":false}'
post sources_list '{}'
check "a source turned off is not listed" answer_is "v == []"
post source_search "{$src,\"query\":\"lighthouse\",\"kind\":\"movie\"}"
check "nor searched" error_is source.unknown "'no source of metadata fixture-source'"
post source_import_image "{$src,\"workId\":\"$work\",\"reference\":\"/fx-a-poster.jpg\",\"role\":\"poster\",\"main\":true}"
check "a picture imported before needs no source" answer_is "v['id'] == '$poster_id'"
post set_extension_enabled '{"id":"fixture-source","enabled":true}'

# ---- another library opened while a picture is fetched
curl --silent -o "$tmp/slow.body" -X POST -H "X-Reelhaven-Token: $token" -H 'Content-Type: application/json' \
  --data-binary "{$src,\"workId\":\"$work\",\"reference\":\"/slow.jpg\",\"role\":\"backdrop\",\"main\":true}" \
  "$base/invoke/source_import_image" &
slow=$!
check "the slow picture is being fetched" log_has "a slow picture"
post create_library "{\"parent\":\"$tmp\",\"name\":\"other\"}"
check "another library is opened" answer_is "v['current']['path'] == '$tmp/other'"
wait "$slow"
cp "$tmp/slow.body" "$tmp/body"
check "the import answers library.changed" error_is library.changed "'another library was opened meanwhile'"
check "no artwork in the first library" test "$(artworks)" = 2
check "none in the other" test "$(sql "$tmp/other/catalog.db" "SELECT count(*) FROM artwork")" = 0

stop_server
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
