#!/usr/bin/env bash
# The main job: build the library and the zembra tool, check that a host can
# load the library by name (the example host), then make the gallery in out/:
# a mesh of every model and a few morphs, a picture and a slice of each model,
# and an animation of the four-model tour, each with its one-line summary;
# then the viewer, built into out/web/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ZEMBRA_ROOT"
bash scripts/install-packages.sh "${ZEMBRA_BUILD_PACKAGES[@]}"
cmake --preset release >/dev/null
cmake --build --preset release --parallel "$(zembra_jobs)"
build/release/examples/zembra_example_host "$PWD/build/release/src/libzembra.so.1"

# Meshes: each model, two morphs, and one through the library's exports.
zembra=build/release/tools/zembra/zembra
mkdir -p out
"$zembra" list
# Default boxes frame each figure (Oct's without the bar detached from it,
# which --box solid takes in; the summary line says so).
for model in oct robot rob_let nihon; do
  "$zembra" mesh "$model" -o "out/$model.stl"
done
"$zembra" mesh cr -p 0.5 -o out/oct-to-robot.ply
"$zembra" mesh meta4 -p 0.5 0.5 -o out/meta4-middle.obj --resolution 128
"$zembra" mesh robot -o out/robot-through-library.stl --resolution 64 \
  --library build/release/src/libzembra.so.1

# The gallery: a picture and a slice of each model, an animation of the
# four-model tour (one box and one camera for the whole tour).
for model in oct robot rob_let nihon; do
  "$zembra" render "$model" -o "out/$model.png"
  "$zembra" slice "$model" --axis z --at 0 --colorbar -o "out/$model-slice.png"
done
"$zembra" animate meta4 --frames 72 --fps 12 --size 360x360 -o out/meta4-tour.gif

# The viewer: a static page that meshes any shape in the browser.
bash scripts/build-web.sh out/web
echo "The zembra command is $PWD/$zembra; to run the README's examples as written, put it"
echo "on your PATH:  export PATH=\"$PWD/${zembra%/zembra}:\$PATH\""
echo "The viewer is in out/web/. Serve it with any static file server, e.g. Python's, which"
echo "ships with the machine: python3 -m http.server --bind 127.0.0.1 --directory out/web 8000"
echo "then open http://127.0.0.1:8000/ in a browser."
