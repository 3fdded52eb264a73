#!/usr/bin/env bash
# Builds the speed benchmark in its own Release tree and runs it; ends with
# the table of ns per point and ratios to the square-root bound, from the
# fastest of five repetitions. Arguments go to Google Benchmark (e.g.
# --benchmark_filter=FOct). Not part of the tests.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ZEMBRA_ROOT"
bash scripts/install-packages.sh "${ZEMBRA_BUILD_PACKAGES[@]}"
build_dir=build/bench
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEMBRA_BUILD_TESTS=OFF -DZEMBRA_BUILD_TOOL=OFF \
  -DZEMBRA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" --target zembra_bench --parallel "$(zembra_jobs)"
lscpu | grep -E '^(Model name|CPU\(s\)|Thread\(s\) per core):' || true
# Five repetitions each; the table takes the fastest of them.
"$build_dir/bench/zembra_bench" --benchmark_color=false --benchmark_repetitions=5 "$@"
