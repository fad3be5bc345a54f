#!/bin/sh
# Runs the built qxsetup on every case folder here: before/ is laid in a
# fresh directory, input is piped in, and the exit status, the console output
# and the directory afterwards must equal status, stdout and after/.
# Usage: run_qxsetup.sh QXSETUP_BINARY TESTDATA_DIR
program=$1
cases=$2
if [ ! -x "$program" ] || [ ! -d "$cases" ]; then
  echo "usage: $0 QXSETUP_BINARY TESTDATA_DIR" >&2
  exit 2
fi
# Each case runs in its own directory, so both paths are made absolute.
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
cases=$(cd "$cases" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qx_setup_program.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT INT TERM

passed=0
failed=0
for case_dir in "$cases"/*.d; do
  name=$(basename "$case_dir" .d)
  work="$scratch/$name"
  mkdir "$work" "$work.expected"
  [ -d "$case_dir/before" ] && cp -R "$case_dir/before/." "$work/"
  [ -d "$case_dir/after" ] && cp -R "$case_dir/after/." "$work.expected/"

  (cd "$work" && "$program" < "$case_dir/input" > "$scratch/$name.stdout")
  status=$?

  problem=
  [ "$status" = "$(cat "$case_dir/status")" ] ||
    problem="$problem exit status $status, expected $(cat "$case_dir/status");"
  cmp -s "$scratch/$name.stdout" "$case_dir/stdout" ||
    problem="$problem console output differs;"
  diff -r "$work.expected" "$work" > "$scratch/$name.diff" ||
    problem="$problem files differ;"

  if [ -z "$problem" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name:$problem"
    cat "$scratch/$name.diff"
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
