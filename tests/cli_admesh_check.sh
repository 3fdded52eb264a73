#!/usr/bin/env bash
# Meshes a shape to binary STL and lets admesh check it: one part or more,
# and nothing to fix — no degenerate facets, no edges to join, no facets
# removed, added or reversed, no backwards edges, no stored normal to correct.
#   cli_admesh_check.sh ZEMBRA WORK_FOLDER SHAPE [zembra mesh options...]
set -euo pipefail
zembra=$1 folder=$2 shape=$3
shift 3
mkdir -p "$folder"
stl="$folder/$shape.stl"
"$zembra" mesh "$shape" -o "$stl" --resolution 40 "$@"
report=$(admesh "$stl")
echo "$report"
status=0
for line in "Degenerate facets" "Edges fixed" "Facets removed" "Facets added" "Facets reversed" \
            "Backwards edges" "Normals fixed"; do
  if ! grep -Eq "^$line +: +0\$" <<<"$report"; then
    echo "FAIL: admesh reports '$line' not zero"
    status=1
  fi
done
grep -Eq "^Number of parts +: +[1-9]" <<<"$report" || { echo "FAIL: no parts"; status=1; }
exit $status
