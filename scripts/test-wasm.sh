#!/usr/bin/env bash
# WebAssembly, same bits: builds the module build/wasm/zembra.js with Debian's
# emscripten (preset wasm) and runs its tests in Node: the shared table
# through the scalar exports and both batch kernels, random runs through the
# SIMD128 and portable lanes against the scalar exports, enclosures and
# gradients through both kernels (the same bits, holding the exports'
# values), the machine code (SIMD128 square roots; no relaxed or fused
# instructions), the toolkit's calls (errors, cancellation, slices), and the
# mesh files of every shape and slice pictures against the native zembra
# command's bytes and pixels.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ZEMBRA_ROOT"
trap 'echo "test-wasm: FAILED (line $LINENO: $BASH_COMMAND)" >&2' ERR

# emscripten brings clang, lld and binaryen (whose wasm-dis reads the machine
# code back); Node runs the module. A Node of the machine's own is used when
# there is one, else Debian's.
packages=("${ZEMBRA_BUILD_PACKAGES[@]}" emscripten binaryen)
command -v node >/dev/null || packages+=(nodejs)
bash scripts/install-packages.sh "${packages[@]}"

echo "== wasm"
# The preset sets NODE_PATH (emscripten's optimizer needs Debian's acorn
# under any other Node) and EMSDK_PYTHON (Debian's Python runs emcc).
cmake --preset wasm >/dev/null
cmake --build --preset wasm --parallel "$(zembra_jobs)"
echo "test-wasm: build/wasm/zembra.js is $(stat -c %s build/wasm/zembra.js) bytes"
# The native command, whose mesh files the WebAssembly mesher must equal.
cmake --preset release >/dev/null
cmake --build --preset release --target zembra_cli --parallel "$(zembra_jobs)"
node --test tests/wasm/replay_exports.test.mjs tests/wasm/batch_lanes.test.mjs \
  tests/wasm/batch_enclosure_gradient.test.mjs \
  tests/wasm/machine_code.test.mjs tests/wasm/toolkit_calls.test.mjs tests/wasm/mesh_bytes.test.mjs \
  tests/wasm/slice_pixels.test.mjs
echo "test-wasm: the WebAssembly module gives the shared table's bits and the native mesh files"
