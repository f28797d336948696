#!/usr/bin/env bash
# Builds the program and the benchmarks with release flags in build-bench/ and runs
# them: what each key costs the real program on a pseudo-terminal, on the shipped
# material and on a question of dense text, for each terminal type (arguments as
# keycost takes them; by default xterm-256color and tmux-256color); what the record's
# commits cost on SQLite and on PostgreSQL, beside what PostgreSQL alone does with such
# a load (pgbench on the same durable throwaway cluster), and what the report costs
# over a record of 10,000 attempts; then the micro-benchmarks of the cell model and
# the renderer.
# Measures; passes or fails nothing. The build is quiet unless it fails, and then
# shows why.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quietly="$root/scripts/quietly"

build=$("$root/scripts/configure" bench)
"$quietly" cmake --build "$build" --target keycost record_bench report_bench
"$build/bench/keycost" "$@"
echo
"$build/bench/record_bench"
echo
"$build/bench/report_bench"
echo
if cmake --build "$build" --target help | grep -q '^render_bench:'; then
  "$quietly" cmake --build "$build" --target render_bench
  "$build/bench/render_bench" --benchmark_min_time=0.2
else
  echo "render_bench: not built (Google Benchmark missing: apt-get install libbenchmark-dev)"
fi
