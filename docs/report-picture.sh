#!/usr/bin/env bash
# Remakes docs/report.png, the README's picture of the report page: the report of a
# record of simulated candidates, as Chromium draws it, with what would show the test's
# right letters (the tables of questions and letters, the trace lines' captions) left
# out, and so are the findings, which name letters: the picture is installed readable
# by everyone.
#   docs/report-picture.sh [BUILD]    BUILD: a build folder with the benchmarks (default build-bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
attempts=60
width=1280 height=1900

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --build "$build" --target cstest report_bench >/dev/null
"$build/bench/report_bench" --record "$scratch/lab.db" "$attempts"
"$build/app/cstest" report --record "$scratch/lab.db" --html "$scratch/report.html"
hidden='table, ul, p.note, p.warning, .traces figcaption { display: none; }'
sed -i "s|</style>|$hidden\n</style>|" "$scratch/report.html"

sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)   # Chromium's sandbox cannot start as root
chromium --headless --disable-gpu --no-first-run --disable-background-networking --hide-scrollbars "${sandbox[@]}" \
  --user-data-dir="$scratch/profile" --window-size="$width,$height" \
  --screenshot="$root/docs/report.png" "file://$scratch/report.html"
