#!/usr/bin/env bash
# A random fuzzing campaign, outside the tests: builds the fuzz preset and
# runs every harness of tests/fuzz (or those named) at once for
# ZEMBRA_FUZZ_SECONDS (600) seconds each, from a random seed, from the
# committed seeds and what earlier campaigns kept in
# build/fuzz/campaign/<harness>/corpus. An input that finds a fault is kept
# in build/fuzz/campaign/<harness>/artifacts/; it goes into the seeds, as
# tests/fuzz/corpus/<harness>/found-<what it did>, with its fix.
#   bash scripts/fuzz-campaign.sh [HARNESS...]
set -euo pipefail
source "$(dirname "$0")/fuzz-common.sh"
cd "$ZEMBRA_ROOT"
zembra_build_fuzzers

seconds=${ZEMBRA_FUZZ_SECONDS:-600}
campaign_options() { printf '%s\n' -max_total_time="$seconds" -timeout=60; }
rm -rf build/fuzz/campaign/*/artifacts
zembra_run_fuzzers "$PWD/build/fuzz/campaign" campaign_options "$@"
