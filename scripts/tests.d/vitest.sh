#!/usr/bin/env bash
# Front-end unit tests (Vitest). Last line: "RESULT <passed> <failed>".
set -uo pipefail
cd "$(dirname "$0")/../../frontend"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error || { echo "RESULT 0 1"; exit 1; }
fi
report=$(mktemp)
npx vitest run --reporter=default --reporter=json --outputFile.json="$report"
rc=$?
read -r passed failed < <(node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  console.log(r.numPassedTests ?? 0, (r.numFailedTests ?? 0) + (r.numRuntimeErrorTestSuites ?? 0));
' "$report" 2>/dev/null || echo "0 1")
rm -f "$report"
# A run that failed without counting a failure (a suite that did not load) still counts as one.
if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
echo "RESULT $passed $failed"
[ "$failed" -eq 0 ]
