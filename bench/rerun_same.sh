#!/bin/bash
# Documents the benchmark corpus, reruns the documentation file it wrote and
# compares the two: a rerun of a file KELPIX wrote must rebuild the same
# model and so the same cards.
#   bench/rerun_same.sh [KELPIX] [extra kelpix options...]
# The head of the first card (what was analysed, which a rerun keeps only up
# to its header limit, and the line that says it shows former documentation)
# and the line naming the file differ by nature and are left out. Exit status
# 0 when the same.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kelpix=$(realpath "${1:-$here/../build/bin/kelpix}")
shift || true
[ -f "$here/corpus/files.lst" ] || { echo "no corpus: run bench/run.sh --prepare first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$here/corpus"
QXNODELAY=1 "$kelpix" -NW -O"$work/first.ht" -Ffiles.lst "$@" </dev/null >"$work/first.out" 2>&1 || true
QXNODELAY=1 "$kelpix" -NW -R"$work/first.ht" -O"$work/second.ht" </dev/null >"$work/second.out" 2>&1 || true
keep() { awk 'seen { print } /^\(This file is / { seen = 1 }' "$1"; }
if cmp -s <(keep "$work/first.ht") <(keep "$work/second.ht"); then
  echo "the rerun gives the same documentation"
else
  echo "the rerun's documentation differs:"
  diff <(keep "$work/first.ht") <(keep "$work/second.ht") | head -20
  exit 1
fi
