#!/usr/bin/env bash
# The updater end to end with the real build: its release tarball (scripts/make-dist) installed in a
# temporary install root, `current/bin/reelhaven --serve` checking a local HTTPS server (a test CA
# made by openssl), downloading and installing a release signed by the minisign tool while the
# progress arrives on the event stream, `current` moving, and the restart starting the new version's
# launcher (a stub) with the same arguments. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
py=/usr/bin/python3
for tool in curl openssl minisign tar "$py"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "updater: $tool is missing"
    echo "RESULT 0 1"
    exit 1
  fi
done
tmp=$(mktemp -d)
binary="$build/app/reelhaven"
source "$root/scripts/testing/serve.sh"
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

if ! dist=$(RVH_DIST_TEST_BUILD=1 "$root/scripts/make-dist" "$build" 2>"$tmp/dist.err"); then
  echo "updater: the release tarball could not be made: $(cat "$tmp/dist.err")"
  echo "RESULT 0 1"
  exit 1
fi
version=$("$binary" --version | sed -n 's/^Reelhaven //p')
install="$tmp/install"
mkdir -p "$install/versions/$version"
tar -xzf "$dist" -C "$install/versions/$version"
ln -s "versions/$version" "$install/current"

# The next release: a launcher stub that records how it was started, and enough bytes for progress.
next="99.0.0"
mkdir -p "$tmp/next/bin" "$tmp/site"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/restarted.args"\n' "$tmp" >"$tmp/next/bin/reelhaven"
chmod 755 "$tmp/next/bin/reelhaven"
head -c 3000000 /dev/urandom >"$tmp/next/payload"
tar -C "$tmp/next" -czf "$tmp/site/next.tar.gz" .
minisign -G -W -f -p "$tmp/key.pub" -s "$tmp/key.sec" >/dev/null
minisign -S -s "$tmp/key.sec" -m "$tmp/site/next.tar.gz" -t "timestamp:1 version:$next" </dev/null >/dev/null
pubkey=$(base64 -w0 "$tmp/key.pub")
signature=$(base64 -w0 "$tmp/site/next.tar.gz.minisig")
size=$(stat -c %s "$tmp/site/next.tar.gz")

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/ca.key" -out "$tmp/ca.pem" -days 2 -subj "/CN=rvh test CA" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$tmp/server.key" -out "$tmp/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
echo "subjectAltName=IP:127.0.0.1" >"$tmp/san.ext"
openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial -out "$tmp/server.pem" \
  -days 2 -extfile "$tmp/san.ext" 2>/dev/null
"$py" "$root/scripts/testing/update_server.py" --dir "$tmp/site" --cert "$tmp/server.pem" --key "$tmp/server.key" \
  --seconds 120 >"$tmp/site.out" &
pids+=("$!")
wait_for_line "$tmp/site.out" "^port "
site="https://127.0.0.1:$(cut -d' ' -f2 "$tmp/site.out")"
case "$(uname -m)" in aarch64) platform=linux-aarch64 ;; *) platform=linux-x86_64 ;; esac
printf '{"version":"%s","notes":"Line one\\nLine two","pub_date":"2026-12-01T10:00:00Z","platforms":{"%s":{"url":"%s/next.tar.gz","signature":"%s"}}}' \
  "$next" "$platform" "$site" "$signature" >"$tmp/site/latest.json"

home="$tmp/home"
mkdir -p "$home/.config/com.reelhaven.desktop"
echo '{}' >"$home/.config/com.reelhaven.desktop/settings.json"
port=$("$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  RVH_UPDATE_ENDPOINTS="$site/missing.json $site/latest.json" RVH_UPDATE_PUBKEY="$pubkey" RVH_UPDATE_CA_FILE="$tmp/ca.pem" \
  "$install/current/bin/reelhaven" --serve --port "$port" >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
pids+=("$server_pid")
check "the installed program serves" wait_for_line "$tmp/server.out" "^serving at "
line=$(head -n 1 "$tmp/server.out")
base=$(sed -E -n 's#^serving at (http://127\.0\.0\.1:[0-9]+)/\?token=(.*)$#\1#p' <<<"$line")
token=$(sed -E -n 's#^serving at (http://127\.0\.0\.1:[0-9]+)/\?token=(.*)$#\2#p' <<<"$line")
listen_events "$tmp/events"
sleep 0.5

post 'plugin%3Aupdater%7Ccheck' '{}'
check "the check answers" status_is 200
check "the next version is offered" answer_is "v['version'] == '$next' and v['currentVersion'] == '$version' and v['body'] == 'Line one\nLine two' and v['date'] == '2026-12-01T10:00:00Z' and isinstance(v['rid'], int)"
check "the missing endpoint was passed over" grep -q '^/missing.json$' "$tmp/site/requests.log"
rid=$("$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["rid"])' "$tmp/body" 2>/dev/null || echo 0)

post 'plugin%3Aupdater%7Cdownload_and_install' "{\"rid\":$rid,\"onEvent\":\"update-progress-42\"}"
check "the installation answers" status_is 200
sleep 0.5
"$py" - "$tmp/events" "$size" >"$tmp/progress" <<'PY'
import json, sys
events, name = [], None
for line in open(sys.argv[1]):
    line = line.rstrip("\n")
    if line.startswith("event: "):
        name = line[7:]
    elif line.startswith("data: ") and name == "update-progress-42":
        events.append(json.loads(line[6:]))
kinds = [e["event"] for e in events]
chunks = sum(e["data"]["chunkLength"] for e in events if e["event"] == "Progress")
ok = (kinds and kinds[0] == "Started" and kinds[-1] == "Finished"
      and events[0]["data"].get("contentLength") == int(sys.argv[2]) and chunks == int(sys.argv[2]))
print("ok" if ok else f"kinds={kinds[:3]}...{kinds[-2:]} chunks={chunks}")
PY
check "the progress events sum to the file's size ($(cat "$tmp/progress"))" grep -qx ok "$tmp/progress"
check "current points at the new version" test "$(readlink "$install/current")" = "versions/$next"
check "the running version stays" test -x "$install/versions/$version/bin/reelhaven"
check "no download or partial folder is left" test -z "$(find "$install" -maxdepth 2 -name '.download-*' -o -maxdepth 2 -name '*.partial')"

post 'plugin%3Aprocess%7Crestart' '{}'
check "the restart answers" status_is 200
for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
check "the old program has ended" bash -c "! kill -0 $server_pid 2>/dev/null"
check "the new launcher started with the same arguments" wait_for_line "$tmp/restarted.args" "^$port\$"
check "  ... all of them" test "$(tr '\n' ' ' <"$tmp/restarted.args" 2>/dev/null)" = "--serve --port $port "

echo "updater: $passed passed, $failed failed"
echo "RESULT $passed $failed"
