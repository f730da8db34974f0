#!/usr/bin/env bash
# The resident size that each small or sparse hostile input adds to an idle `reelhaven --serve`
# (a 20 GiB sheet, a 3 GiB picture, a 600 MiB planted original, export documents and an edition
# package whose unknown members would inflate, modules declaring 50,000,000 locals or 194,000
# functions): the peak lines of scripts/tests.d/large-inputs.sh, which also checks each answer.
# The goal is under 300 MB for each. Usage: bench/large_inputs_peak.sh [build folder] (default: build).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-build}" bash "$root/scripts/tests.d/large-inputs.sh" | grep -E '^(peak|RESULT|FAILED)'
