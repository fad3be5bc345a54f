#!/bin/bash
# Opens the example program's web site in a headless browser: screenshots of
# the index and of a page of function cards (left beside the test as
# site_index.png and site_function.png), and a search given in the address
# (index.html?q=eva), which the page's own script answers from the name index.
#   tests/site_screenshot.sh KELPIX
# Skipped (status 77) where Debian's chromium is not installed.
set -u
kelpix=$1
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "skipped: no chromium here (Debian package chromium); the site is checked without a browser"
  exit 77
fi
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/examples/calc/." "$work/"
cd "$work"
QXNODELAY=1 "$kelpix" -NW -H *.c </dev/null >/dev/null
[ -f kelpix-html/index.html ] || { echo "no site written"; exit 1; }
browse() {
  timeout 90 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
    --user-data-dir="$work/profile" --window-size=1000,700 "$@" 2>/dev/null
}
fail=0
shot() {
  rm -f "$work/shot.png"
  browse --screenshot="$work/shot.png" "file://$work/kelpix-html/$1" >/dev/null
  if [ "$(head -c 8 "$work/shot.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ] ||
     [ "$(stat -c %s "$work/shot.png")" -lt 5000 ]; then
    echo "no screenshot of $1"
    fail=1
  else
    cp "$work/shot.png" "$out/$2"
  fi
}
shot index.html site_index.png
shot m-eval.c.html site_function.png  # a module's page, with its functions' cards
browse --virtual-time-budget=5000 --dump-dom "file://$work/kelpix-html/index.html?q=eva" > dom.html
for want in 'href="m-eval.c.html#evaluate"' 'href="m-eval.c.html#eval.c"'; do
  grep -q "$want" dom.html || { echo "the search for eva did not show $want"; fail=1; }
done
exit $fail
