#!/bin/bash
# Benchmarks the call hierarchy on the corpus of bench/run.sh: documents it
# with kelpix, then writes the hierarchy card of the function with the
# largest tree and opens it in the engine, printing the times and the size
# of the tree.
#   bench/hierarchy.sh [build-dir]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
"$here/run.sh" --prepare
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$here/corpus"
start=$(date +%s.%N)
QXNODELAY=1 "$build/bin/kelpix" -NW -O"$work/bench.ht" -Ffiles.lst </dev/null >"$work/kelpix.out" 2>&1 || true
echo "documented $(wc -l < files.lst) files in $(echo "$(date +%s.%N) - $start" | bc) s"
"$build/bench/qx_hierarchy_bench" "$work/bench.ht" "$work/copy.ht"
