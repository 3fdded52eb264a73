#!/usr/bin/env bash
# Blender opens zembra's narrow bands: for two shapes, the band's VDB level
# set is imported as a volume, meshed by a Volume to Mesh modifier and
# checked closed, with the volume of zembra's own mesh. Blender is large: it
# is installed here when it can be, and the step is skipped (with a message)
# when it cannot, or when the build has no OpenVDB.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$ZEMBRA_ROOT"
if ! command -v blender >/dev/null 2>&1; then
  if ! bash scripts/install-packages.sh blender || ! command -v blender >/dev/null 2>&1; then
    echo "test-blender: skipped (Blender cannot be installed here)"
    exit 0
  fi
fi
bash scripts/install-packages.sh "${ZEMBRA_BUILD_PACKAGES[@]}"
cmake --preset release >/dev/null
cmake --build --preset release --parallel "$(zembra_jobs)"
sample=build/release/tests/zembra_vdb_sample
if [ ! -x "$sample" ]; then
  echo "test-blender: skipped (this build has no OpenVDB)"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for shape in robot oct; do
  volume=$("$sample" "$shape" 128 "$scratch/$shape.vdb")
  echo "== $shape: zembra's mesh bounds $volume"
  # Blender's own messages go to the log; its verdict is the script's last line.
  blender --background --factory-startup --python tests/blender/volume_to_mesh.py -- \
    "$scratch/$shape.vdb" "$volume" 3 >"$scratch/$shape.log" 2>&1 || {
    cat "$scratch/$shape.log" >&2
    echo "test-blender: FAILED for $shape" >&2
    exit 1
  }
  grep '^volume_to_mesh:' "$scratch/$shape.log"
done
echo "test-blender: Blender meshes the VDB files closed, with zembra's volume"
