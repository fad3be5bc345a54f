#!/bin/bash
# Documents the benchmark corpus with two kelpix binaries and compares the
# documentation files, for speed work that must not change a byte:
#   bench/same_output.sh OLD_KELPIX NEW_KELPIX [extra kelpix options...]
# Each binary is run from its own build tree (where c.exc lies beside it).
# The line naming the output file differs by nature and is left out of the
# comparison, and each binary's exclusion file is named the same (the head
# puts a long path on a line of its own). Exit status 0 when the same.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: $0 OLD_KELPIX NEW_KELPIX [options...]" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
"$here/run.sh" --prepare
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$here/corpus"
for which in old new; do
  bin=$old
  [ "$which" = new ] && bin=$new
  start=$(date +%s.%N)
  QXNODELAY=1 "$bin" -NW -O"$work/$which.ht" -Ffiles.lst "$@" </dev/null >"$work/$which.out" 2>&1 || true
  echo "$which: $(echo "$(date +%s.%N) - $start" | bc) s"
done
# keep FILE BINARY: the documentation less what differs by nature: the
# exclusion line is taken whole, with a path the head wrapped onto the next
# line, and the binary's exclusion file named alike.
keep() {
  grep -v -e "^(This file is " "$1" |
    awk -v exc="$(dirname "$2")/c.exc" '
      function named(line) { gsub(/ +$/, "", line); i = index(line, exc); return i ? substr(line, 1, i - 1) "c.exc" substr(line, i + length(exc)) : line }
      held != "" { if (index($0, exc)) { print named(held " " $0); held = ""; next } print named(held); held = "" }
      /^Excluding functions specified in files:/ && !index($0, exc) { held = $0; next }
      { print named($0) }
      END { if (held != "") print named(held) }'
}
if cmp -s <(keep "$work/old.ht" "$old") <(keep "$work/new.ht" "$new"); then
  echo "same documentation"
else
  echo "documentation differs:"
  diff <(keep "$work/old.ht" "$old") <(keep "$work/new.ht" "$new") | head -20
  exit 1
fi
