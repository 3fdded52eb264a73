#!/usr/bin/env bash
# The command binds none of OpenVDB's symbols at start: neither it nor any
# library it needs links libopenvdb (or its TBB); only the VDB writer module
# does, which `zembra vdb` loads when it writes. The module's own list must
# name libopenvdb, so that a check which sees nothing fails too.
# usage: check_command_binds_no_openvdb.sh COMMAND MODULE
set -euo pipefail
command=$1 module=$2
# Each list is read whole before it is searched (grep -q would stop reading
# early, and ldd's broken pipe would fail the check now and then).
command_needs=$(ldd "$command")
module_needs=$(ldd "$module")
if grep -E 'lib(openvdb|tbb)[.]' <<<"$command_needs"; then
  echo "FAIL: $command needs OpenVDB at start (above); it belongs in $(basename "$module") only"
  exit 1
fi
if ! grep -q 'libopenvdb[.]' <<<"$module_needs"; then
  echo "FAIL: $module does not list libopenvdb: this check would see nothing"
  exit 1
fi
echo "ok: $(basename "$command") needs no OpenVDB; $(basename "$module") does"
