#!/usr/bin/env bash
# Builds the extension host's fuzz targets with clang-14, libFuzzer and AddressSanitizer, seeds
# them, and runs each: `run.sh [seconds]` (default 180, for each target).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../build-fuzz-runtime}"
seconds="${1:-180}"
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target runtime_fuzz manifest_fuzz package_fuzz work_details_fuzz -j "${JOBS:-4}"

fuzz() {  # target corpus extra-options...
  local target="$1" corpus="$2"
  shift 2
  ASAN_OPTIONS=detect_leaks=1 "$build/$target" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$build/$target-" "$@"
}

corpus="$build/corpus"
mkdir -p "$corpus"
for f in "$here"/../tests/fixtures/*.wat; do
  wat2wasm --enable-threads --enable-memory64 "$f" -o "$corpus/seed-$(basename "$f" .wat).wasm"
done
fuzz runtime_fuzz "$corpus" -max_len=65536

manifests="$build/corpus-manifest"
mkdir -p "$manifests"
cat > "$manifests/seed.json" <<'JSON'
{"id":"acme","name":"Acme","version":"1.0","api":1,"description":{"en":"Films","fr":"Films"},"hosts":["acme.org"],
 "provides":["search","details","prepare"],"storage":true,"notice":{"en":"n"},
 "settings":[{"key":"k","kind":"choice","label":{"en":"K"},"options":[{"value":"a","label":{"en":"A"}}],"default":"a","link":"https://x"},
  {"key":"f","kind":"folder","label":{},"hint":{"de":"h"},"optional":true}],
 "source":{"name":"S","searchHint":{},"idPattern":"^tt","providers":{"movie":"m","series":"s"},"tracked":["t"],"attributionLink":null}}
JSON
fuzz manifest_fuzz "$manifests" -max_len=8192

details="$build/corpus-details"
mkdir -p "$details"
cat > "$details/seed.json" <<'JSON'
{"id":"1","kind":"series","ids":[{"provider":"imdb","value":"tt1"}],"originalTitle":"A","originalLanguage":"fr","year":2001,
 "runtimeMin":90,"overview":null,"titles":[{"language":"fr","region":"","title":"T"}],"genres":[{"id":null,"name":"G"}],
 "credits":[{"name":"N","role":"cast","character":"C"}],"countries":["FR"],"studios":["S"],
 "seasons":[{"number":1,"title":"S1","episodes":[{"number":1,"title":"E","runtimeMin":null}]}],
 "certification":{"value":"12","country":"FR"},"releases":[{"date":"2001-01-01","kind":"theatrical"}],"trailerUrl":null,
 "images":{"posters":[{"reference":"r","preview":"p","width":1,"height":2}]},"fields":["year","genreIds","nope"]}
JSON
fuzz work_details_fuzz "$details" -max_len=8192

packages="$build/corpus-package"
mkdir -p "$packages"
seed="$(mktemp -d)"
cp "$manifests/seed.json" "$seed/manifest.json"
printf '\0asm\1\0\0\0' > "$seed/extension.wasm"
printf '<svg/>' > "$seed/logo.svg"
(cd "$seed" && zip -q -X "$packages/seed.rvhx" manifest.json extension.wasm logo.svg && zip -q -X -0 "$packages/stored.rvhx" manifest.json extension.wasm)
rm -rf "$seed"
fuzz package_fuzz "$packages" -max_len=16384

# The Wikidata extension's readers of search and entity answers.
cmake --build "$build" --target links_fuzz -j "${JOBS:-4}"
answers="$build/corpus-links"
mkdir -p "$answers"
printf '\000{"query":{"search":[{"title":"Q83495","ns":0}]}}' > "$answers/search.json"
printf '\002{"entities":{"Q2":{"id":"Q2","claims":{"P345":[{"rank":"preferred","mainsnak":{"datavalue":{"value":" tt1 "}}}],"P8013":[{"rank":"normal","mainsnak":{"datavalue":{"value":"movies/x"}}}]}},"Q1":{"missing":""}}}' > "$answers/entity.json"
printf '\004{"kind":"series","ids":[{"provider":"wikidata","value":"Q1"}]}' > "$answers/request.json"
printf '\007!{"entities":{"Q1":{"id":"Q1","claims":{"P4983":[{"rank":"normal","mainsnak":{"datavalue":{"value":"1399"}}}]}}}}' > "$answers/call.json"
fuzz links_fuzz "$answers" -max_len=65536
