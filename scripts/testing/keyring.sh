# Sourced by the scripts of tests.d whose secrets go to the Secret Service.
# `keyring_session MARK NAME SCRIPT` runs the script again, once, in a private D-Bus session with an
# unlocked gnome-keyring and a runtime folder of its own; the variable MARK is 1 in that run. The
# keyring's files live in that folder too, so that no run finds the secrets of an earlier one (nor
# leaves its own in the user's keyring). `keyring_cleanup` removes the folder at the end of the
# inner run.
keyring_session() { # mark variable, script name, script path
  [ -n "${!1:-}" ] && return 0
  local run="/tmp/rvh-$2-run.$$"
  mkdir -p "$run" && chmod 700 "$run"
  exec env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY "$1=1" XDG_RUNTIME_DIR="$run" \
    timeout 600 dbus-run-session -- bash -c \
    'mkdir -p "$XDG_RUNTIME_DIR/keyring-home"
     printf test-keyring | HOME="$XDG_RUNTIME_DIR/keyring-home" XDG_DATA_HOME="$XDG_RUNTIME_DIR/keyring-home" \
       gnome-keyring-daemon --unlock --components=secrets >/dev/null
     exec bash "$0"' "$3"
}
keyring_cleanup() {
  case "${XDG_RUNTIME_DIR:-}" in /tmp/rvh-*-run.*) rm -rf "$XDG_RUNTIME_DIR" ;; esac
}
