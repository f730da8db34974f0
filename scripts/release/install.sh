#!/usr/bin/env bash
# Installs the unpacked release this script belongs to into a self-contained install:
#   <root>/versions/<version>/   this release
#   <root>/current               a link to the version that runs
# and points the launcher (~/.local/bin/reelhaven) and the desktop file at current/bin/reelhaven,
# so that an update only moves `current`. The root defaults to ~/.local/opt/reelhaven.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
version=$(cat "$here/share/reelhaven/version")
root="${1:-$HOME/.local/opt/reelhaven}"
case "$root" in /usr|/usr/*) echo "install.sh: $root is the system's; choose a folder of your own" >&2; exit 1 ;; esac
mkdir -p "$root/versions"
target="$root/versions/$version"
if [ ! -d "$target" ]; then
  cp -a "$here" "$target.partial"
  mv "$target.partial" "$target"
fi
ln -sfn "versions/$version" "$root/.current-new"
mv -T "$root/.current-new" "$root/current"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$HOME/.local/bin" "$data/applications"
ln -sfn "$root/current/bin/reelhaven" "$HOME/.local/bin/reelhaven"
cat >"$data/applications/com.reelhaven.desktop.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Reelhaven
Comment=A catalogue of your films and series
Exec="$root/current/bin/reelhaven"
Terminal=false
Categories=AudioVideo;Video;
DESKTOP
echo "Reelhaven $version installed in $root"
