#!/usr/bin/env bash
# The libFuzzer harnesses of tests/fuzz: builds the fuzz preset (clang,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs every harness that
# build/fuzz/fuzzers.tsv lists, all at once, each from its seed corpus for
# ZEMBRA_FUZZ_SECONDS (30) seconds. Fails if any finds a crash, a leak, a
# hang or a sanitizer report; the input that did it is kept in
# build/fuzz/runs/<harness>/artifacts/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ZEMBRA_ROOT"
bash scripts/install-packages.sh "${ZEMBRA_BUILD_PACKAGES[@]}" "${ZEMBRA_FUZZ_PACKAGES[@]}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$(zembra_jobs)"

seconds=${ZEMBRA_FUZZ_SECONDS:-30}
# Absolute, since a harness may change its working folder while a run lasts
# (command_line_fuzzer does), when a crash writes its input.
runs=$PWD/build/fuzz/runs
rm -rf "$runs"
export UBSAN_OPTIONS=print_stacktrace=1
names=() pids=()
while IFS=$'\t' read -r name binary corpus; do
  mkdir -p "$runs/$name/corpus" "$runs/$name/artifacts"
  # New inputs go to the run's own corpus; the committed seeds are only read.
  "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$runs/$name/artifacts/" "$runs/$name/corpus" "$corpus" \
    >"$runs/$name/log" 2>&1 &
  names+=("$name")
  pids+=("$!")
done <build/fuzz/fuzzers.tsv

passed=0 failed=0
for index in "${!names[@]}"; do
  name=${names[$index]} log="$runs/${names[$index]}/log" status=0
  wait "${pids[$index]}" || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ "$status" -eq 0 ] && ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
    echo "$name: ${executions:-?} executions in ${seconds} s, nothing found"
    passed=$((passed + 1))
  else
    echo "$name: FAILED (exit $status) after ${executions:-?} executions; input in $runs/$name/artifacts/"
    grep -v '^#[0-9]' "$log" | tail -60 >&2 || true
    failed=$((failed + 1))
  fi
done
[ ${#names[@]} -gt 0 ] || { echo "test-fuzz: build/fuzz/fuzzers.tsv lists no harness" >&2; failed=1; }
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
