# Sourced after progress.sh by the runners that drive the program's real window under Xvfb.
window_shown() {
  win=$(xdotool search --onlyvisible --name '^Reelhaven$' 2>/dev/null | head -n1)
  [ -n "$win" ]
}
# wait_window: the window of the program started as $app, its id in $win; waited for as long as the
# program works (WebKit on a loaded machine can take minutes). When it does not map, the program's
# own output ($tmp/out.log and $tmp/err.log) says why.
wait_window() {
  win=""
  until_done "$app" 60 window_shown && return 0
  echo "$(basename "$0" .sh): no window ($why); the program's output:"
  tail -n 40 "$tmp/out.log" "$tmp/err.log" 2>/dev/null | sed 's/^/    /'
  return 1
}
