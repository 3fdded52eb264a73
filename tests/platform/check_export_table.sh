#!/usr/bin/env bash
# Checks a Windows DLL's export table and imports, as objdump -p shows them:
# exactly the eleven undecorated names with ordinals 1 to 11 in ascending byte
# order of the names, and imports from system DLLs only.
# usage: check_export_table.sh OBJDUMP DLL
set -euo pipefail
objdump=$1
dll=$2
headers=$("$objdump" -p "$dll")

expected="1 FMeta2CL
2 FMeta2CN
3 FMeta2CR
4 FMeta2NL
5 FMeta2NR
6 FMeta2RL
7 FMeta4
8 FNihon
9 FOct
10 FRob_let
11 FRobot"

# The "[Ordinal/Name Pointer] Table" lists "[index] name"; with ordinal base 1
# the ordinal is index + 1 (objdump also prints "+base[n]" on newer versions).
base=$(awk '/^Ordinal Base/ { print $3; exit }' <<< "$headers")
actual=$(awk -v base="${base:-1}" '
  /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
  inside && NF == 0 { exit }
  inside {
    line = $0
    gsub(/[][]/, " ", line)
    n = split(line, fields, " ")
    if (fields[2] == "+base") print fields[3], fields[n]; else print fields[1] + base, fields[n]
  }' <<< "$headers")

status=0
if [ "$actual" != "$expected" ]; then
  echo "export table of $dll differs:"
  diff <(echo "$expected") <(echo "$actual") || true
  status=1
fi

imports=$(awk '/DLL Name:/ { print $3 }' <<< "$headers")
for import in $imports; do
  case "${import,,}" in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
    *) echo "$dll imports $import, which is not a system DLL"; status=1 ;;
  esac
done

if [ "$status" -eq 0 ]; then
  echo "11 exports with ordinals 1 to 11; imports only:" $imports
fi
exit "$status"
