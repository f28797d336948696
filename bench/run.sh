#!/usr/bin/env bash
# Builds the program and the benchmarks with release flags in build-bench/ and runs
# them: what each key costs the real program on a pseudo-terminal, on the shipped
# material and on a question of dense text, for each terminal type (arguments as
# keycost takes them; by default xterm-256color answering the margins query and not,
# and tmux-256color), then the micro-benchmarks of the cell model and the renderer.
# Measures; passes or fails nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCSTEST_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target keycost >/dev/null
"$build/bench/keycost" "$@"
echo
if cmake --build "$build" --target render_bench >/dev/null 2>&1; then
  "$build/bench/render_bench" --benchmark_min_time=0.2
else
  echo "render_bench: not built (Google Benchmark missing: apt-get install libbenchmark-dev)"
fi
