#!/usr/bin/env bash
# Remakes docs/proof.png, the README's picture of the proof sheet, from a question made
# for it (docs/example-question.txt) and never from one of the test's. The sheet names
# the program's own right letter for the question's number, so that letter is blacked
# out as well: the picture is installed readable by everyone.
#   docs/proof-picture.sh [BUILD]    BUILD: a build folder (default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
number=4       # the example stands in for this question
width=1280 height=590

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$root/material/questions" "$scratch/questions"
cp "$root/docs/example-question.txt" "$scratch/questions/$(printf %02d "$number").txt"
"$build/tools/makematerial" build "$scratch/questions" "$scratch/material"
# The sheet says that these files were not built with the program: they were not.
"$build/app/cstest" proof --material "$scratch/material" --html "$scratch/sheet.html" "$number"
sed -i 's/правильный ответ [A-E]/правильный ответ ■/g' "$scratch/sheet.html"

sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)   # Chromium's sandbox cannot start as root
chromium --headless --disable-gpu --no-first-run --hide-scrollbars "${sandbox[@]}" \
  --user-data-dir="$scratch/profile" --window-size="$width,$height" \
  --screenshot="$root/docs/proof.png" "file://$scratch/sheet.html"
