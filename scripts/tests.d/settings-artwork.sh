#!/usr/bin/env bash
# The settings, library configuration, artwork and platform commands against `reelhaven --serve` of
# the build folder, with real parts only: settings.json and config.json under a temporary HOME read
# back with Python's json, curl for the calls, a Python http.server on 127.0.0.1 for downloads, a
# fake file manager on a private D-Bus session bus and a test URL handler in a temporary
# XDG_DATA_HOME. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="$build/app/reelhaven"
# The system's Python carries the GObject bindings the fake file manager needs.
py=/usr/bin/python3

if [ ! -x "$binary" ]; then
  echo "settings-artwork: $binary is not built"
  echo "RESULT 0 1"
  exit 1
fi
for tool in curl dbus-run-session sqlite3 sha256sum prlimit "$py"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "settings-artwork: $tool is missing"
    echo "RESULT 0 1"
    exit 1
  fi
done

if [ -z "${RVH_SETTINGS_INNER:-}" ]; then
  # Everything runs on a session bus of its own.
  RVH_SETTINGS_INNER=1 exec env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY \
    timeout 600 dbus-run-session -- bash "$0"
fi

tmp=$(mktemp -d)
# check, json_is, answer_is, status_is, wait_for_line, start_server, stop_server, post
source "$root/scripts/testing/serve.sh"
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT


home="$tmp/home"
mkdir -p "$home" "$tmp/in" "$tmp/www" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$tmp/run" RVH_LIBRARY_DIR="$tmp/library"
settings="$XDG_CONFIG_HOME/com.reelhaven.desktop/settings.json"
config="$tmp/library/config.json"
logs="$XDG_DATA_HOME/com.reelhaven.desktop/logs"

# The test URL handler: records every address it is asked to open, web pages and folders.
opened="$tmp/opened.txt"
: >"$opened"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cat >"$tmp/record-open.sh" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$opened"
EOF
chmod +x "$tmp/record-open.sh"
cat >"$XDG_DATA_HOME/applications/rvh-test-opener.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test opener
Exec=$tmp/record-open.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;
NoDisplay=true
EOF
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<'EOF'
[Default Applications]
x-scheme-handler/http=rvh-test-opener.desktop
x-scheme-handler/https=rvh-test-opener.desktop
inode/directory=rvh-test-opener.desktop
EOF
# paste FILE HEADER...: import_artwork_bytes with the file as the body.
paste_image() {
  local file=$1
  shift
  local args=()
  for h in "$@"; do args+=(-H "$h"); done
  status=$(curl --silent --show-error -o "$tmp/body" -w '%{http_code}' -X POST -H "X-Reelhaven-Token: $token" \
    -H 'Content-Type: image/jpeg' "${args[@]}" --data-binary "@$file" "$base/invoke/import_artwork_bytes")
}

check "the server starts" start_server LC_ALL=fr_FR.UTF-8

# ---- application settings on the real file
setter() { # command, arguments, Python condition over the file
  post "$1" "$2"
  status_is 200 && json_is "$settings" "$3" && answer_is "v == json.load(open('$settings'))"
}
check "backdrop 5 removes" setter set_backdrop_opacity '{"percent":5}' "'backdropOpacity' not in v"
check "backdrop 0 stores 0" setter set_backdrop_opacity '{"percent":0}' "v['backdropOpacity'] == 0"
check "backdrop 11 stores 10" setter set_backdrop_opacity '{"percent":11}' "v['backdropOpacity'] == 10"
check "backdrop 255 stores 10" setter set_backdrop_opacity '{"percent":255}' "v['backdropOpacity'] == 10"
for bad in -1 2.5; do
  before=$(sha256sum <"$settings")
  post set_backdrop_opacity "{\"percent\":$bad}"
  check "backdrop $bad refused" status_is 400
  check "backdrop $bad names its argument" answer_is "isinstance(v, str) and v.startswith('invalid args \`percent\`')"
  check "backdrop $bad leaves the file" test "$before" = "$(sha256sum <"$settings")"
done
check "cover frame stored" setter set_cover_frame '{"frame":false}' "v['coverFrame'] is False"
check "theme drops the cover frame" setter set_theme '{"theme":"wood"}' "v['theme'] == 'wood' and 'coverFrame' not in v"
check "secondary [] stored" setter set_secondary_titles '{"titles":[]}' "v['secondaryTitles'] == []"
check "secondary [original] removed" setter set_secondary_titles '{"titles":["original"]}' "'secondaryTitles' not in v"
check "secondary repeats passed over" setter set_secondary_titles '{"titles":["data","data","original"]}' "v['secondaryTitles'] == ['data','original']"
check "secondary at most two" setter set_secondary_titles '{"titles":["fr","de","original"]}' "v['secondaryTitles'] == ['fr','de']"
check "poster width 50 becomes 100" setter set_library_view '{"view":{"posterWidth":50}}' "v['library'] == {'sort':'title','descending':False,'posterWidth':100,'mode':'works','editionSort':'title','editionDescending':False}"
check "poster width 1000 becomes 320" setter set_library_view '{"view":{"posterWidth":1000}}' "v['library']['posterWidth'] == 320"

# A save that cannot write: no file may grow past 0 bytes, which stops root too.
before=$(sha256sum <"$settings")
post get_settings '{}'
cp "$tmp/body" "$tmp/settings-before"
prlimit --pid "$server_pid" --fsize=0:unlimited
post set_theme '{"theme":"light"}'
prlimit --pid "$server_pid" --fsize=unlimited:unlimited
check "a failed save answers io" answer_is "v['code'] == 'io' and v['issues'] == []"
check "a failed save leaves the file" test "$before" = "$(sha256sum <"$settings")"
post get_settings '{}'
check "a failed save leaves the settings" cmp -s "$tmp/body" "$tmp/settings-before"

# Eight writers at once, each ending on its own value: every value lands, and the file is the record.
writer() { # command, the value it ends with, the value it toggles through
  for _ in 1 2 3 4 5; do
    curl -s -o /dev/null -X POST -H "X-Reelhaven-Token: $token" -H 'Content-Type: application/json' --data-binary "$3" "$base/invoke/$1"
    curl -s -o /dev/null -X POST -H "X-Reelhaven-Token: $token" -H 'Content-Type: application/json' --data-binary "$2" "$base/invoke/$1"
  done
}
writer set_wishlist_menu '{"shown":false}' '{"shown":true}' &
writer set_sample_button '{"shown":false}' '{"shown":true}' &
writer set_check_updates '{"check":false}' '{"check":true}' &
writer set_title_display '{"display":"de"}' '{"display":"original"}' &
writer set_backdrop_opacity '{"percent":7}' '{"percent":3}' &
writer set_cover_frame '{"frame":true}' '{"frame":false}' &
writer set_keep_original_images '{"keep":true}' '{"keep":false}' &
writer set_subcategories_in_parent '{"shown":false}' '{"shown":true}' &
wait $(jobs -p | grep -v "^$server_pid$") 2>/dev/null
check "eight writers all land" json_is "$settings" "v['wishlistMenu'] is False and v['sampleButton'] is False and v['checkUpdates'] is False and v['titleDisplay'] == 'de' and v['backdropOpacity'] == 7 and v['coverFrame'] is True and v['keepOriginalImages'] is True and v['subcategoriesInParent'] is False"
post get_settings '{}'
check "the file is the record" answer_is "v == json.load(open('$settings'))"

# ---- library configuration
rm -f "$config"
post get_library_config '{}'
check "english data language" json_is "$config" "v['import']['language'] == 'en-US' and v['import']['titleLanguages'] == ['en-US','fr-FR']"
check "the answer is the file" answer_is "v == json.load(open('$config'))"
for lang in fr:fr-FR:fr-FR de:de-DE:de-DE; do
  IFS=: read -r ui tag second <<<"$lang"
  post set_ui_language "{\"language\":\"$ui\"}"
  rm -f "$config"
  post get_library_config '{}'
  check "$ui data language" json_is "$config" "v['import']['language'] == '$tag' and v['import']['titleLanguages'] == ['en-US','$second']"
done
post set_ui_language '{"language":"en"}'
before=$(sha256sum <"$config")
issue() { # import JSON, the expected issues as Python
  post set_import_config "{\"import\":$1}"
  status_is 400 && answer_is "v['code'] == 'validation' and v['issues'] == $2" && test "$before" = "$(sha256sum <"$config")"
}
check "short language" issue '{"language":"fr"}' "[{'path':'import','code':'invalid_format','severity':'error'}]"
check "one source" issue '{"profiles":[{"id":"p","name":"P","sources":["tmdb"]}]}' "[{'path':'profiles[0].sources','code':'out_of_range','severity':'error'}]"
check "field exceptions" issue '{"profiles":[{"id":"p","name":"P","sources":["a","b"],"firsts":[{"field":"externalIds","source":"a"},{"field":"year","source":"z"}]}]}' "[{'path':'profiles[0].firsts[0].field','code':'duplicate','severity':'error'},{'path':'profiles[0].firsts[1].source','code':'unknown_reference','severity':'error'}]"
check "link sites" issue '{"links":[{"site":" imdb","complete":true},{"site":"imdb ","complete":true}]}' "[{'path':'links[1].site','code':'duplicate','severity':'error'}]"
# Overlapping changes of both parts: each lands.
for round in 1 2 3 4 5 6; do
  curl -s -o /dev/null -X POST -H "X-Reelhaven-Token: $token" -H 'Content-Type: application/json' \
    --data-binary "{\"import\":{\"language\":\"en-US\",\"castLimit\":$round}}" "$base/invoke/set_import_config" &
  a=$!
  curl -s -o /dev/null -X POST -H "X-Reelhaven-Token: $token" -H 'Content-Type: application/json' \
    --data-binary "{\"flags\":{\"lent\":$([ $((round % 2)) = 0 ] && echo true || echo false)}}" "$base/invoke/set_poster_flags" &
  b=$!
  wait "$a" "$b"
  check "overlapping changes, round $round" json_is "$config" "v['import']['castLimit'] == $round and v['posterFlags']['lent'] == ($round % 2 == 0)"
done

# ---- artwork
work=01900000-0000-7000-8000-000000000001
edition=01900000-0000-7000-8000-000000000002
post save_work "{\"work\":{\"id\":\"$work\",\"kind\":\"movie\",\"originalTitle\":\"Alien\"}}"
post save_edition "{\"edition\":{\"id\":\"$edition\",\"medium\":\"DVD\",\"nature\":\"physical\",\"ownership\":\"owned\",\"items\":[{\"id\":\"01900000-0000-7000-8000-000000000003\",\"workId\":\"$work\"}]}}"
"$py" - "$tmp/in" <<'EOF'
import struct, sys, zlib
# Small images without any imaging library: PNGs of one colour each.
def png(path, w, h, rgb):
    raw = b''.join(b'\x00' + bytes(rgb) * w for _ in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)
png(sys.argv[1] + '/front.png', 40, 60, (200, 30, 30))
png(sys.argv[1] + '/cover.png', 40, 60, (30, 200, 30))
png(sys.argv[1] + '/drop.png', 40, 60, (30, 30, 200))
png(sys.argv[1] + '/web.png', 30, 45, (90, 90, 10))
png(sys.argv[1] + '/web2.png', 30, 45, (10, 90, 90))
png(sys.argv[1] + '/paste.png', 30, 45, (90, 10, 90))
EOF
post import_artwork "{\"owner\":{\"work\":\"$work\"},\"path\":\"$tmp/in/front.png\",\"role\":\"poster\",\"makePrimary\":false}"
check "file import" answer_is "v['originalName'] == 'front.png' and v['isPrimary'] is True and v['source'] == 'user'"
sha=$("$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["image"]["sha256"])' "$tmp/body")
check "the original is kept byte for byte" test "$(sha256sum <"$tmp/library/images/${sha:0:2}/$sha.png" | cut -d' ' -f1)" = "$(sha256sum <"$tmp/in/front.png" | cut -d' ' -f1)"
check "a work's thumbnails" test "$(cd "$tmp/library/cache/thumbs/${sha:0:2}" && ls | sed "s/^${sha}_//" | sort | tr '\n' ' ')" = "320_auto.jpg 640_auto.jpg "
post import_artwork "{\"owner\":{\"edition\":\"$edition\"},\"path\":\"$tmp/in/cover.png\",\"role\":\"cover_front\",\"makePrimary\":true}"
esha=$("$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["image"]["sha256"])' "$tmp/body")
check "an edition's thumbnails" test "$(cd "$tmp/library/cache/thumbs/${esha:0:2}" && ls | sed "s/^${esha}_//" | sort | tr '\n' ' ')" = "320_auto.jpg 320_full.jpg 640_auto.jpg 640_full.jpg "

# Pasted bodies: exactly at the cap the image store reads them; one byte more is refused by size.
head -c 52428800 /dev/zero >"$tmp/at-cap.bin"
head -c 52428801 /dev/zero >"$tmp/past-cap.bin"
paste_image "$tmp/at-cap.bin" "owner: {\"work\":\"$work\"}" "role: poster"
check "a body at the cap reaches the store" answer_is "v['code'] == 'image.unsupported'"
paste_image "$tmp/past-cap.bin" "owner: {\"work\":\"$work\"}" "role: poster"
check "a body past the cap" answer_is "v == {'code':'image.too_large','message':'image larger than 52428800 bytes','issues':[]}"
paste_image "$tmp/in/paste.png" "owner: {\"work\":\"$work\"}"
check "no role header" answer_is "v['issues'] == [{'path':'role','code':'invalid_format','severity':'error'}]"
paste_image "$tmp/in/paste.png" "owner: {\"work\":\"$work\"}" "role: Poster"
check "a capital in the role" answer_is "v['issues'] == [{'path':'role','code':'invalid_format','severity':'error'}]"
paste_image "$tmp/in/paste.png" "owner: work $work" "role: poster"
check "an owner that is no JSON" answer_is "v['issues'] == [{'path':'owner','code':'invalid_format','severity':'error'}]"
paste_image "$tmp/in/paste.png" "owner: {\"work\":\"$work\"}" "role: backdrop"
check "a pasted image" answer_is "v['role'] == 'backdrop' and v['originalName'] is None"

# Downloads from a local server.
cp "$tmp/in/web.png" "$tmp/www/web.png"
cp "$tmp/in/web2.png" "$tmp/www/web2.png"
cat >"$tmp/serve.py" <<'EOF'
import http.server, sys, os
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split('?')[0]
        if path == '/page':
            body = b'<html>not an image</html>'
            self.send_response(200); self.send_header('Content-Type', 'text/html; charset=utf-8')
        elif os.path.isfile(sys.argv[2] + path):
            body = open(sys.argv[2] + path, 'rb').read()
            self.send_response(200); self.send_header('Content-Type', 'image/png')
        else:
            body = b'gone'
            self.send_response(404); self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(len(body))); self.end_headers(); self.wfile.write(body)
    def log_message(self, *a): pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
open(sys.argv[1], 'w').write(str(server.server_address[1]))
server.serve_forever()
EOF
"$py" "$tmp/serve.py" "$tmp/port" "$tmp/www" &
pids+=($!)
check "the download server starts" wait_for_line "$tmp/port" '[0-9]'
web="127.0.0.1:$(cat "$tmp/port")"
url() { post import_artwork_url "{\"owner\":{\"work\":\"$work\"},\"url\":\"$1\",\"role\":\"poster\"}"; }
url "http://$web/web.png?size=large"
check "a downloaded image" answer_is "v['originalName'] == 'web.png' and v['source'] == 'user' and v['isPrimary'] is False"
url "HTTP://$web/web2.png"
check "a scheme in capitals" answer_is "v['originalName'] == 'web2.png'"
url "HTTPS://$web/web2.png"
check "HTTPS in capitals is tried (and this server speaks no TLS)" answer_is "v['code'] == 'image.download'"
url "http://$web/page"
check "a web page" answer_is "v['code'] == 'image.page'"
url "http://someone:hunter2@$web/missing.png?token=s3cr3t#frag"
check "a missing image" answer_is "v['code'] == 'image.download'"
check "the error text keeps no secret of the address" answer_is "'hunter2' not in v['message'] and 's3cr3t' not in v['message']"
url "ftp://$web/web.png"
check "ftp" answer_is "v['code'] == 'validation' and v['issues'] == [{'path':'url','code':'invalid_format','severity':'error'}]"

post import_poster "{\"workId\":\"$work\",\"path\":\"$tmp/in/drop.png\",\"titleLanguage\":\"en\"}"
cp "$tmp/body" "$tmp/poster"
post library_items "{\"ids\":[\"$work\"],\"titleLanguage\":\"en\"}"
check "import_poster answers the work's card" answer_is "v == [json.load(open('$tmp/poster'))]"
check "the dropped poster is the primary image" test "$(sqlite3 "$tmp/library/catalog.db" "SELECT original_name FROM artwork WHERE is_primary = 1 AND work_id IS NOT NULL")" = "drop.png"

# ---- platform: web links, the log folder, the region
post open_web_link '{"url":"https://example.org/a?b=1"}'
check "a web link is opened" status_is 200
post open_web_link '{"url":"http://"}'
check "http:// alone is passed on" status_is 200
for bad in 'HTTPS://x' ' http://x'; do
  post open_web_link "{\"url\":\"$bad\"}"
  check "'$bad' refused" answer_is "v['code'] == 'validation' and v['issues'] == [{'path':'url','code':'invalid_format','severity':'error'}]"
done
check "the handler saw both addresses" wait_for_line "$opened" '^http://$'
check "the handler saw the page" grep -qx 'https://example.org/a?b=1' "$opened"

# The log folder holds the day's file; an older one beside it is passed over.
touch -d '2020-01-01' "$logs/reelhaven.2020-01-01.log"
newest=$(ls -t "$logs"/*.log | head -n 1)
cat >"$tmp/file-manager.py" <<'EOF'
import sys
from gi.repository import Gio, GLib
xml = '''<node><interface name="org.freedesktop.FileManager1">
<method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/></method>
</interface></node>'''
def call(conn, sender, path, iface, method, params, invocation):
    open(sys.argv[1], 'a').write(' '.join(params.unpack()[0]) + '\n')
    invocation.return_value(None)
def acquired(conn, name):
    conn.register_object('/org/freedesktop/FileManager1', Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0], call, None, None)
def owned(conn, name): open(sys.argv[2], 'w').write('ready')
Gio.bus_own_name(Gio.BusType.SESSION, 'org.freedesktop.FileManager1', Gio.BusNameOwnerFlags.NONE, acquired, owned, None)
GLib.MainLoop().run()
EOF
"$py" "$tmp/file-manager.py" "$tmp/shown.txt" "$tmp/fm-ready" &
fm=$!
pids+=("$fm")
check "the fake file manager starts" wait_for_line "$tmp/fm-ready" ready
post reveal_log '{}'
check "reveal_log answers" status_is 200
check "ShowItems got the newest log" grep -qx "file://$newest" "$tmp/shown.txt"
kill "$fm"
wait "$fm" 2>/dev/null
post reveal_log '{}'
check "without a file manager reveal_log answers" status_is 200
# The handler may be given the folder's path or its file address.
check "without a file manager the folder opens" wait_for_line "$opened" "^\(file://\)\?$logs/\?$"

post system_country '{}'
check "LC_ALL fr_FR.UTF-8 gives FR" answer_is "v == 'FR'"
post log_frontend_error '{"message":"boom in the page"}'
check "a page error is logged under ui" grep -q ' ERROR ui: boom in the page source=unknown' "$logs"/*.log
stop_server
for region in "LANG=es_419.UTF-8:None" "LANG=de_DE.UTF-8:'DE'" "LC_ALL=C:None" "LC_ALL=POSIX:None"; do
  IFS=: read -r assignment expected <<<"$region"
  start_server -u LC_ALL -u LC_MESSAGES -u LANG "$assignment" || { check "server for $assignment" false; continue; }
  post system_country '{}'
  check "$assignment gives $expected" answer_is "v == $expected"
  stop_server
done

echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
