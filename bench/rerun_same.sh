#!/bin/bash
# Documents the benchmark corpus, reruns the documentation file it wrote and
# compares the two: a rerun of a file KELPIX wrote must rebuild the same
# model and so the same cards.
#   bench/rerun_same.sh [KELPIX] [extra kelpix options...]
# What a rerun gives otherwise by its rules is left out (see
# tests/rerun_compare.sh). Exit status 0 when the same.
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
"$here/../tests/rerun_compare.sh" "$work/first.ht" "$work/second.ht"
echo "the rerun gives the same documentation"
