#!/bin/bash
# Builds KELPIX and documents the bundled example program, then browses the
# documentation (in a terminal; elsewhere the documentation file is written
# in text mode). Extra arguments go to kelpix.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/build.sh" "$here/build" >/dev/null
cd "$here/examples/calc"
if [ -t 0 ] && [ -t 1 ]; then
  exec "$here/build/bin/kelpix" "$@" *.c
else
  exec "$here/build/bin/kelpix" -NW "$@" *.c
fi
