#!/usr/bin/env bash
# The Extensions section in the real window under Xvfb: a package (its extension in capitals)
# dragged from a GTK window with xdotool opens the install dialog with its path, and the dialog's
# "I understand" and Install put it into the extensions folder. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="$build/app/reelhaven"
shooter="$build/app/reelhaven_xshot"
plugin="$build/extension-host/guests/prepare_plugin.wasm"
out="${RVH_SMOKE_OUT:-/tmp/reelhaven-window-smoke}"
passed=0
failed=0
check() {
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
for tool in Xvfb xdotool zip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "extensions-window: $tool is missing"
    echo "RESULT 0 1"
    exit 1
  fi
done
for f in "$binary" "$shooter" "$plugin"; do
  if [ ! -e "$f" ]; then
    echo "extensions-window: $f is not built"
    echo "RESULT 0 1"
    exit 1
  fi
done

tmp=$(mktemp -d)
mkdir -p "$out" "$tmp/home/.config/com.reelhaven.desktop" "$tmp/pkg"
echo '{}' >"$tmp/home/.config/com.reelhaven.desktop/settings.json"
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

cp "$plugin" "$tmp/pkg/extension.wasm"
printf '%s' '{"id":"films","name":"Films","version":"1","api":1,"description":{"en":"Films"},"provides":[]}' >"$tmp/pkg/manifest.json"
(cd "$tmp/pkg" && zip -q -X "$tmp/FILMS.RVHX" manifest.json extension.wasm)

Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
if [ ! -s "$tmp/display" ]; then
  echo "extensions-window: Xvfb did not start"
  echo "RESULT 0 1"
  exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"
source "$root/scripts/testing/progress.sh"
source "$root/scripts/testing/window.sh"
launcher=()
command -v dbus-run-session >/dev/null 2>&1 && launcher=(dbus-run-session --)

env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_DATA_HOME="$tmp/home/.local/share" XDG_CACHE_HOME="$tmp/home/.cache" RVH_EXTENSIONS_DIR="$tmp/ext" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "${launcher[@]}" "$binary" >"$tmp/out.log" 2>"$tmp/err.log" &
app=$!
wait_window
check "the window maps" test -n "$win"
if [ -n "$win" ]; then
  eval "$(xdotool getwindowgeometry --shell "$win")"
  sleep 3
  press() { xdotool mousemove $((X + $1)) $((Y + $2)); sleep 0.3; xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; sleep 0.7; }
  # Settings at the foot of the sidebar, then Extensions in the list of sections (1280×800).
  press 54 775
  press 283 481
  /usr/bin/python3 "$root/scripts/testing/drag_source.py" 1500 100 "$tmp/FILMS.RVHX" >"$tmp/source.log" 2>&1 &
  source_pid=$!
  for _ in $(seq 50); do grep -q ready "$tmp/source.log" && break; sleep 0.1; done
  sleep 0.5
  xdotool mousemove 1600 200 mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((1600 - (1600 - X - 790) * step / 8)) $((200 + (Y + 300 - 200) * step / 8))
    sleep 0.1
  done
  sleep 0.5
  xdotool mouseup 1
  sleep 1.5
  "$shooter" "$out/extensions-drop.png" >/dev/null 2>&1
  check "nothing is installed before the dialog is answered" test ! -e "$tmp/ext/films"
  # The dialog of a package without folder or storage: "I understand", then Install.
  xdotool key space
  sleep 0.3
  xdotool key Tab Tab Return
  installed() { [ -e "$tmp/ext/films/manifest.json" ]; }
  until_done "$app" 30 installed
  check "the dropped package was installed through the dialog" test -e "$tmp/ext/films/manifest.json"
  "$shooter" "$out/extensions-installed.png" >/dev/null 2>&1
fi
if [ "$failed" -gt 0 ]; then
  echo "--- standard error of the program"; tail -n 20 "$tmp/err.log"
fi
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
