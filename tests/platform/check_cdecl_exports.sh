#!/usr/bin/env bash
# Checks that the eleven exports in the given 32-bit x86 objects are cdecl:
# each is an undecorated C symbol (_FOct, not _FOct@8) and returns with a
# plain ret, leaving the arguments for the caller to remove.
# usage: check_cdecl_exports.sh OBJDUMP "OBJECT;OBJECT..."
set -euo pipefail
objdump=$1
IFS=';' read -ra objects <<< "$2"
exports=(FMeta2CL FMeta2CN FMeta2CR FMeta2NL FMeta2NR FMeta2RL FMeta4 FNihon FOct FRob_let FRobot)
listing=$(for object in "${objects[@]}"; do "$objdump" -d --no-show-raw-insn "$object"; done)
status=0
for name in "${exports[@]}"; do
  # Every ret of the function, from its label to the next label.
  rets=$(awk -v label="<_${name}>:" '
    /^[0-9a-f]+ <.*>:$/ { inside = ($2 == label); if (inside) found = 1; next }
    inside && $2 ~ /^ret/ { print $2, $3 }
    END { if (!found) print "missing" }' <<< "$listing")
  if [ "$rets" = "missing" ]; then
    echo "no undecorated cdecl symbol _$name"
    status=1
  elif [ -z "$rets" ] || grep -qv '^ret *$' <<< "$rets"; then
    echo "_$name does not return with a plain ret: ${rets:-no ret}"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "${#exports[@]} exports are cdecl"
exit "$status"
