#!/usr/bin/env bash
# Builds the viewer into a folder of static files (default out/web): the
# WebAssembly module (preset wasm, Debian's emscripten), the npm packages
# from the committed lock file (npm ci in web/), and the page bundled by
# esbuild. Any static file server serves the folder.
#
# usage: scripts/build-web.sh [OUTPUT_FOLDER]
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ZEMBRA_ROOT"
output=${1:-out/web}

packages=("${ZEMBRA_BUILD_PACKAGES[@]}" emscripten)
# A Node (and npm) of the machine's own is used when there is one, else Debian's.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
bash scripts/install-packages.sh "${packages[@]}"

cmake --preset wasm >/dev/null
cmake --build --preset wasm --parallel "$(zembra_jobs)"
# Exactly the committed lock file's packages (a few seconds).
(cd web && npm ci --no-audit --no-fund --loglevel=error)
node web/build.mjs "$output" build/wasm/zembra.js
