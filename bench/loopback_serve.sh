# Sourced by the benchmark scripts that time the loopback host from outside: `tmp`, a temporary
# folder removed, with the server still running, when the script ends.
tmp=$(mktemp -d)
server=""
stop_serving() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$tmp"
}
trap stop_serving EXIT

# serve BINARY LIBRARY HOME TMP: starts `BINARY --serve` on the library with a home of its own, its
# output through a pipe in TMP, and returns once the serving line came; sets `server` (its process),
# `base` (http://127.0.0.1:port) and `token`. Its standard error goes to HOME/err.
serve() {
  local binary="$1" library="$2" home="$3" tmp="$4"
  mkdir -p "$home"
  rm -f "$tmp/out"
  mkfifo "$tmp/out"
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" RVH_LIBRARY_DIR="$library" "$binary" --serve >"$tmp/out" 2>"$home/err" &
  server=$!
  local line=""
  read -r line <"$tmp/out" || true
  if [[ ! "$line" =~ serving\ at\ (http://127\.0\.0\.1:[0-9]+)/\?token=([^[:space:]]+) ]]; then
    echo "the server said: $line"; cat "$home/err"; exit 1
  fi
  base="${BASH_REMATCH[1]}"
  token="${BASH_REMATCH[2]}"
}

# invoke COMMAND ARGUMENTS OUT [FORMAT]: one command posted to the server `serve` started, its answer
# in OUT; prints curl's --write-out FORMAT (the HTTP status by default).
invoke() {
  local format='%{http_code}'
  [ -n "${4:-}" ] && format="$4"
  curl --silent --output "$3" --write-out "$format" --request POST \
    --header "X-Reelhaven-Token: $token" --header 'Content-Type: application/json' --data-binary "$2" \
    "$base/invoke/$1"
}

# library_copy NAME [build folder] [library folder] [runs]: the arguments of a script that serves a
# generated library (defaults: build-rel, /tmp/rvh-library-bench/50000, 5), checked; sets `binary`,
# `source_library`, `runs` and `library`, a copy in TMP, so that the script leaves the library as it was.
library_copy() {
  local name="$1" build="${2:-build-rel}"
  case "$build" in /*) ;; *) build="$root/$build" ;; esac
  source_library="${3:-/tmp/rvh-library-bench/50000}"
  runs="${4:-5}"
  binary="$build/app/reelhaven"
  [ -x "$binary" ] || { echo "$name: $binary is not built"; exit 1; }
  [ -f "$source_library/catalog.db" ] || { echo "$name: $source_library/catalog.db is missing"; exit 1; }
  command -v sqlite3 >/dev/null || { echo "$name: needs the sqlite3 program"; exit 1; }
  library="$tmp/library"
  mkdir -p "$library"
  sqlite3 "$source_library/catalog.db" ".backup '$library/catalog.db'"
}
