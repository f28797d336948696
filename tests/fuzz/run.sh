#!/usr/bin/env bash
# Builds the fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz/ and fuzzes the program for SECONDS seconds (default 60), starting from
# the committed seeds. New inputs go to build-fuzz/corpus; a crash is written to
# build-fuzz/crashes/ and makes the script fail.
#   tests/fuzz/run.sh [SECONDS] [more libFuzzer flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-fuzz"
seconds=${1:-60}
shift || true

"$root/scripts/setup" test  # clang and libclang-rt-14-dev among the rest
CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

mkdir -p "$build/corpus" "$build/crashes"
"$build/program_fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 \
  -dict="$root/tests/fuzz/program.dict" -artifact_prefix="$build/crashes/" "$@" \
  "$build/corpus" "$root/tests/fuzz/corpus"
