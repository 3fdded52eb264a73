#!/usr/bin/env bash
# Runs the zembra command line on bad input and checks the outcome: exit
# status 2, exactly one line on stderr naming the problem, nothing on stdout,
# and no output file (nor a temporary one) left behind.
#   cli_bad_input_check.sh OUTPUT_PATH EXPECTED_TEXT -- zembra ARGS...
set -u
output=$1 expected=$2
shift 3
stderr_file=$(mktemp)
stdout_file=$(mktemp)
trap 'rm -f "$stderr_file" "$stdout_file"' EXIT
"$@" >"$stdout_file" 2>"$stderr_file"
status=$?
fail() { echo "FAIL: $*"; echo "stderr:"; cat "$stderr_file"; exit 1; }
[ "$status" -eq 2 ] || fail "exit status $status, expected 2"
[ "$(wc -l <"$stderr_file")" -eq 1 ] || fail "stderr is not one line"
grep -q -- "$expected" "$stderr_file" || fail "stderr does not mention '$expected'"
[ ! -s "$stdout_file" ] || fail "something was printed on stdout"
if [ "$output" != "-" ]; then
  [ ! -f "$output" ] || fail "$output was left behind"
  folder=$(dirname "$output")
  if [ -d "$folder" ] && ls -A "$folder" | grep -q '\.tmp-'; then fail "a temporary file was left in $folder"; fi
fi
echo "ok: $(cat "$stderr_file")"
