#!/usr/bin/env bash
# The release's install.sh run into a temporary home on a release tree made here: the launcher
# link, the icon and a desktop entry that desktop-file-validate passes; an update keeps one entry;
# the uninstall removes what the install wrote and nothing else. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
passed=0
failed=0
check() {
  if eval "$2"; then passed=$((passed + 1)); else echo "release-install: FAILED: $1"; failed=$((failed + 1)); fi
}
if ! command -v desktop-file-validate >/dev/null; then
  echo "release-install: desktop-file-validate is missing (desktop-file-utils)"
  echo "RESULT 0 1"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
release() { # a release tree of version $1, laid out as make-dist lays it out
  local tree="$work/release-$1"
  mkdir -p "$tree/bin" "$tree/share/reelhaven"
  printf '#!/bin/sh\necho "Reelhaven %s"\n' "$1" >"$tree/bin/reelhaven"
  chmod 0755 "$tree/bin/reelhaven"
  printf '%s\n' "$1" >"$tree/share/reelhaven/version"
  install -m 0755 "$root/scripts/release/install.sh" "$tree/share/reelhaven/install.sh"
  install -m 0644 "$root/scripts/release/com.reelhaven.desktop.svg" "$tree/share/reelhaven/com.reelhaven.desktop.svg"
  echo "$tree"
}
home="$work/home"
mkdir -p "$home/.local/share/applications"
# Something of the user's beside what the install writes: it must stay.
echo "[Desktop Entry]" >"$home/.local/share/applications/other.desktop"
run() { env -i HOME="$home" PATH="$PATH" bash "$@" >"$work/out" 2>&1; }
entry="$home/.local/share/applications/com.reelhaven.desktop.desktop"
icon="$home/.local/share/icons/hicolor/scalable/apps/com.reelhaven.desktop.svg"
opt="$home/.local/opt/reelhaven"

one=$(release 1.0.0)
check "install answers" "run '$one/share/reelhaven/install.sh'"
check "the desktop entry passes desktop-file-validate" "desktop-file-validate '$entry' >'$work/validate' 2>&1 || { cat '$work/validate'; false; }"
check "the entry names the installed icon" "grep -qx 'Icon=com.reelhaven.desktop' '$entry' && [ -s '$icon' ]"
check "the icon is the release's" "cmp -s '$icon' '$root/scripts/release/com.reelhaven.desktop.svg'"
check "the entry starts current" "grep -qxF 'Exec=\"$opt/current/bin/reelhaven\"' '$entry'"
check "the launcher runs the release" "[ \"\$('$home/.local/bin/reelhaven')\" = 'Reelhaven 1.0.0' ]"

two=$(release 1.1.0)
check "an update installs" "run '$two/share/reelhaven/install.sh'"
check "the launcher runs the update" "[ \"\$('$home/.local/bin/reelhaven')\" = 'Reelhaven 1.1.0' ]"
check "one entry, still valid" "[ \$(ls '$home/.local/share/applications' | grep -c reelhaven) = 1 ] && desktop-file-validate '$entry'"
check "no partial file is left" "! find '$home' -name '*.partial' | grep -q ."
check "a relative root is refused" "! run '$two/share/reelhaven/install.sh' relative/root && [ ! -e relative ]"

# A folder that holds no install is left alone by the uninstall.
mkdir -p "$work/mine" && echo keep >"$work/mine/file"
check "uninstall of a foreign folder keeps it" "run '$opt/current/share/reelhaven/install.sh' --uninstall '$work/mine' && [ -f '$work/mine/file' ]"
check "and keeps the install it was not given" "[ -e '$entry' ] && [ -L '$home/.local/bin/reelhaven' ]"

check "uninstall answers" "run '$opt/current/share/reelhaven/install.sh' --uninstall"
check "the entry is gone" "[ ! -e '$entry' ]"
check "the icon is gone" "[ ! -e '$icon' ]"
check "the launcher is gone" "[ ! -e '$home/.local/bin/reelhaven' ] && [ ! -L '$home/.local/bin/reelhaven' ]"
check "the program folder is gone" "[ ! -e '$opt' ]"
check "the user's own entry stays" "[ -f '$home/.local/share/applications/other.desktop' ]"

echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
