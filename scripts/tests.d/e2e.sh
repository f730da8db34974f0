#!/usr/bin/env bash
# Host tests in Debian's Chromium against `--serve` of the build folder's browser-test program
# (`reelhaven` with the event endpoint the tests send events through): command calls, refusals,
# events, the content security policy and the token. Last line: "RESULT <passed> <failed>".
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
binary="$build/app/reelhaven_test_host"
if [ ! -x "$binary" ]; then
  echo "e2e: $binary is not built"
  echo "RESULT 0 1"
  exit 1
fi
cd "$root/frontend"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error || { echo "RESULT 0 1"; exit 1; }
fi
report=$(mktemp)
# A sanitizer build reports WebKit's and GLib's leaks at exit; they are not ours to fix here. The
# whole suite opens the large library, so its making begins with the run (frontend/e2e/global-setup.ts).
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" RVH_BINARY="$binary" PLAYWRIGHT_JSON_OUTPUT_NAME="$report" RVH_E2E_MAKE_AHEAD=1 \
  npx playwright test -c e2e/playwright.config.ts --reporter=list,json
rc=$?
read -r passed failed < <(node -e '
  const s = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).stats ?? {};
  console.log((s.expected ?? 0) + (s.flaky ?? 0), s.unexpected ?? 0);
' "$report" 2>/dev/null || echo "0 1")
rm -f "$report"
if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
