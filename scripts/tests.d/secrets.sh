#!/usr/bin/env bash
# The credential-store tests against a real Secret Service: gnome-keyring-daemon in a private D-Bus
# session, then once more with no session bus at all. Last line: "RESULT <passed> <failed>".
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD="${BUILD:-build}"
bin="$BUILD/app/reelhaven_lib_tests"

if [ ! -x "$bin" ]; then
  echo "secrets: $bin is not built"
  echo "RESULT 0 1"
  exit 1
fi
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "secrets: $tool is missing (scripts/install-deps installs it)"
    echo "RESULT 0 1"
    exit 1
  fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/run-keyring" "$tmp/run-none"
chmod 700 "$tmp/run-keyring" "$tmp/run-none"
passed=0
failed=0

# Adds the counts of one gtest run; a run that printed no summary counts as one failure.
count() {
  local log=$1 p f
  p=$(grep -E '^\[  PASSED  \] [0-9]+ test' "$log" | tail -n 1 | sed -E 's/^\[  PASSED  \] ([0-9]+).*/\1/')
  f=$(grep -E '^\[  FAILED  \] [0-9]+ test' "$log" | tail -n 1 | sed -E 's/^\[  FAILED  \] ([0-9]+).*/\1/')
  if [ -z "$p" ] && [ -z "$f" ]; then
    echo "secrets: $log ended without a summary"
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
}

# A keyring of its own, unlocked with a throwaway password, in a session bus of its own.
env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
  HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run-keyring" \
  RVH_SECRET_SERVICE_TEST=running \
  timeout 120 dbus-run-session -- sh -c \
  'printf test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$0" --gtest_filter="ShellSecrets*"' \
  "$bin" >"$tmp/keyring.log" 2>&1
cat "$tmp/keyring.log"
count "$tmp/keyring.log"

# A keyring locked while in use: reads must fail, not answer "no secret".
mkdir -p "$tmp/run-lock" "$tmp/data-lock" && chmod 700 "$tmp/run-lock"
env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
  HOME="$tmp/home" XDG_DATA_HOME="$tmp/data-lock" XDG_RUNTIME_DIR="$tmp/run-lock" \
  RVH_SECRET_SERVICE_TEST=lock \
  timeout 120 dbus-run-session -- sh -c \
  'printf test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$0" --gtest_filter="ShellSecretsService.ALocked*"' \
  "$bin" >"$tmp/lock.log" 2>&1
cat "$tmp/lock.log"
count "$tmp/lock.log"

# No session bus: every operation must fail with "secrets", never fall back to anything else.
env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
  HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run-none" \
  RVH_SECRET_SERVICE_TEST=absent \
  timeout 120 "$bin" --gtest_filter='ShellSecretsService.*' >"$tmp/none.log" 2>&1
cat "$tmp/none.log"
count "$tmp/none.log"

# A session bus whose Secret Service has no keyring yet (activated on demand, no prompter): the same.
mkdir -p "$tmp/run-empty" "$tmp/data-empty" && chmod 700 "$tmp/run-empty"
env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
  HOME="$tmp/home" XDG_DATA_HOME="$tmp/data-empty" XDG_RUNTIME_DIR="$tmp/run-empty" \
  RVH_SECRET_SERVICE_TEST=absent \
  timeout 120 dbus-run-session -- "$bin" --gtest_filter='ShellSecretsService.*' >"$tmp/empty.log" 2>&1
cat "$tmp/empty.log"
count "$tmp/empty.log"

echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
