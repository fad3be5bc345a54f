#!/bin/bash
# Configures and builds into the given folder; extra arguments go to cmake.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$src" -B "$build" -G Ninja "$@"
cmake --build "$build" -j "$jobs"
