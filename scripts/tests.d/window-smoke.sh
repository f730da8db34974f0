#!/usr/bin/env bash
# The real window under Xvfb: it maps at 1280×800, will not shrink below 900×600, shows the page
# (a screenshot is kept) and closes cleanly on SIGTERM. Last line: "RESULT <passed> <failed>".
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
cleanup() {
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
env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_DATA_HOME="$tmp/home/.local/share" XDG_CACHE_HOME="$tmp/home/.cache" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "${launcher[@]}" "$binary" >"$tmp/out.log" 2>"$tmp/err.log" &
app=$!

win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Reelhaven$' 2>/dev/null | head -n1)
geometry() { xdotool getwindowgeometry --shell "$win" | sed -n 's/^\(WIDTH\|HEIGHT\)=//p' | paste -sd x; }
check "the window maps" test -n "$win"
if [ -n "$win" ]; then
  check "it opens at 1280x800 ($(geometry))" test "$(geometry)" = "1280x800"
  xdotool windowsize "$win" 500 400
  sleep 0.5
  check "it will not shrink below 900x600 ($(geometry))" test "$(geometry)" = "900x600"
  xdotool windowsize "$win" 1280 800
  # The page is drawn when the screen holds more than the few colours of an empty window.
  colours=0
  for _ in $(seq 30); do
    sleep 0.5
    line=$("$shooter" "$out/window.png" 2>/dev/null) || continue
    colours=$(sed -E 's/.* colours ([0-9]+)$/\1/' <<<"$line")
    [ "$colours" -ge 20 ] && break
  done
  check "a screenshot shows the page ($colours colours, $out/window.png)" test "$colours" -ge 20
fi
# The program itself, not the session bus wrapper around it.
target=$(pgrep -P "$app" -x reelhaven 2>/dev/null | head -n1)
kill -TERM "${target:-$app}" 2>/dev/null
code=124
for _ in $(seq 100); do
  if ! kill -0 "$app" 2>/dev/null; then wait "$app"; code=$?; break; fi
  sleep 0.1
done
app=""
check "SIGTERM closes it with exit code 0 (got $code)" test "$code" -eq 0
if [ "$failed" -gt 0 ]; then
  echo "--- standard error of the program"; tail -n 40 "$tmp/err.log"
fi
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
