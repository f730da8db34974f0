#!/usr/bin/env bash
# The real window under Xvfb: it maps at 1280×800, will not shrink below 900×600, shows the page
# (a screenshot is kept) and closes cleanly on SIGTERM; then, on a small library, files dragged
# from a GTK window onto a card give that work the first file as its poster. Last line:
# "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="$build/app/reelhaven"
shooter="$build/app/reelhaven_xshot"
out="${RVH_SMOKE_OUT:-/tmp/reelhaven-window-smoke}"
passed=0
failed=0
check() { # name, then a command that succeeds when the check holds
  local name=$1
  shift
  if "$@"; then
    echo "  ok    $name"
    passed=$((passed + 1))
  else
    echo "  FAIL  $name"
    failed=$((failed + 1))
  fi
}
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "window-smoke: $tool is missing (scripts/install-deps installs it)"
    echo "RESULT 0 1"
    exit 1
  fi
done
if [ ! -x "$binary" ] || [ ! -x "$shooter" ]; then
  echo "window-smoke: $binary or $shooter is not built"
  echo "RESULT 0 1"
  exit 1
fi

tmp=$(mktemp -d)
mkdir -p "$out" "$tmp/home"
xvfb=""
app=""
source_pid=""
cleanup() {
  [ -n "$source_pid" ] && kill "$source_pid" 2>/dev/null
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Xvfb chooses a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
if [ ! -s "$tmp/display" ]; then
  echo "window-smoke: Xvfb did not start"; cat "$tmp/xvfb.log"
  echo "RESULT 0 1"
  exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"

launcher=()
# A session bus of its own, so nothing the program asks for outlives the test.
command -v dbus-run-session >/dev/null 2>&1 && launcher=(dbus-run-session --)
# start_app [VAR=value ...]: the program on a fresh home, its window id in $win.
start_app() {
  rm -rf "$tmp/home"
  mkdir -p "$tmp/home"
  env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" \
    XDG_DATA_HOME="$tmp/home/.local/share" XDG_CACHE_HOME="$tmp/home/.cache" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "$@" "${launcher[@]}" "$binary" >"$tmp/out.log" 2>"$tmp/err.log" &
  app=$!
  win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Reelhaven$' 2>/dev/null | head -n1)
}
# wait_drawn FILE: waits until a screenshot of the screen holds the page; its colour count in $colours.
wait_drawn() {
  colours=0
  for _ in $(seq 30); do
    sleep 0.5
    line=$("$shooter" "$1" 2>/dev/null) || continue
    colours=$(sed -E 's/.* colours ([0-9]+)$/\1/' <<<"$line")
    [ "$colours" -ge 20 ] && break
  done
}
# stop_app: SIGTERM to the program itself, not the session bus wrapper; its exit code in $code.
stop_app() {
  local target
  target=$(pgrep -P "$app" -x reelhaven 2>/dev/null | head -n1)
  kill -TERM "${target:-$app}" 2>/dev/null
  code=124
  for _ in $(seq 100); do
    if ! kill -0 "$app" 2>/dev/null; then wait "$app"; code=$?; break; fi
    sleep 0.1
  done
  app=""
}

start_app
geometry() { xdotool getwindowgeometry --shell "$win" | sed -n 's/^\(WIDTH\|HEIGHT\)=//p' | paste -sd x; }
check "the window maps" test -n "$win"
if [ -n "$win" ]; then
  check "it opens at 1280x800 ($(geometry))" test "$(geometry)" = "1280x800"
  xdotool windowsize "$win" 500 400
  sleep 0.5
  check "it will not shrink below 900x600 ($(geometry))" test "$(geometry)" = "900x600"
  xdotool windowsize "$win" 1280 800
  # The page is drawn when the screen holds more than the few colours of an empty window.
  wait_drawn "$out/window.png"
  check "a screenshot shows the page ($colours colours, $out/window.png)" test "$colours" -ge 20
fi
stop_app
check "SIGTERM closes it with exit code 0 (got $code)" test "$code" -eq 0

# ---- a drop of three files onto the first card of a small library
maker="$build/bench/make_library"
if [ -x "$maker" ] && [ -x /usr/bin/python3 ]; then
  "$maker" "$tmp/lib" 12 >/dev/null
  # Three pictures of different sizes, so the stored poster tells which one was taken.
  /usr/bin/python3 - "$tmp" <<'PY'
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
for i, (w, h) in enumerate([(300, 450), (310, 465), (320, 480)], 1):
    p = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, w, h)
    p.fill(0x336699FF + i * 0x100000)
    p.savev(f"{sys.argv[1]}/drop-{i}.jpg", "jpeg", ["quality"], ["95"])
PY
  start_app RVH_LIBRARY_DIR="$tmp/lib"
  check "the window maps on the small library" test -n "$win"
  if [ -n "$win" ]; then
    wait_drawn "$out/drop-before.png"
    /usr/bin/python3 "$root/scripts/testing/drag_source.py" 1500 100 "$tmp/drop-1.jpg" "$tmp/drop-2.jpg" "$tmp/drop-3.jpg" \
      >"$tmp/source.log" 2>&1 &
    source_pid=$!
    for _ in $(seq 50); do grep -q ready "$tmp/source.log" && break; sleep 0.1; done
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$win")"
    # The first card's middle in a 1280×800 window; the drag moves in steps, as a hand does.
    card_x=$((X + 337))
    card_y=$((Y + 245))
    xdotool mousemove 1600 200 mousedown 1
    for step in 1 2 3 4 5 6 7 8; do
      xdotool mousemove $((1600 - (1600 - card_x) * step / 8)) $((200 + (card_y - 200) * step / 8))
      sleep 0.1
    done
    sleep 0.5
    xdotool mouseup 1
    posters=""
    for _ in $(seq 50); do
      # The library's own posters are larger than the dropped pictures.
      posters=$(sqlite3 "$tmp/lib/catalog.db" "SELECT group_concat(width || 'x' || height) FROM artwork
        WHERE role = 'poster' AND deleted_at IS NULL AND width < 400" 2>/dev/null)
      [ -n "$posters" ] && break
      sleep 0.2
    done
    check "only the first dropped file became a poster (${posters:-none})" test "$posters" = "300x450"
    sleep 1
    "$shooter" "$out/drop-after.png" >/dev/null 2>&1
    kill "$source_pid" 2>/dev/null
    source_pid=""
  fi
  stop_app
else
  echo "window-smoke: the drop needs $maker and /usr/bin/python3 with GTK's bindings"
  check "the drop test could run" false
fi

if [ "$failed" -gt 0 ]; then
  echo "--- standard error of the program"; tail -n 40 "$tmp/err.log"
fi
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
