#!/usr/bin/env bash
# A fresh process's first calls, as the page meets them: for each row, `reelhaven --serve` started
# anew on the library and, at once after its serving line, one command posted through the loopback
# host and timed from outside with curl (HTTP included). Prints, per row, min / median over the
# runs, beside the anchor (the main statement the code runs for it today, timed by sqlite3 in a
# fresh process each run), the goal (50 ms below 100,000 works, 200 ms above; reference_data 30 ms)
# and whether it is met. Usage: bench/first_calls.sh [build folder] [library folder] [runs]
# (defaults: build-rel, /tmp/rvh-library-bench/50000, 5). The library folder holds catalog.db, as
# bench/make_library writes it; it is copied first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/loopback_serve.sh" # sets tmp, removed at the end with the server
library_copy first_calls "$@"
db="$library/catalog.db"
tag=$(sqlite3 "$db" "SELECT tag_id FROM work_tag GROUP BY tag_id ORDER BY count(*) DESC, tag_id LIMIT 1")
works=$(sqlite3 "$db" "SELECT count(*) FROM work WHERE deleted_at IS NULL AND parent_id IS NULL")
[ -n "$tag" ] || { echo "first_calls: the library has no tag"; exit 1; }
goal=50
(( works > 100000 )) && goal=200
year_from=1980 year_to=1999

query() { # the filters member: the works (or editions) query the page sends for a listing
  printf '{"query":{"sort":"title","descending":false,"titleLanguage":""%s}}' "$1"
}

# name | command | arguments | goal (ms) | anchor statement [| the mode the library view was left in]
# [| seconds waited after the serving line before the call]
where_live="w.deleted_at IS NULL AND w.parent_id IS NULL"
purchase="e.deleted_at IS NULL AND e.ownership != 'wishlist' AND e.purchase_date IS NOT NULL"
# a work's title sort key, in the original titles' language
title_key="COALESCE(w.sort_as_key, CASE WHEN w.main_title = 'original' THEN w.sort_title ELSE COALESCE((SELECT t.sort_title FROM work_title t WHERE t.id = w.main_title AND t.work_id = w.id), (SELECT t.sort_title FROM work_title t WHERE t.work_id = w.id AND t.kind = 'localized' AND t.language_code = '' ORDER BY t.position LIMIT 1), w.sort_title) END)"
# what a first facet tally reads: the counts, the deleted works, every work's own columns, the works
# with a viewing, a source or on the watchlist, the languages, then the rows of the works' and the
# editions' tables
facet_tally="SELECT (SELECT count(*) FROM work), (SELECT count(*) FROM edition); SELECT id FROM work WHERE deleted_at IS NOT NULL; SELECT w.id, w.outside_collection, '', w.kind, nullif(w.liked, 0), w.year, CASE WHEN w.personal_rating IS NULL THEN '' END, max(1, w.personal_rating / 2), NULL, NULL, NULL, CASE WHEN w.original_language_text IS NOT NULL THEN '' END, CASE WHEN w.outside_collection = 1 THEN '' END, w.root_id, w.deleted_at IS NULL, w.deleted_at IS NULL AND w.parent_id IS NULL FROM work w; SELECT DISTINCT work_id FROM viewing; SELECT DISTINCT work_id FROM import_snapshot; SELECT work_id FROM watchlist; SELECT l.work_id, l.language_code FROM work_language l; SELECT x.work_id, x.country FROM work_country x; SELECT x.work_id, x.genre_id FROM work_genre x; SELECT e.id, '', e.medium, e.country, e.packaging, e.location, e.publisher, e.ownership, e.nature, e.form, e.deleted_at IS NOT NULL FROM edition e; SELECT edition_id, work_id FROM edition_item; SELECT x.work_id, x.tag_id FROM work_tag x; SELECT x.edition_id, x.tag_id FROM edition_tag x; SELECT v.edition_id, v.resolution, CASE WHEN v.hdr10 = 0 AND v.hdr10_plus = 0 AND v.dolby_vision = 0 AND v.hlg = 0 THEN '0' END, CASE WHEN v.hdr10 = 1 THEN '1' END, CASE WHEN v.hdr10_plus = 1 THEN '2' END, CASE WHEN v.dolby_vision = 1 THEN '3' END, CASE WHEN v.hlg = 1 THEN '4' END, CASE WHEN v.is_3d = 1 THEN '' END FROM video_track v; SELECT a.edition_id, a.language_code, a.object_format FROM audio_track a; SELECT st.edition_id, st.language_code FROM subtitle_track st"
rows=(
  # the works of one tag, on the work or on a live edition of its tree, as the filters write it
  "library_ids one tag|library_ids|$(query ",\"filters\":{\"tagIds\":[\"$tag\"]}")|$goal|SELECT w.rowid FROM work w WHERE w.deleted_at IS NULL AND +w.parent_id IS NULL AND w.id IN (SELECT t.work_id FROM (SELECT work_id, tag_id FROM work_tag WHERE tag_id IN ('$tag') UNION SELECT iw.root_id, et.tag_id FROM edition_tag et JOIN edition e ON e.id = et.edition_id AND e.deleted_at IS NULL JOIN edition_item i ON i.edition_id = e.id JOIN work iw ON iw.id = i.work_id WHERE et.tag_id IN ('$tag')) t GROUP BY t.work_id HAVING count(*) = 1)"
  # the works of a filter on their own columns, with what orders them: read in rowid ranges at
  # once by the code (one statement here), before any order is kept
  "library_ids years $year_from-$year_to|library_ids|$(query ",\"filters\":{\"yearFrom\":$year_from,\"yearTo\":$year_to}")|$goal|SELECT w.rowid, w.id, w.outside_collection, w.year, w.created_at, w.personal_rating, $title_key FROM work AS w NOT INDEXED WHERE $where_live AND w.outside_collection = 0 AND w.year >= $year_from AND w.year <= $year_to ORDER BY w.rowid"
  # the search's hits: full-text match, then each document's work
  "library_ids search \"bar\"|library_ids|$(query ",\"search\":\"bar\"")|$goal|SELECT w.rowid FROM work_search s CROSS JOIN work_search_doc d ON d.doc_id = s.rowid CROSS JOIN work w ON w.id = d.work_id WHERE work_search MATCH '\"bar\"*'"
  # the whole library's first tally, sent before the warm-up's first quiet moment: counted by the
  # call itself (a call sent while the warm-up makes it, off the lock, waits for it instead). The
  # anchor is what a first tally reads (at once in rowid ranges by the code, whole and one after
  # the other here)
  "library_facets|library_facets|{\"scope\":{}}|$goal|$facet_tally"
  # the same sent a moment later, the tally made by the warm-up by then
  "library_facets, 2 s after the start|library_facets|{\"scope\":{}}|$goal|$facet_tally||2"
  # the kept order of the editions, made on a first call from four passes, one per table (read
  # at once on readers of their own by the code, one after the other here)
  "edition_ids|edition_ids|$(query "")|$goal|SELECT w.id, w.root_id, w.deleted_at IS NULL, w.outside_collection, w.year, w.sort_as_key, w.sort_title, w.main_title IS 'original', CASE WHEN w.main_title IS NOT 'original' AND w.sort_as_key IS NULL THEN w.main_title END FROM work w; SELECT work_id, sort_title, position, id, coalesce(kind = 'localized' AND language_code = '', 0) FROM work_title ORDER BY rowid; SELECT rowid, id, created_at, purchase_date, on_shelf = 1 AND ownership IN ('owned', 'lent') FROM edition WHERE deleted_at IS NULL ORDER BY rowid; SELECT edition_id, work_id, position = 0 FROM edition_item ORDER BY rowid"
  # the same, the page left in the editions mode: the warm-up reads those passes ahead at once, and
  # the page's own first call takes what it reads
  "edition_ids, editions mode|edition_ids|$(query "")|$goal|SELECT w.id, w.root_id, w.deleted_at IS NULL, w.outside_collection, w.year, w.sort_as_key, w.sort_title, w.main_title IS 'original', CASE WHEN w.main_title IS NOT 'original' AND w.sort_as_key IS NULL THEN w.main_title END FROM work w; SELECT work_id, sort_title, position, id, coalesce(kind = 'localized' AND language_code = '', 0) FROM work_title ORDER BY rowid; SELECT rowid, id, created_at, purchase_date, on_shelf = 1 AND ownership IN ('owned', 'lent') FROM edition WHERE deleted_at IS NULL ORDER BY rowid; SELECT edition_id, work_id, position = 0 FROM edition_item ORDER BY rowid|editions"
  # what a census made afresh reads: its passes over the editions, the works, the editions' discs,
  # tracks and items, and the statistics of all years read along, whose viewings and works are read
  # plainly and grouped in memory (read at once in ranges by the code, whole and one after the other here)
  "collection_statistics|collection_statistics|{}|$goal|SELECT rowid, id, deleted_at IS NULL, ownership, nature, medium, packaging, slipcover FROM edition ORDER BY rowid; SELECT edition_id FROM disc; SELECT edition_id, resolution, dolby_vision = 1, hdr10_plus = 1, hdr10 = 1, hlg = 1, (hdr10 = 0 AND hdr10_plus = 0 AND dolby_vision = 0 AND hlg = 0) FROM video_track; SELECT edition_id, object_format FROM audio_track WHERE object_format IS NOT NULL; SELECT id, root_id, kind, deleted_at IS NULL, rowid FROM work; SELECT edition_id, work_id FROM edition_item; SELECT v.work_id, v.watched_on, substr(v.watched_on, 1, 4), CAST(v.rating AS TEXT) FROM viewing v NOT INDEXED; SELECT w.id, w.deleted_at IS NOT NULL, w.runtime_min, w.liked = 1 FROM work w NOT INDEXED; SELECT COALESCE(e.currency, ''), sum(e.purchase_price_cents), count(*) FROM edition e WHERE $purchase AND e.purchase_price_cents IS NOT NULL GROUP BY e.currency ORDER BY count(*) DESC, sum(e.purchase_price_cents) DESC; SELECT e.store, count(*) FROM edition e WHERE $purchase AND e.store IS NOT NULL GROUP BY e.store; SELECT substr(e.purchase_date, 1, 4) AS period, COALESCE(e.currency, '') AS c, count(*), sum(e.purchase_price_cents) FROM edition e WHERE $purchase GROUP BY period, c"
  # the reference tables read whole, then the values' uses the triggers keep
  "reference_data|reference_data|{}|30|SELECT code, name_en, name_fr, native_name, flag_region, is_custom FROM language ORDER BY name_en; SELECT code, language_code, label_en, label_fr, flag_region FROM language_variant ORDER BY language_code, code; SELECT id, name, created_at, updated_at FROM genre WHERE deleted_at IS NULL ORDER BY name COLLATE NOCASE; SELECT id, name, color, created_at, updated_at FROM tag WHERE deleted_at IS NULL ORDER BY name COLLATE NOCASE; SELECT id, name, parent_id, position, created_at, updated_at FROM category WHERE deleted_at IS NULL ORDER BY position, name COLLATE NOCASE, id; SELECT source, value, uses FROM value_count WHERE uses > 0"
)

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
least() { printf '%s\n' "$@" | sort -n | head -1; }

# anchor SQL: the milliseconds sqlite3 takes for the statements in a fresh process, summed. Each
# one's rows are stepped through and counted rather than printed: the shell's printing would cost
# more than the statement (LIMIT -1 keeps the planner from dropping the columns unread).
anchor() {
  local statements=() counted=""
  IFS=';' read -ra statements <<<"$1"
  for sql in "${statements[@]}"; do counted+="SELECT count(*) FROM ($sql LIMIT -1);"$'\n'; done
  printf '.timer on\n.output /dev/null\n%s' "$counted" | sqlite3 "$db" 2>&1 |
    awk '/^Run Time: real/ {t += $4} /Error|error/ {print "first_calls: sqlite3 said " $0 > "/dev/stderr"; exit 1}
         END {printf "%.1f\n", t * 1000}'
}

echo "first calls of a fresh process, $works works, $runs runs each; load: $(cut -d' ' -f1-3 /proc/loadavg)"
n=0
for row in "${rows[@]}"; do
  IFS='|' read -r name command arguments row_goal sql mode after <<<"$row"
  figures=(); anchors=()
  for _ in $(seq "$runs"); do
    n=$((n + 1))
    # the original titles shown, as the queries' titleLanguage "" has it: the warm-up then reads
    # ahead in the language the page asks in, as it does for a user
    mkdir -p "$tmp/home-$n/.config/com.reelhaven.desktop"
    printf '{"titleDisplay":"original","library":{"mode":"%s"}}\n' "${mode:-works}" \
      >"$tmp/home-$n/.config/com.reelhaven.desktop/settings.json"
    serve "$binary" "$library" "$tmp/home-$n" "$tmp"
    [ -z "$after" ] || sleep "$after"
    ms=$(invoke "$command" "$arguments" "$tmp/answer" '%{http_code} %{time_total}\n' |
      awk -v what="$command" '$1 != 200 {print "first_calls: " what " answered " $1 > "/dev/stderr"; exit 1}
                              {printf "%.1f\n", $2 * 1000}')
    kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true
    server=""
    figures+=("$ms")
    anchors+=("$(anchor "$sql")")
  done
  awk -v n="$name" -v lo="$(least "${figures[@]}")" -v med="$(median "${figures[@]}")" \
    -v alo="$(least "${anchors[@]}")" -v amed="$(median "${anchors[@]}")" -v g="$row_goal" \
    'BEGIN {printf "%-32s %7.1f / %7.1f ms (min / median), anchor SQL %7.1f / %7.1f ms, goal <= %d ms: %s\n",
            n, lo, med, alo, amed, g, (med <= g ? "met" : "missed")}'
done
