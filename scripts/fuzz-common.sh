# shellcheck shell=bash
# Shared by scripts/test-fuzz.sh and scripts/fuzz-campaign.sh: the fuzz
# preset's build (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and a run of its harnesses, all at once.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

zembra_build_fuzzers() {
  bash "$ZEMBRA_ROOT/scripts/install-packages.sh" "${ZEMBRA_BUILD_PACKAGES[@]}" \
    "${ZEMBRA_FUZZ_PACKAGES[@]}"
  (cd "$ZEMBRA_ROOT" && cmake --preset fuzz >/dev/null &&
    cmake --build --preset fuzz --parallel "$(zembra_jobs)")
}

# What each harness runs under (a command and its arguments), if anything.
fuzz_launcher=()

# zembra_run_fuzzers FOLDER OPTIONS [HARNESS...]: runs every harness that
# build/fuzz/fuzzers.tsv lists (or those named), each from FOLDER/<name>/corpus,
# where its new inputs go, and its seed corpus, which is only read, with the
# libFuzzer options that the function OPTIONS prints for `OPTIONS NAME RUNS`.
# Says what each did; fails if any found a crash, a leak, a hang or a
# sanitizer report, whose input is kept in FOLDER/<name>/artifacts/.
zembra_run_fuzzers() {
  local folder=$1 options_of=$2
  shift 2
  export UBSAN_OPTIONS=print_stacktrace=1
  local names=() pids=() name binary corpus runs options
  while IFS=$'\t' read -r name binary corpus runs; do
    [ $# -eq 0 ] || [[ " $* " == *" $name "* ]] || continue
    mkdir -p "$folder/$name/corpus" "$folder/$name/artifacts"
    mapfile -t options < <("$options_of" "$name" "$runs")
    # First each seed alone, each of which must run (a harness may leave an
    # input unrun whose work it cannot bound, but a seed is there to run);
    # then the run itself. Absolute paths: command_line_fuzzer changes its
    # working folder while a run lasts, when a crash writes its input.
    {
      ZEMBRA_FUZZ_EVERY_INPUT_RUNS=1 "${fuzz_launcher[@]}" "$binary" \
        -artifact_prefix="$folder/$name/artifacts/" "$corpus"/* &&
        "${fuzz_launcher[@]}" "$binary" "${options[@]}" -print_final_stats=1 \
          -artifact_prefix="$folder/$name/artifacts/" "$folder/$name/corpus" "$corpus"
    } >"$folder/$name/log" 2>&1 &
    names+=("$name")
    pids+=("$!")
  done <"$ZEMBRA_ROOT/build/fuzz/fuzzers.tsv"

  local passed=0 failed=0 index log status executions added
  for index in "${!names[@]}"; do
    name=${names[$index]} log="$folder/${names[$index]}/log" status=0
    wait "${pids[$index]}" || status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    added=$(sed -n 's/^stat::new_units_added: *//p' "$log")
    if [ "$status" -eq 0 ] &&
      ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
      echo "$name: ${executions:-?} executions, ${added:-?} new inputs, nothing found"
      passed=$((passed + 1))
    else
      echo "$name: FAILED (exit $status) after ${executions:-?} executions; input in $folder/$name/artifacts/"
      grep -v '^#[0-9]' "$log" | tail -60 >&2 || true
      failed=$((failed + 1))
    fi
  done
  if [ ${#names[@]} -eq 0 ]; then
    echo "zembra: no harness to run (build/fuzz/fuzzers.tsv, or the names given)" >&2
    return 1
  fi
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
