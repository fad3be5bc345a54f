#!/bin/bash
# The web site's search, run by its own script over a stand-in for the page
# (tests/site_search.js): the example program's site answers a search in the
# address, even a malformed one, and texts typed into the box, names that
# begin with the text first, from three characters the functions, macros and
# modules whose own names hold it (not the module a function is in).
#   tests/site_search.sh KELPIX
# Skipped (status 77) where no node is installed.
set -u
kelpix=$1
node=$(command -v node || command -v nodejs || true)
if [ -z "$node" ]; then
  echo "skipped: no node here (Debian package nodejs); the site's links are checked without it"
  exit 77
fi
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/examples/calc/." "$work/"
cd "$work"
QXNODELAY=1 "$kelpix" -NW -H *.c </dev/null >/dev/null
search() { "$node" "$here/tests/site_search.js" kelpix-html "$@" 2>&1; }
actual=$( (search "?q=ev" "ex" "val" "" "EVAL" "nothing" "xpr"; search "?q=%" "ma"; search "?q=main+%28") )
expected='address "?q=ev" box "ev": eval.c -> m-eval.c.html#eval.c | evaluate (eval.c) -> m-eval.c.html#evaluate
"ex": expression (eval.c) -> m-eval.c.html#expression
"val": eval.c -> m-eval.c.html#eval.c | evaluate (eval.c) -> m-eval.c.html#evaluate
"": nothing
"EVAL": eval.c -> m-eval.c.html#eval.c | evaluate (eval.c) -> m-eval.c.html#evaluate
"nothing": nothing
"xpr": expression (eval.c) -> m-eval.c.html#expression
address "?q=%" box "%": nothing
"ma": main (main.c) -> m-main.c.html#main | main.c -> m-main.c.html#main.c
address "?q=main+%28" box "main (": main (main.c) -> m-main.c.html#main'
if [ "$actual" != "$expected" ]; then
  echo "the search answered otherwise:"
  diff <(echo "$expected") <(echo "$actual")
  exit 1
fi
