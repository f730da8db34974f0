#!/usr/bin/env bash
# The extension commands against `reelhaven --serve` of the build folder: packages zipped here from
# the host's test plug-in, a temporary HOME and RVH_EXTENSIONS_DIR, the keys in a gnome-keyring of
# a private D-Bus session (read back with secret-tool), settings.json read with Python's json and
# the extension's database with the sqlite3 CLI. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/testing/program.sh"
plugin="$build/extension-host/guests/prepare_plugin.wasm"
needs_built extensions "$binary" "$plugin"
needs_tools extensions curl dbus-run-session gnome-keyring-daemon secret-tool sqlite3 zip "$py"

source "$root/scripts/testing/keyring.sh"
keyring_session RVH_EXTENSIONS_INNER ext "$0"

tmp=$(mktemp -d)
source "$root/scripts/testing/serve.sh"
cleanup() {
  stop_started
  keyring_cleanup
}
trap cleanup EXIT

home="$tmp/home"
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" RVH_LIBRARY_DIR="$tmp/library" RVH_EXTENSIONS_DIR="$tmp/ext"
settings="$XDG_CONFIG_HOME/com.reelhaven.desktop/settings.json"
logs="$XDG_DATA_HOME/com.reelhaven.desktop/logs"

# package NAME VERSION [MANIFEST]: $tmp/NAME-VERSION.rvhx with the test plug-in.
package() {
  local dir="$tmp/src-$1-$2"
  mkdir -p "$dir"
  cp "$plugin" "$dir/extension.wasm"
  if [ -n "${3:-}" ]; then printf '%s' "$3" >"$dir/manifest.json"; else
    cat >"$dir/manifest.json" <<EOF
{"id":"$1","name":"Films","version":"$2","api":1,"description":{"en":"Films on disc"},"hosts":[],
 "provides":["prepare","status","check","search","details"],"storage":true,
 "settings":[{"key":"token","kind":"secret","label":{"en":"Token"}},
  {"key":"mode","kind":"choice","label":{"en":"Mode"},"options":[{"value":"ok","label":{}},{"value":"spin","label":{}},{"value":"fail","label":{}}],"default":"ok"}],
 "source":{"name":"Film source","attribution":{"en":"Data"}}}
EOF
  fi
  (cd "$dir" && zip -q -X "$tmp/$1-$2.rvhx" manifest.json extension.wasm)
}
package films 1.0
package films 2.0
package other 1
package broken 1 '{"id":"broken","name":"B","version":"1","api":1,"description":{"en":"B"},"provides":["status"]}'
printf 'junk' >"$tmp/src-broken-1/extension.wasm"
(cd "$tmp/src-broken-1" && rm -f "$tmp/broken-1.rvhx" && zip -q -X "$tmp/broken-1.rvhx" manifest.json extension.wasm)
printf 'plain text' >"$tmp/text.rvhx"

error_is() { answer_is "v['code'] == '$1' and v['issues'] == []" && { [ -z "${2:-}" ] || answer_is "v['message'] == $2"; }; }
# The program's own built-in extensions are listed too; these checks look at the installed ones.
own_is() { "$py" -c 'import json,sys; v=[e for e in json.loads(open(sys.argv[1]).read()) if not e["builtIn"]]; sys.exit(0 if eval(sys.argv[2]) else 1)' "$tmp/body" "$1"; }
own_text() { "$py" -c 'import json,sys; print(json.dumps([e for e in json.loads(open(sys.argv[1]).read()) if not e["builtIn"]], separators=(",", ":"), ensure_ascii=False))' "$tmp/body"; }
frames() { "$py" "$root/scripts/testing/events.py" "$tmp/events" "$1" >"$tmp/frames.json"; }

# A list of libraries, so that the order around it shows.
mkdir -p "$(dirname "$settings")"
printf '{"libraries":["%s"],"installId":"01900000-0000-7000-8000-000000000001"}' "$tmp/elsewhere" >"$settings"
check "the server starts" start_server
listen_events "$tmp/events"

post extensions_list '{}'
check "no extension at first" own_is "v == []"
post extension_inspect "{\"path\":\"$tmp/text.rvhx\"}"
check "a text file is no package" error_is extension.package
post extension_inspect "{\"path\":\"$tmp/films-1.0.rvhx\"}"
check "inspecting answers info then replaces" answer_is "list(v) == ['info', 'replaces'] and v['replaces'] is None and list(v['info'])[:3] == ['id','name','version'] and 'enabled' not in v['info']"
check "inspecting wrote nothing" test ! -e "$tmp/ext/films"
post extension_install "{\"path\":\"$tmp/films-1.0.rvhx\"}"
check "installed" own_is "[e['id'] for e in v] == ['films'] and v[0]['enabled'] and not v[0]['preparing']"
check "the exact record" test "$(own_text)" = '[{"id":"films","name":"Films","version":"1.0","description":"Films on disc","notice":"","hosts":[],"builtIn":false,"problem":null,"settings":[{"key":"token","kind":"secret","label":"Token","hint":"","link":null,"value":null,"isSet":false,"optional":false,"options":[]},{"key":"mode","kind":"choice","label":"Mode","hint":"","link":null,"value":"ok","isSet":false,"optional":false,"options":[{"value":"ok","label":""},{"value":"spin","label":""},{"value":"fail","label":""}]}],"storage":true,"prepares":true,"source":{"name":"Film source","searchHint":"","idPattern":null,"linkPattern":null,"seriesLinkPattern":null,"providers":null,"tracked":[],"attribution":"Data","attributionLink":null},"logo":null,"enabled":true,"preparing":false}]'
check "the folder holds the module and the manifest" test "$(ls "$tmp/ext/films" | tr '\n' ' ')" = "extension.wasm manifest.json "
post extension_install "{\"path\":\"$tmp/broken-1.rvhx\"}"
check "a package whose module is junk is refused" error_is extension.package
check "and nothing of it is written" test ! -e "$tmp/ext/broken"
post extension_status '{"id":"broken"}'
check "so it is not known" error_is extension.unknown
post extension_install "{\"path\":\"$tmp/other-1.rvhx\"}"
check "another one installs beside" own_is "[e['id'] for e in v] == ['films', 'other']"
post extension_status '{"id":"ghost"}'
check "an unknown id" error_is extension.unknown "'no extension \"ghost\"'"
post set_extension_setting '{"id":"films","key":"mode","value":"loud"}'
check "a choice outside the options" error_is extension.refused "'films has no setting \"mode\" taking that value'"
post extension_secret_set '{"id":"films","key":"token","value":"   "}'
check "an empty key" error_is extension.refused "'an empty secret'"

# ---- keys
post extension_secret_set '{"id":"films","key":"token","value":"bad-Kx72q"}'
check "a refused key is masked in the answer" error_is extension.refused "'the key ••• is not known'"
check "and in the log" bash -c "! grep -rq Kx72q '$logs' && grep -rq 'refusing •••' '$logs'"
check "nothing was stored" bash -c "! secret-tool search --all service Reelhaven 2>/dev/null | grep -q films"
post extension_secret_set '{"id":"films","key":"token","value":" good-key \n"}'
check "a key is kept" own_is "v[0]['settings'][0]['isSet'] is True and v[0]['settings'][0]['value'] is None"
check "under the account id:key, trimmed" test "$(secret-tool lookup service Reelhaven key films:token)" = "good-key"
check "never in settings.json" bash -c "! grep -q good-key '$settings'"

# ---- settings.json
post set_extension_enabled '{"id":"ghost","enabled":false}'
post set_extension_setting '{"id":"films","key":"mode","value":"ok"}'
check "the two members follow libraries and precede installId" json_is "$settings" \
  "(k := list(v)) and k.index('disabledExtensions') == k.index('libraries') + 1 and k.index('extensionSettings') == k.index('disabledExtensions') + 1 and k.index('installId') == k.index('extensionSettings') + 1 and v['disabledExtensions'] == ['ghost'] and v['extensionSettings'] == {'films': {'mode': 'ok'}}"

# ---- preparation
post extension_prepare '{"id":"films"}'
check "prepare answers null" test "$(cat "$tmp/body")" = "null"
check "the run ends" wait_for_line "$tmp/events" '"status":{"ready":true,"items":3' 60
frames extension-finished
check "one finished event" json_is "$tmp/frames.json" "v == [{'id':'films','status':{'ready':True,'items':3,'preparedAt':1700000000000},'error':None,'message':None}]"
frames extension-progress
check "progress from the first report to done = total" json_is "$tmp/frames.json" "v[0]['done'] == 1 and v[-1] == {'id':'films','done':1000,'total':1000,'step':'films'} and len(v) < 1000"
db="$tmp/ext/films/data/storage.db"
check "the data is in storage.db" test "$(sqlite3 "$db" 'SELECT count(*) FROM films')" = "3"
before=$(sha256sum "$db")
post set_extension_setting '{"id":"films","key":"mode","value":"spin"}'
post extension_prepare '{"id":"films"}'
post extension_prepare '{"id":"films"}'
check "a running run shows" wait_for_line "$tmp/events" '"step":"waiting"' 30
post extensions_list '{}'
check "preparing is true meanwhile" own_is "v[0]['preparing'] is True"
post extension_install "{\"path\":\"$tmp/films-2.0.rvhx\"}"
check "install waits for the run" error_is extension.busy "'films is preparing its data'"
post extension_uninstall '{"id":"films"}'
check "so does uninstall" error_is extension.busy "'films is preparing its data'"
post extension_cancel '{"id":"films"}'
check "the stopped run ends" wait_for_line "$tmp/events" '"error":"cancelled"' 60
frames extension-finished
check "two prepares made one run" json_is "$tmp/frames.json" "len(v) == 2 and v[1] == {'id':'films','status':None,'error':'cancelled','message':None}"
check "storage.db is as it was" test "$(sha256sum "$db")" = "$before"
check "storage.next.db is gone" test ! -e "$tmp/ext/films/data/storage.next.db"
post set_extension_setting '{"id":"films","key":"mode","value":"fail"}'
post extension_prepare '{"id":"films"}'
check "a failed run says why" wait_for_line "$tmp/events" '"error":"extension.failed","message":"the folder holds no films"' 60

# ---- replace and uninstall
post extension_install "{\"path\":\"$tmp/films-2.0.rvhx\"}"
check "replaced in place, at the end" own_is "[(e['id'], e['version']) for e in v] == [('other','1'), ('films','2.0')] and v[1]['settings'][0]['isSet']"
check "one folder, the data kept" test "$(ls "$tmp/ext" | tr '\n' ' ')$(sqlite3 "$db" 'SELECT count(*) FROM films')" = "films other 3"
post extension_uninstall '{"id":"films"}'
check "uninstalled" own_is "[e['id'] for e in v] == ['other']"
check "its folder is gone" test "$(ls "$tmp/ext" | tr '\n' ' ')" = "other "
check "its key is gone" bash -c "! secret-tool search --all service Reelhaven 2>/dev/null | grep -q films"
check "its settings are gone" json_is "$settings" "'extensionSettings' not in v"

stop_server
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
