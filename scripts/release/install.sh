#!/usr/bin/env bash
# Installs the unpacked release this script belongs to into a self-contained install:
#   <root>/versions/<version>/   this release
#   <root>/current               a link to the version that runs
# and points the launcher (~/.local/bin/reelhaven) and the desktop file at current/bin/reelhaven,
# so that an update only moves `current`; the desktop file's icon goes beside it under the user's
# data folder. The root defaults to ~/.local/opt/reelhaven.
#
#   install.sh [ROOT]              install
#   install.sh --uninstall [ROOT]  remove what an install wrote: the desktop file, the icon, the
#                                  launcher link and ROOT (the program only; libraries stay)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
uninstall=false
if [ "${1:-}" = "--uninstall" ]; then
  uninstall=true
  shift
fi
root="${1:-$HOME/.local/opt/reelhaven}"
case "$root" in /usr|/usr/*) echo "install.sh: $root is the system's; choose a folder of your own" >&2; exit 1 ;; esac
case "$root" in /*) ;; *) echo "install.sh: give the install folder as an absolute path" >&2; exit 1 ;; esac
data="${XDG_DATA_HOME:-$HOME/.local/share}"
id=com.reelhaven.desktop
entry="$data/applications/$id.desktop"
icon="$data/icons/hicolor/scalable/apps/$id.svg"
launcher="$HOME/.local/bin/reelhaven"

if $uninstall; then
  # Only what this install wrote: the launcher when it still leads into the root, and a root that
  # holds an install (versions and current), never another folder given by mistake.
  if [ -L "$launcher" ] && [ "$(readlink "$launcher")" = "$root/current/bin/reelhaven" ]; then rm -f "$launcher"; fi
  if [ -f "$entry" ] && grep -qF "Exec=\"$root/current/bin/reelhaven\"" "$entry"; then rm -f "$entry"; fi
  rm -f "$icon"
  if [ -d "$root/versions" ] && [ -L "$root/current" ]; then
    rm -rf "$root"
  elif [ -e "$root" ]; then
    echo "install.sh: $root holds no install of Reelhaven; left as it is" >&2
  fi
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" 2>/dev/null || true
  echo "Reelhaven removed from $root (your libraries are kept)"
  exit 0
fi

version=$(cat "$here/share/reelhaven/version")
mkdir -p "$root/versions"
target="$root/versions/$version"
if [ ! -d "$target" ]; then
  cp -a "$here" "$target.partial"
  mv "$target.partial" "$target"
fi
ln -sfn "versions/$version" "$root/.current-new"
mv -T "$root/.current-new" "$root/current"
mkdir -p "$HOME/.local/bin" "$data/applications" "$(dirname "$icon")"
ln -sfn "$root/current/bin/reelhaven" "$launcher"
if [ -f "$here/share/reelhaven/$id.svg" ]; then
  install -m 0644 "$here/share/reelhaven/$id.svg" "$icon.partial"
  mv "$icon.partial" "$icon"
fi
cat >"$entry.partial" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Reelhaven
Comment=A catalogue of your films and series
Exec="$root/current/bin/reelhaven"
Icon=$id
Terminal=false
Categories=AudioVideo;Video;
DESKTOP
mv "$entry.partial" "$entry"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" 2>/dev/null || true
echo "Reelhaven $version installed in $root"
echo "To remove it: $root/current/share/reelhaven/install.sh --uninstall${1:+ $root}"
