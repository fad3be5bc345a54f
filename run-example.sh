#!/bin/bash
# Builds KELPIX and documents the bundled example program, then browses the
# documentation (in a terminal; elsewhere the documentation file is written
# in text mode). Extra arguments go to kelpix.
set -eu -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
# The build says how far it has come (the first one takes a while); an
# up-to-date tree says so in a line.
echo "Building KELPIX in $here/build ..."
"$here/scripts/build.sh" "$here/build" | { grep --line-buffered -v -e '^-- ' -e '^ninja: no work to do' || true; }
cd "$here/examples/calc"
if [ -t 0 ] && [ -t 1 ]; then
  exec "$here/build/bin/kelpix" "$@" *.c
else
  exec "$here/build/bin/kelpix" -NW "$@" *.c
fi
