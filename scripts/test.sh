#!/usr/bin/env bash
# Builds and runs every test: the release suite, then the same suite under
# AddressSanitizer with UndefinedBehaviorSanitizer, and under ThreadSanitizer;
# then every scripts/test-*.sh (other platforms, other components).
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ZEMBRA_ROOT"
bash scripts/install-packages.sh "${ZEMBRA_BUILD_PACKAGES[@]}"
for preset in release asan-ubsan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$(zembra_jobs)"
  ctest --preset "$preset"
done
# Further platforms and components bring their own test steps.
for extra in scripts/test-*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra"
done
