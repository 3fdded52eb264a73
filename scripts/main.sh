#!/usr/bin/env bash
# The main job: build the library and the zembra tool, check that a host can
# load the library by name (the example host), then make the gallery in out/:
# a mesh of every model and a few morphs, a picture and a slice of each model,
# and an animation of the four-model tour, each with its one-line summary.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ZEMBRA_ROOT"
bash scripts/install-packages.sh "${ZEMBRA_BUILD_PACKAGES[@]}"
cmake --preset release >/dev/null
cmake --build --preset release --parallel "$(zembra_jobs)"
build/release/examples/zembra_example_host "$PWD/build/release/src/libzembra.so.1"

# --- meshes: each model, two morphs, and one through the library's exports ---
zembra=build/release/tools/zembra/zembra
mkdir -p out
"$zembra" list
for model in oct robot rob_let nihon; do
  "$zembra" mesh "$model" -o "out/$model.stl"
done
"$zembra" mesh cr -p 0.5 -o out/oct-to-robot.ply
"$zembra" mesh meta4 -p 0.5 0.5 -o out/meta4-middle.obj --resolution 128
"$zembra" mesh robot -o out/robot-through-library.stl --resolution 64 \
  --library build/release/src/libzembra.so.1
# --- end of meshes ---

# --- gallery: a picture and a slice of each model, an animation of the four-model tour ---
for model in oct robot rob_let nihon; do
  "$zembra" render "$model" -o "out/$model.png"
  "$zembra" slice "$model" --axis z --at 0 --colorbar -o "out/$model-slice.png"
done
"$zembra" animate meta4 --frames 72 --fps 12 --size 360x360 -o out/meta4-tour.gif
# --- end of gallery ---
