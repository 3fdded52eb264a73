#!/usr/bin/env bash
# The command binds none of OpenVDB's symbols at start: neither it nor any
# library it needs links libopenvdb (or its TBB); only the VDB writer module
# does, which `zembra vdb` loads when it writes. The module's own list must
# name libopenvdb, so that a check which sees nothing fails too.
# usage: check_command_binds_no_openvdb.sh COMMAND MODULE
set -euo pipefail
command=$1 module=$2
if ldd "$command" | grep -E 'lib(openvdb|tbb)[.]'; then
  echo "FAIL: $command needs OpenVDB at start (above); it belongs in $(basename "$module") only"
  exit 1
fi
if ! ldd "$module" | grep -q 'libopenvdb[.]'; then
  echo "FAIL: $module does not list libopenvdb: this check would see nothing"
  exit 1
fi
echo "ok: $(basename "$command") needs no OpenVDB; $(basename "$module") does"
