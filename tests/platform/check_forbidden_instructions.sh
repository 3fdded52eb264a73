#!/usr/bin/env bash
# Fails when the given objects contain an instruction whose mnemonic matches
# FORBIDDEN (an extended regular expression) and not ALLOWED (whole mnemonics;
# may be empty). WHAT names the fault in the messages. Used for the machine
# code of the cross builds: no fused multiply-add on ARM64 (every product
# rounded before its sum), no x87 arithmetic on 32-bit x86 (no wider
# intermediates; moving a double through the x87 stack, as cdecl returns one,
# and a sign change are exact).
# usage: check_forbidden_instructions.sh OBJDUMP "OBJECT;OBJECT..." FORBIDDEN ALLOWED WHAT
set -euo pipefail
objdump=$1 forbidden=$3 allowed=$4 what=$5
IFS=';' read -ra objects <<< "$2"
status=0
for object in "${objects[@]}"; do
  # The mnemonic is the first word of the second tab-separated field of objdump -d's lines.
  found=$("$objdump" -d --no-show-raw-insn "$object" |
    awk -F'\t' 'NF >= 2 { split($2, words, " "); print words[1] }' |
    grep -E "$forbidden" | { if [ -n "$allowed" ]; then grep -vxE "$allowed"; else cat; fi; } |
    sort | uniq -c || true)
  if [ -n "$found" ]; then
    echo "$object has $what:"
    echo "$found"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no $what in ${#objects[@]} object(s)"
exit "$status"
