#!/bin/bash
# Runs one whole-program case: tests/cases/<name>.d holds
#   args        the command line, one argument per line
#   stdin       (optional) what is typed
#   files/      (optional) files laid into the working directory first
#   sources     (optional) folders of the repository whose files are laid there too
#   stdout      the expected standard output ("Last compiled" stamps are masked)
#   status      (optional) the expected exit status, 1 when absent
#   check.sh    (optional) further checks, run in the working directory
#   env         (optional) NAME=value lines set for the program
#   signal      (optional) "SIG TEXT": send SIG once TEXT (one word) is on standard output
# A mismatch leaves the output beside the expected file as stdout.actual.
set -u
program=$1
case_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repository=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$case_dir/sources" ]; then
  while IFS= read -r folder; do [ -n "$folder" ] && cp -r "$repository/$folder/." "$work/"; done < "$case_dir/sources"
fi
[ -d "$case_dir/files" ] && cp -r "$case_dir/files/." "$work/"
mapfile -t args < "$case_dir/args"
input=/dev/null
[ -f "$case_dir/stdin" ] && input="$case_dir/stdin"
cd "$work"
if [ -f "$case_dir/env" ]; then
  while IFS= read -r assignment; do [ -n "$assignment" ] && export "$assignment"; done < "$case_dir/env"
fi
export QXNODELAY=1
export KELPIX="$program"
export CASE_DIR="$case_dir"
unset QXKIT
if [ -f "$case_dir/signal" ]; then
  # The program waits at a prompt on a pipe that stays open; once the prompt
  # text is out, the signal is sent.
  read -r sig prompt < "$case_dir/signal"
  mkfifo keys
  "$program" "${args[@]}" < keys > out.txt 2> err.txt &
  pid=$!
  exec 3> keys
  for _ in $(seq 100); do grep -q "$prompt" out.txt 2>/dev/null && break; sleep 0.05; done
  kill -"$sig" "$pid"
  wait "$pid"
  status=$?
  exec 3>&-
else
  "$program" "${args[@]}" < "$input" > out.txt 2> err.txt
  status=$?
fi
sed -E 's/Last compiled: .* at [0-9:]+/Last compiled: STAMP/' out.txt > out.masked
want_status=1
[ -f "$case_dir/status" ] && want_status=$(cat "$case_dir/status")
fail=0
if ! cmp -s out.masked "$case_dir/stdout"; then
  cp out.masked "$case_dir/stdout.actual"
  echo "standard output differs from $case_dir/stdout:"
  diff "$case_dir/stdout" out.masked | head -20
  fail=1
fi
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"
  fail=1
fi
if [ -f "$case_dir/check.sh" ] && ! bash "$case_dir/check.sh"; then
  echo "check.sh failed"
  fail=1
fi
exit $fail
