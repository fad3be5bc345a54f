#!/bin/bash
# Benchmarks the call hierarchy on the corpus of bench/run.sh: documents it
# with kelpix, then writes the hierarchy card of the function with the
# largest tree and opens it in the engine, printing the times and the size
# of the tree.
#   bench/hierarchy.sh [build-dir]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
source "$here/document_corpus.sh"
"$build/bench/qx_hierarchy_bench" "$work/bench.ht" "$work/copy.ht"
