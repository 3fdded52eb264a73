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

# --- gallery: a picture and a slice of each model, an animation of the four-model tour ---
zembra=build/release/tools/zembra/zembra
mkdir -p out
for model in oct robot rob_let nihon; do
  "$zembra" render "$model" -o "out/$model.png"
  "$zembra" slice "$model" --axis z --at 0 --colorbar -o "out/$model-slice.png"
done
"$zembra" animate meta4 --frames 72 --fps 12 --size 360x360 -o out/meta4-tour.gif
# --- end of gallery ---
