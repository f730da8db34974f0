#!/usr/bin/env bash
# Media analysis against `reelhaven --serve` of the build folder, with real parts only: Debian's
# mediainfo, FUSE through /dev/fuse and fusermount3, media made here with ffmpeg, dvdauthor,
# genisoimage and xorriso, 7-Zip's extraction as the reference for what the mount serves, and curl
# for the calls. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="$build/app/reelhaven"
discfs="$build/app/reelhaven-discfs"
py=/usr/bin/python3

for f in "$binary" "$discfs"; do
  if [ ! -x "$f" ]; then
    echo "media: $f is not built"
    echo "RESULT 0 1"
    exit 1
  fi
done
for tool in curl mediainfo ffmpeg dvdauthor genisoimage xorriso 7zz sha256sum fusermount3 "$py"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "media: $tool is missing"
    echo "RESULT 0 1"
    exit 1
  fi
done
if [ ! -e /dev/fuse ]; then
  echo "media: /dev/fuse is missing"
  echo "RESULT 0 1"
  exit 1
fi

tmp=$(mktemp -d)
chmod 755 "$tmp"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  grep -o " $tmp/[^ ]*" /proc/self/mountinfo 2>/dev/null | while read -r m; do fusermount3 -u -z "$m" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

passed=0
failed=0
check() { # label, then a command that must succeed
  local label=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $label (last answer: $(head -c 400 "$tmp/body" 2>/dev/null))"
  fi
}
answer_is() { "$py" -c 'import json,sys; v=json.loads(open(sys.argv[1]).read()); sys.exit(0 if eval(sys.argv[2]) else 1)' "$tmp/body" "$1"; }
status_is() { [ "$status" = "$1" ]; }
# Our mounts below the runtime folder of the server.
our_mounts() { grep -c " $tmp/run/reelhaven/" /proc/self/mountinfo; }
# Waits (a bounded number of rounds) until none of our mounts is left: dismounts do not block answers.
no_mount_left() {
  for _ in $(seq 100); do
    [ "$(our_mounts)" = 0 ] && return 0
    sleep 0.1
  done
  return 1
}
no_dvd_folder_left() { ! ls "$tmp/t" | grep -q '^rvh-dvd-'; }

# ---- media made here
m="$tmp/media"
mkdir -p "$m" "$tmp/t" "$tmp/run"
chmod 700 "$tmp/run"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 -c:v libx264 -preset ultrafast \
  -c:a aac -metadata:s:a:0 language=fre "$m/Film.mkv"
ff -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -c:v libx264 -preset ultrafast \
  -c:a aac "$m/Clip.mp4"
(cd "$m" && sha256sum Film.mkv >Film.mkv.sha256 && sha256sum --tag Clip.mp4 >tagged.txt)
printf 'name,md5\nClip.mp4,%s\n' "$(md5sum "$m/Clip.mp4" | cut -d' ' -f1)" >"$m/table.csv"
# A DVD of two titles (2 s and 95 s: the second is chosen and gives (95 + 30) / 60 = 2 minutes).
ff -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 -target pal-dvd -aspect 16:9 "$m/a.mpg"
ff -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 95 -target pal-dvd -aspect 16:9 \
  -b:v 200k "$m/b.mpg"
printf '<dvdauthor dest="%s/dvd"><vmgm/><titleset><titles><pgc><vob file="%s/a.mpg"/></pgc><pgc><vob file="%s/b.mpg"/></pgc></titles></titleset></dvdauthor>\n' \
  "$m" "$m" "$m" >"$m/dvd.xml"
VIDEO_FORMAT=PAL dvdauthor -x "$m/dvd.xml" >/dev/null 2>&1
echo hello >"$m/dvd/A Long Mixed-Case Name.txt"
genisoimage -quiet -dvd-video -udf -V BRIDGE_DISC -o "$m/bridge.iso" "$m/dvd"
genisoimage -quiet -udf -V UDF_DISC -o "$m/udf.iso" "$m/dvd"
genisoimage -quiet -V PLAIN_DISC -o "$m/plain.iso" "$m/dvd"
xorriso -as mkisofs -quiet -R -V RR_DISC -o "$m/rr.iso" "$m/dvd" 2>/dev/null
# UDF alone: the volume recognition sectors moved to 16-18 and 19-20 zeroed, so the ISO 9660
# descriptors are gone (libudfread still opens it; ISO readers do not).
"$py" - "$m/udf.iso" "$m/udf-only.iso" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
S = 2048
found = {}
for sec in range(16, 64):
    ident = bytes(data[sec * S + 1:sec * S + 6])
    if ident in (b'BEA01', b'NSR02', b'NSR03', b'TEA01') and ident not in found:
        found[ident] = sec
nsr = found.get(b'NSR02', found.get(b'NSR03'))
blocks = [bytes(data[s * S:(s + 1) * S]) for s in (found[b'BEA01'], nsr, found[b'TEA01'])]
for sec in range(16, 21):
    data[sec * S:(sec + 1) * S] = bytes(S)
for i, block in enumerate(blocks):
    data[(16 + i) * S:(17 + i) * S] = block
open(sys.argv[2], 'wb').write(data)
EOF
head -c 300000 /dev/urandom >"$m/damaged.iso"
cp "$m/bridge.iso" "$m/other.iso"

# ---- the mount program alone: what it serves equals 7-Zip's extraction
served_equals_7zz() { # image
  local image=$1 dir="$tmp/x-$(basename "$1")" mnt="$tmp/mnt-$(basename "$1")"
  mkdir -p "$dir" "$mnt"
  7zz x -y -o"$dir" "$image" >/dev/null || return 1
  mkfifo "$tmp/life"
  "$discfs" -f -o ro,nosuid,nodev,noexec,auto_unmount "$mnt" -- "$image" <"$tmp/life" >"$tmp/discfs.out" 2>&1 &
  local pid=$!
  exec 9>"$tmp/life"
  for _ in $(seq 100); do grep -q '^mounted' "$tmp/discfs.out" && break; sleep 0.1; done
  local ok=1
  (cd "$dir" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$tmp/a.sum"
  (cd "$mnt" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$tmp/b.sum"
  [ -s "$tmp/a.sum" ] && cmp -s "$tmp/a.sum" "$tmp/b.sum" || ok=0
  # Read-only, files 0444 and folders 0555.
  touch "$mnt/new" 2>/dev/null && ok=0
  [ "$(stat -c %a "$mnt/VIDEO_TS")" = 555 ] && [ "$(stat -c %a "$mnt/VIDEO_TS/VIDEO_TS.IFO")" = 444 ] || ok=0
  cp "$tmp/b.sum" "$tmp/last.sum"
  exec 9>&-
  wait "$pid"
  rm -f "$tmp/life"
  grep -q " $mnt " /proc/self/mountinfo && ok=0
  [ "$ok" = 1 ]
}
for image in bridge udf plain rr udf-only; do
  check "the mount of $image.iso serves 7zz's files" served_equals_7zz "$m/$image.iso"
  case $image in
    bridge | udf-only | rr) check "$image.iso shows the long mixed-case name" grep -q 'A Long Mixed-Case Name.txt' "$tmp/last.sum" ;;
    plain) check "plain.iso shows ISO names without versions" grep -q '\./VIDEO_TS/VIDEO_TS.IFO$' "$tmp/last.sum" ;;
  esac
done
# A damaged image: one failure line, no mount.
mkdir -p "$tmp/mnt-damaged"
"$discfs" -f -o ro,nosuid,nodev,noexec,auto_unmount "$tmp/mnt-damaged" -- "$m/damaged.iso" </dev/null >"$tmp/body" 2>&1
check "a damaged image is refused" grep -q '^could not mount the image: ' "$tmp/body"
# As a user without root, when the device lets one in.
if setpriv --reuid 65534 --regid 65534 --clear-groups test -r /dev/fuse -a -w /dev/fuse 2>/dev/null; then
  mkdir -p "$tmp/nobody" && chown 65534 "$tmp/nobody"
  mkfifo "$tmp/life-nobody"
  setpriv --reuid 65534 --regid 65534 --clear-groups "$discfs" -f -o ro,nosuid,nodev,noexec,auto_unmount \
    "$tmp/nobody" -- "$m/bridge.iso" <"$tmp/life-nobody" >"$tmp/nobody.out" 2>&1 &
  npid=$!
  exec 8>"$tmp/life-nobody"
  for _ in $(seq 100); do grep -q '^mounted' "$tmp/nobody.out" && break; sleep 0.1; done
  check "a user without root mounts" grep -q '^mounted	BRIDGE_DISC' "$tmp/nobody.out"
  exec 8>&-
  wait "$npid"
else
  echo "media: /dev/fuse is closed to users without root here; that mount is not tried"
fi

# ---- the server
home="$tmp/home"
mkdir -p "$home"
server_pid=
start_server() {
  : >"$tmp/server.out"
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    XDG_RUNTIME_DIR="$tmp/run" RVH_LIBRARY_DIR="$tmp/library" TMPDIR="$tmp/t" "$binary" --serve \
    >"$tmp/server.out" 2>"$tmp/server.err" &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 100); do
    line=$(head -n 1 "$tmp/server.out")
    [ -n "$line" ] && break
    sleep 0.1
  done
  base=$(sed -E -n 's#^serving at (http://127\.0\.0\.1:[0-9]+)/\?token=(.*)$#\1#p' <<<"$line")
  token=$(sed -E -n 's#^serving at (http://127\.0\.0\.1:[0-9]+)/\?token=(.*)$#\2#p' <<<"$line")
  [ -n "$base" ]
}
invoke() { # command, JSON arguments
  status=$(curl --silent --show-error -o "$tmp/body" -w '%{http_code}' -X POST -H "X-Reelhaven-Token: $token" \
    -H 'Content-Type: application/json' --data-binary "$2" "$base/invoke/$1")
}
json_text() { "$py" -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }
analyze() { invoke analyze_media "{\"path\":$(json_text "$1"),\"title\":${2:-null}}"; }

check "the server starts" start_server

analyze "$m/bridge.iso"
cp "$tmp/body" "$tmp/bridge.json"
check "an image answers" status_is 200
size=$(stat -c %s "$m/bridge.iso")
check "the image's folder tracks and titles" answer_is "v['analysis']['videoTracks'][0]['codec'] == 'MPEG-2' and len(v['analysis']['audioTracks']) == 1 and len(v['analysis']['discTitle']['candidates']) == 2"
check "image true, the image's length, its label" answer_is "v['disc']['image'] is True and v['analysis']['sizeBytes'] == $size and v['disc']['label'] == 'BRIDGE_DISC' and v['disc']['medium'] == 'DVD'"
check "runtimeMin is (s + 30) / 60 of the chosen title" answer_is "v['analysis']['discTitle']['playlist'] == '2' and v['analysis']['runtimeMin'] == (next(c['seconds'] for c in v['analysis']['discTitle']['candidates'] if c['playlist'] == '2') + 30) // 60 == 2"
check "the path and file name of the image" answer_is "v['path'] == '$m/bridge.iso' and v['fileName'] == 'bridge.iso'"
check "no mount left after the analysis" no_mount_left
check "no DVD copy folder left" no_dvd_folder_left

analyze "$m/bridge.iso" '"1"'
check "title picks another title" answer_is "v['analysis']['discTitle']['playlist'] == '1' and v['analysis']['runtimeMin'] == 0"
check "no mount left after the title change" no_mount_left

analyze "$m/udf-only.iso"
check "a UDF-only image is analysed" answer_is "v['disc']['image'] is True and v['disc']['label'] == 'UDF_DISC'"
analyze "$m/rr.iso"
check "a Rock Ridge image is analysed" answer_is "v['disc']['label'] == 'RR_DISC' and len(v['analysis']['discTitle']['candidates']) == 2"
analyze "$m/dvd/VIDEO_TS"
check "a VIDEO_TS folder not at a root is analysed as it is" answer_is "v['path'] == '$m/dvd/VIDEO_TS' and v['disc']['image'] is False and v['analysis']['container'] is None and v['hashes'] == []"

analyze "$m/Film.mkv"
check "a file with its .sha256" answer_is "v['disc'] is None and v['hashes'] == [{'algorithm': 'sha256', 'value': '$(cut -d' ' -f1 "$m/Film.mkv.sha256")'}] and v['analysis']['audioTracks'][0]['languageCode'] == 'fr'"

invoke hashes_from_file "{\"path\":$(json_text "$m/tagged.txt"),\"fileName\":\"Clip.mp4\"}"
check "hashes_from_file on a sha256sum --tag list" answer_is "v == [{'algorithm': 'sha256', 'value': '$(sha256sum "$m/Clip.mp4" | cut -d' ' -f1)'}]"
invoke hashes_from_file "{\"path\":$(json_text "$m/table.csv"),\"fileName\":\"Clip.mp4\"}"
check "hashes_from_file on a CSV table" answer_is "v == [{'algorithm': 'md5', 'value': '$(md5sum "$m/Clip.mp4" | cut -d' ' -f1)'}]"

analyze "media/Film.mkv"
check "a relative path is refused" answer_is "v['code'] == 'validation' and v['issues'][0]['path'] == 'path'"
analyze ""
check "an empty path is refused" answer_is "v['code'] == 'validation' and v['issues'][0]['code'] == 'required'"
analyze "$m/damaged.iso"
check "a damaged image fails" answer_is "v['code'] == 'mediainfo.failed' and 'could not mount the image' in v['message']"
check "no mount and no folder after a damaged image" bash -c "[ \"\$(ls '$tmp/run/reelhaven' | wc -l)\" = 0 ]"

# ---- a recording wrapper as the tool
cat >"$tmp/record" <<EOF
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a" >>"$tmp/calls"; done
echo -- >>"$tmp/calls"
grep -c " $tmp/run/reelhaven/" /proc/self/mountinfo >>"$tmp/seen"
[ -e "$tmp/slow" ] && sleep 1
while [ -e "$tmp/hang" ]; do sleep 0.1; done
[ -e "$tmp/fail" ] && { echo 'tool gave up' >&2; exit 1; }
exec /usr/bin/mediainfo "\$@"
EOF
chmod +x "$tmp/record"
invoke set_mediainfo_path "{\"path\":$(json_text "  $tmp/record  ")}"
check "the wrapper is the custom tool" answer_is "v['source'] == 'custom' and v['path'] == '$tmp/record' and v['available'] is True"
: >"$tmp/calls"
analyze "$m/Film.mkv"
check "the file's argument vector" bash -c "[ \"\$(cat '$tmp/calls')\" = \"\$(printf -- '--Output=JSON\n%s\n--' '$m/Film.mkv')\" ]"

# Two analyses of one image at the same time share one mount.
: >"$tmp/calls"
: >"$tmp/seen"
touch "$tmp/slow"
(analyze "$m/other.iso") &
first=$!
(analyze "$m/other.iso") &
second=$!
wait "$first" "$second"
rm -f "$tmp/slow"
check "concurrent analyses share one mount" bash -c "[ \"\$(grep -c '^/.*/VTS_01_0.IFO$' '$tmp/calls')\" = 2 ] && ! grep -qv '^1$' '$tmp/seen'"
check "no mount left after the concurrent analyses" no_mount_left

touch "$tmp/fail"
analyze "$m/bridge.iso"
rm -f "$tmp/fail"
check "a failing tool after the mount fails the analysis" answer_is "v['code'] == 'mediainfo.failed' and v['message'] == 'MediaInfo failed: tool gave up'"
check "and dismounts" no_mount_left

# A killed application leaves no mount.
touch "$tmp/hang"
(analyze "$m/bridge.iso") 2>/dev/null &  # its answer never comes: the server is killed
hung=$!
for _ in $(seq 100); do [ "$(our_mounts)" = 1 ] && break; sleep 0.1; done
check "the image is mounted while the tool runs" [ "$(our_mounts)" = 1 ]
kill -KILL "$server_pid"
wait "$server_pid" 2>/dev/null
check "a killed application leaves no mount" no_mount_left
rm -f "$tmp/hang"
wait "$hung" 2>/dev/null

echo "RESULT $passed $failed"
[ "$failed" = 0 ]
