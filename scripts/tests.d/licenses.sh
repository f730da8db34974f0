#!/usr/bin/env bash
# The licence list of Settings → About against what the shipped programs build in: every static
# archive they link and every header-only library they compile, by its Debian package, must be
# listed with its licence text (scripts/testing/built_in_components.py), and so must what the
# built-in WebAssembly module links and compiles in (its C and C++ libraries). Last line:
# "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
targets=(app/reelhaven app/reelhaven-window app/reelhaven-discfs lib/reelhaven/libreelhaven_images.so
  extensions/wikidata/extension.wasm)
for t in "${targets[@]}"; do
  if [ ! -e "$build/$t" ]; then
    echo "licenses: $build/$t is not built"
    echo "RESULT 0 1"
    exit 1
  fi
done
if python3 "$root/scripts/testing/built_in_components.py" "$build" "$root/frontend/src/views/settings/licenses.json" "${targets[@]}"; then
  echo "RESULT 1 0"
else
  echo "licenses: a component built into the program is missing from frontend/src/views/settings/licenses.json"
  echo "RESULT 0 1"
  exit 1
fi
