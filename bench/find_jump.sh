#!/bin/bash
# Benchmarks finding a text on the Functions card ("/" and "n") and jumping
# to a card by name ("j") on the corpus of bench/run.sh: documents it with
# kelpix, then browses the documentation file in the engine over the headless
# terminal and prints the time from Enter to the new view for each.
#   bench/find_jump.sh [build-dir]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
source "$here/document_corpus.sh"
# A name of a few dozen cards, one of thousands, and one letter.
"$build/bench/qx_find_jump_bench" "$work/bench.ht" kmalloc get e
