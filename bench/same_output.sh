#!/bin/bash
# Documents the benchmark corpus with two kelpix binaries and compares the
# documentation files, for speed work that must not change a byte:
#   bench/same_output.sh OLD_KELPIX NEW_KELPIX [extra kelpix options...]
# Each binary is run from its own build tree (where c.exc lies beside it).
# The lines naming the output file and the exclusion file differ by nature
# and are left out of the comparison. Exit status 0 when the same.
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
keep() { grep -v -e "^(This file is " -e "^Excluding functions specified in files: " "$1"; }
if cmp -s <(keep "$work/old.ht") <(keep "$work/new.ht"); then
  echo "same documentation"
else
  echo "documentation differs:"
  diff <(keep "$work/old.ht") <(keep "$work/new.ht") | head -20
  exit 1
fi
