#!/usr/bin/env bash
# The main job: build the library and run the example host, which loads it by
# name and prints each model's value at a few points.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ZEMBRA_ROOT"
bash scripts/install-packages.sh "${ZEMBRA_BUILD_PACKAGES[@]}"
cmake --preset release >/dev/null
cmake --build --preset release --parallel "$(zembra_jobs)"
build/release/examples/zembra_example_host "$PWD/build/release/src/libzembra.so.1"
