#!/usr/bin/env bash
# Fails when any of the given object files has a non-empty writable data
# section (.data, .bss or their thread-local and relocated variants).
set -euo pipefail
IFS=';' read -ra objects <<< "$1"
status=0
for object in "${objects[@]}"; do
  found=$(size -A "$object" | awk '$1 ~ /^\.(data|bss|tdata|tbss)/ && $2 > 0 { print $1 " (" $2 " bytes)" }')
  if [ -n "$found" ]; then
    echo "$object has writable data: $found"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no writable data in ${#objects[@]} object(s)"
exit "$status"
