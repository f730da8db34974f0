#!/usr/bin/env bash
# The real window under Xvfb: it maps at 1280×800, will not shrink below 900×600, shows the page
# (a screenshot is kept) and closes cleanly on SIGTERM; then, on a small library, files dragged
# from a GTK window onto a card give that work the first file as its poster; and in each theme a
# fixture work shows its poster and the image viewer; in the work editor's images panel, files
# dragged in arrive with their paths and an image put on the clipboard with xclip arrives with
# Ctrl+V. Last line: "RESULT <passed> <failed>".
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

source "$root/scripts/testing/progress.sh"
source "$root/scripts/testing/window.sh"
# Xvfb chooses a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
display_given() { [ -s "$tmp/display" ]; }
if ! until_done "$xvfb" 30 display_given; then
  echo "window-smoke: Xvfb did not start ($why)"; cat "$tmp/xvfb.log"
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
  # Settings of an earlier run, so that the welcome of a first run does not cover the page.
  mkdir -p "$tmp/home/.config/com.reelhaven.desktop"
  echo '{}' >"$tmp/home/.config/com.reelhaven.desktop/settings.json"
  env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" \
    XDG_DATA_HOME="$tmp/home/.local/share" XDG_CACHE_HOME="$tmp/home/.cache" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "$@" "${launcher[@]}" "$binary" >"$tmp/out.log" 2>"$tmp/err.log" &
  app=$!
  wait_window
}
# wait_drawn FILE: waits until a screenshot of the screen holds the page; its colour count in $colours.
wait_drawn() {
  colours=0
  until_done "$app" 30 drawn "$1"
}
drawn() {
  local line
  line=$("$shooter" "$1" 2>/dev/null) || return 1
  colours=$(sed -E 's/.* colours ([0-9]+)$/\1/' <<<"$line")
  [ "$colours" -ge 20 ]
}
# source_ready: the drag source started as $source_pid shows its window.
source_ready() { grep -q ready "$tmp/source.log"; }
# stop_app: SIGTERM to the program itself, not the session bus wrapper; its exit code in $code.
stop_app() {
  local target
  target=$(pgrep -P "$app" -x reelhaven 2>/dev/null | head -n1)
  kill -TERM "${target:-$app}" 2>/dev/null
  code=124
  if until_done "$app" 30 app_ended || app_ended; then
    wait "$app"
    code=$?
  fi
  app=""
}
app_ended() { ! kill -0 "$app" 2>/dev/null; }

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
    until_done "$source_pid" 30 source_ready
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
    dropped_poster() {
      # The library's own posters are larger than the dropped pictures.
      posters=$(sqlite3 "$tmp/lib/catalog.db" "SELECT group_concat(width || 'x' || height) FROM artwork
        WHERE role = 'poster' AND deleted_at IS NULL AND width < 400" 2>/dev/null)
      [ -n "$posters" ]
    }
    until_done "$app" 30 dropped_poster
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

# A fixture work in the real window: its poster from the thumb scheme, then the image viewer, in
# each theme. The library is made through the loopback host of the same program and home.
pixel() { # file x y: the colour there as "r g b"
  python3 - "$@" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
x, y = int(sys.argv[2]), int(sys.argv[3])
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b'IHDR':
        w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
bpp = {2: 3, 6: 4}[ctype]
raw, stride, prev = zlib.decompress(idat), w * bpp, bytearray(w * bpp)
for row in range(y + 1):
    f, line = raw[row * (stride + 1)], bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
    for i in range(stride):
        a, b, c = line[i - bpp] if i >= bpp else 0, prev[i], prev[i - bpp] if i >= bpp else 0
        p = a + b - c
        pred = [0, a, b, (a + b) // 2, a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else (b if abs(p - b) <= abs(p - c) else c)][f]
        line[i] = (line[i] + pred) & 255
    prev = line
print(*prev[x * bpp:x * bpp + 3])
PY
}
near() { # "r g b" r g b: within 40 on each channel
  local r g b
  read -r r g b <<<"$1"
  [ -n "$b" ] && [ $(( (r-$2)*(r-$2) < 1600 && (g-$3)*(g-$3) < 1600 && (b-$4)*(b-$4) < 1600 )) -eq 1 ]
}
work_home="$tmp/work-home"
mkdir -p "$work_home"
serve_env=(env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY HOME="$work_home" XDG_CONFIG_HOME="$work_home/.config"
  XDG_DATA_HOME="$work_home/.local/share" XDG_CACHE_HOME="$work_home/.cache" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}")
address_given() { # the address of the host writing $tmp/serve.log, as "origin token" in $found
  found=$(sed -n 's/^serving at \(http:\/\/127\.0\.0\.1:[0-9]*\)\/?token=\([0-9a-f]*\)$/\1 \2/p' "$tmp/serve.log")
  [ -n "$found" ]
}
served() { # runs the loopback host and sends it the commands "name json" read from standard input
  # Made here, so that it is there to read before the host has started.
  : >"$tmp/serve.log"
  "${serve_env[@]}" "$binary" --serve >"$tmp/serve.log" 2>&1 &
  local host=$! origin token name body ok=0
  found=""
  if until_done "$host" 30 address_given; then
    read -r origin token <<<"$found"
    while read -r name body; do
      curl -sf --retry 5 --retry-all-errors --retry-delay 1 -o /dev/null -X POST -H "X-Reelhaven-Token: $token" -H "Origin: $origin" -H 'Content-Type: application/json' \
        --data "$body" "$origin/invoke/$name" || { ok=1; echo "window-smoke: $name failed"; }
    done
  else
    echo "window-smoke: the loopback host gave no address ($why):"
    tail -n 20 "$tmp/serve.log" | sed 's/^/    /'
    ok=1
  fi
  kill -TERM "$host" 2>/dev/null
  wait "$host" 2>/dev/null
  return $ok
}
python3 -c '
import struct, sys, zlib
w, h = 400, 600
rows = b"".join(b"\0" + bytes((200, 60, 40) if y < h // 2 else (40, 60, 200)) * w for y in range(h))
chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
' "$tmp/poster.png"
wid=0190b000-0000-7000-8000-000000000001
check "a fixture work with a poster is made through commands" served <<FIXTURE
save_work {"work":{"id":"$wid","kind":"movie","originalTitle":"Heat","year":1995},"imports":[]}
import_artwork {"owner":{"work":"$wid"},"path":"$tmp/poster.png","role":"poster","makePrimary":true}
FIXTURE
for theme in dark light wood darkwood; do
  served <<<"set_theme {\"theme\":\"$theme\"}" || echo "window-smoke: theme $theme not set"
  "${serve_env[@]}" "${launcher[@]}" "$binary" >"$tmp/out.log" 2>"$tmp/err.log" &
  app=$!
  if ! wait_window; then
    check "the window maps in the $theme theme" false
    stop_app
    continue
  fi
  eval "$(xdotool getwindowgeometry --shell "$win")"
  sleep 2
  # The library's first card (186 wide), then the 280 wide poster of the work page, then the
  # viewer; the poster is looked at right of where the card was. WebKit takes a
  # press only after it has seen the pointer arrive.
  press() { xdotool mousemove $((X + $1)) $((Y + $2)); sleep 0.3; xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; }
  shown() { "$shooter" "$1" >/dev/null 2>&1 && near "$(pixel "$1" $((X + $2)) $((Y + $3)))" "$4" "$5" "$6"; }
  shows() { until_done "$app" 30 shown "$@"; } # file x y r g b: waits until the screen shows that colour there
  press 337 244
  check "the $theme window shows the work with its thumb-scheme poster" shows "$out/work-$theme.png" 480 200 200 60 40
  press 384 267
  check "the $theme window shows the viewer, the original fitted in the middle" shows "$out/viewer-$theme.png" 640 250 200 60 40
  stop_app
done
# The work editor's images panel in the real window: files dragged from a GTK window arrive with
# their paths (import_artwork keeps their names), and an image pasted from the clipboard arrives.
python3 -c '
import struct, sys, zlib
for path, w, h, rgb in [(sys.argv[1], 120, 180, (20, 160, 60)), (sys.argv[2], 130, 195, (160, 20, 120))]:
    rows = b"".join(b"\0" + bytes(rgb) * w for y in range(h))
    chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d))
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
' "$tmp/panel-1.png" "$tmp/panel-2.png"
served <<<'set_theme {"theme":"dark"}' || echo "window-smoke: theme dark not set"
catalog=$(find "$work_home" -name catalog.db | head -n1)
images() { sqlite3 "$catalog" "SELECT count(*) || ':' || ifnull(group_concat(original_name), '') FROM (SELECT original_name FROM artwork WHERE work_id = '$wid' AND deleted_at IS NULL AND width < 200 ORDER BY position)" 2>/dev/null; }
has_images() {
  seen=$(images)
  [ "${seen%%:*}" = "$1" ]
}
wait_images() { until_done "$app" 30 has_images "$1"; } # count: the work has that many of the test's images; the last answer in $seen
"${serve_env[@]}" "${launcher[@]}" "$binary" >"$tmp/out.log" 2>"$tmp/err.log" &
app=$!
wait_window
if [ -n "$win" ] && [ -n "$catalog" ]; then
  eval "$(xdotool getwindowgeometry --shell "$win")"
  sleep 2
  press() { xdotool mousemove $((X + $1)) $((Y + $2)); sleep 0.3; xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; }
  # The first card, the key that opens the editor, then its Images tab.
  press 337 244
  sleep 1
  xdotool key e
  sleep 1
  press 779 124
  sleep 1
  /usr/bin/python3 "$root/scripts/testing/drag_source.py" 1500 100 "$tmp/panel-1.png" "$tmp/panel-2.png" >"$tmp/source.log" 2>&1 &
  source_pid=$!
  until_done "$source_pid" 30 source_ready
  sleep 0.5
  xdotool mousemove 1600 200 mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((1600 - (1600 - X - 640) * step / 8)) $((200 + (Y + 500 - 200) * step / 8))
    sleep 0.1
  done
  sleep 0.5
  xdotool mouseup 1
  wait_images 2
  check "files dragged onto the images panel arrive with their paths (${seen:-none})" test "$seen" = "2:panel-1.png,panel-2.png"
  kill "$source_pid" 2>/dev/null
  source_pid=""
  "$shooter" "$out/editor-images.png" >/dev/null 2>&1
  # An image on the clipboard, pasted with Ctrl+V: the page's paste event has no files in
  # WebKitGTK, so the panel reads the clipboard through the window host.
  if command -v xclip >/dev/null 2>&1; then
    python3 -c '
import struct, sys, zlib
w, h = 140, 210
rows = b"".join(b"\0" + bytes((230, 200, 30)) * w for y in range(h))
chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
' "$tmp/pasted.png"
    xclip -quiet -selection clipboard -t image/png -i "$tmp/pasted.png" >/dev/null 2>&1 &
    source_pid=$!
    sleep 0.5
    xdotool key ctrl+v
    wait_images 3
    # The clipboard's own bytes, not a conversion of them.
    pasted=$(sqlite3 "$catalog" "SELECT width || 'x' || height || ' ' || sha256 FROM artwork WHERE work_id = '$wid' AND deleted_at IS NULL AND width = 140" 2>/dev/null)
    check "an image pasted from the clipboard joins the images panel (${pasted:-none})" \
      test "$pasted" = "140x210 $(sha256sum "$tmp/pasted.png" | cut -d' ' -f1)"
    kill "$source_pid" 2>/dev/null
    source_pid=""
    "$shooter" "$out/editor-pasted.png" >/dev/null 2>&1
  else
    check "xclip puts an image on the clipboard (scripts/install-deps installs it)" false
  fi
else
  check "the window maps for the images panel" false
fi
stop_app
if [ "$failed" -gt 0 ]; then
  echo "--- standard error of the program"; tail -n 40 "$tmp/err.log"
fi
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
