#!/usr/bin/env bash
# Fails when the given ARM64 objects contain a fused multiply-add or
# multiply-subtract (fmadd, fmsub, fnmadd, fnmsub, fmla, fmls): every product
# must be rounded to double before the sum that follows it.
# usage: check_no_fused_multiply_add.sh OBJDUMP "OBJECT;OBJECT..."
set -euo pipefail
objdump=$1
IFS=';' read -ra objects <<< "$2"
status=0
for object in "${objects[@]}"; do
  fused=$("$objdump" -d --no-show-raw-insn "$object" |
    awk -F'\t' 'NF >= 2 { split($2, words, " "); print words[1] }' |
    grep -E '^(fn?madd|fn?msub|fmla|fmls)' | sort | uniq -c || true)
  if [ -n "$fused" ]; then
    echo "$object fuses products with sums:"
    echo "$fused"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no fused multiply-add in ${#objects[@]} object(s)"
exit "$status"
