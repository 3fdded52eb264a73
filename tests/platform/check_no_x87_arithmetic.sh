#!/usr/bin/env bash
# Fails when the given 32-bit x86 objects use the x87 unit for anything but
# moving a double: its arithmetic carries wider intermediates. Loading the
# result onto the x87 stack (fld) is how cdecl returns a double, and a sign
# change (fchs) is exact; every sum, product and square root must be SSE2.
# usage: check_no_x87_arithmetic.sh OBJDUMP "OBJECT;OBJECT..."
set -euo pipefail
objdump=$1
IFS=';' read -ra objects <<< "$2"
status=0
for object in "${objects[@]}"; do
  # The mnemonic is the third tab-separated field of objdump -d's lines.
  x87=$("$objdump" -d --no-show-raw-insn "$object" |
    awk -F'\t' 'NF >= 2 { split($2, words, " "); print words[1] }' |
    grep -E '^f' | grep -vxE 'fld[lsz]?|fstp[ls]?|fchs|fxch' | sort | uniq -c || true)
  if [ -n "$x87" ]; then
    echo "$object uses x87 arithmetic:"
    echo "$x87"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no x87 arithmetic in ${#objects[@]} object(s)"
exit "$status"
