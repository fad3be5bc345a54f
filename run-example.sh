#!/bin/bash
# Builds KELPIX and documents the bundled example program.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/build.sh" "$here/build" >/dev/null
cd "$here/examples/calc"
# The browser opens the documentation once it is built; until then the
# documentation file is written in text mode.
exec "$here/build/analyser/kelpix" -NW "$@" *.c
