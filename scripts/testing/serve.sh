# Shared by the scripts that drive `reelhaven --serve` with curl (sourced, not run). Expects $tmp
# (a private folder), $binary (the program) and $py (a Python 3). Keeps $passed and $failed.
passed=0
failed=0
pids=()
check() { # label, then a command that must succeed
  local label=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $label (last answer: $(head -c 300 "$tmp/body" 2>/dev/null))"
  fi
}
# A Python expression over `v`, the JSON of the named file.
json_is() { "$py" -c 'import json,sys; v=json.load(open(sys.argv[1])); sys.exit(0 if eval(sys.argv[2]) else 1)' "$1" "$2"; }
# The same over the JSON text of the last answer.
answer_is() { "$py" -c 'import json,sys; v=json.loads(open(sys.argv[1]).read()); sys.exit(0 if eval(sys.argv[2]) else 1)' "$tmp/body" "$1"; }
status_is() { [ "$status" = "$1" ]; }
wait_for_line() { # file, pattern[, seconds]: up to 10 s unless told
  for _ in $(seq $((${3:-10} * 10))); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

server_pid=
start_server() { # extra environment assignments
  : >"$tmp/server.out"
  # SIGXFSZ ignored, so that a file-size limit makes writes fail instead of ending the program.
  env "$@" bash -c 'trap "" XFSZ; exec "$0" --serve' "$binary" >"$tmp/server.out" 2>"$tmp/server.err" &
  server_pid=$!
  pids+=("$server_pid")
  local line=""
  for _ in $(seq 300); do
    line=$(head -n 1 "$tmp/server.out")
    [ -n "$line" ] && break
    sleep 0.1
  done
  base=$(sed -E -n 's#^serving at (http://127\.0\.0\.1:[0-9]+)/\?token=(.*)$#\1#p' <<<"$line")
  token=$(sed -E -n 's#^serving at (http://127\.0\.0\.1:[0-9]+)/\?token=(.*)$#\2#p' <<<"$line")
  [ -n "$base" ]
}
stop_server() {
  kill -TERM "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
}
# post COMMAND JSON: sets $status and writes the answer to $tmp/body.
post() {
  status=$(curl --silent --show-error -o "$tmp/body" -w '%{http_code}' -X POST -H "X-Reelhaven-Token: $token" \
    -H 'Content-Type: application/json' --data-binary "$2" "$base/invoke/$1")
}
# The event stream into a file, until stop_server ends it.
listen_events() { # file
  curl --silent --no-buffer -H "X-Reelhaven-Token: $token" "$base/events" >"$1" &
  pids+=("$!")
}
# Ends every process the script started and removes its folder; for `trap ... EXIT`.
stop_started() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
answers() { # url: something answers there within 10 s
  for _ in $(seq 100); do
    curl --silent -o /dev/null "$1" && return 0
    sleep 0.1
  done
  return 1
}
