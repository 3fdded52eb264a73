#!/usr/bin/env bash
# The libFuzzer harnesses of tests/fuzz as a test: builds the fuzz preset and
# runs every harness at once, each replaying its whole seed corpus and then
# a fixed number of mutated inputs (its RUNS in tests/fuzz/CMakeLists.txt)
# from a fixed seed, so that a run does the same amount of work on any
# machine under any load. Fails if any finds a crash, a leak, a hang or a
# sanitizer report; the input that did it is kept in
# build/fuzz/runs/<harness>/artifacts/.
# Long random campaigns are scripts/fuzz-campaign.sh.
set -euo pipefail
source "$(dirname "$0")/fuzz-common.sh"
cd "$ZEMBRA_ROOT"
zembra_build_fuzzers

# No input takes a second (the harnesses bound every input's work); the
# timeout only tells a hang from a slow machine. -reload=0: the corpus is
# never read again on a timer.
fixed_options() { printf '%s\n' -seed=1 -runs="$2" -reload=0 -timeout=60; }
# Fixed addresses too: libFuzzer mutates with the values that the code
# compares, pointers among them, and the code under test may order by
# address; with the addresses randomised no two runs would try the same
# inputs.
if setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then
  fuzz_launcher=(setarch "$(uname -m)" --addr-no-randomize)
else
  echo "test-fuzz: cannot turn off address randomisation here; runs may differ" >&2
fi
rm -rf build/fuzz/runs
zembra_run_fuzzers "$PWD/build/fuzz/runs" fixed_options
