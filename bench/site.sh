#!/bin/bash
# Times the web site of the benchmark corpus's documentation beside the
# rerun it follows: "kelpix -NW -R" alone, then with -H into a new folder
# and into the folder of the site before (whose pages it replaces). Prints
# the best of three runs each, the site's share and its ratio to the rerun,
# and the site's size, file count and largest page.
#   bench/site.sh [kelpix-binary]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kelpix=$(realpath "${1:-$here/../build/bin/kelpix}")
"$here/run.sh" --prepare
corpus=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$corpus"
QXNODELAY=1 "$kelpix" -NW -O"$work/doc.ht" -Ffiles.lst </dev/null >/dev/null 2>&1 || true
echo "documentation: $(grep -c '^#' "$work/doc.ht") cards, $(stat -c %s "$work/doc.ht") bytes"

# best RUNS COMMAND...: the shortest wall time of RUNS runs, in seconds.
best() {
  local runs=$1 fastest=""
  shift
  for _ in $(seq "$runs"); do
    local start end took
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc)
    if [ -z "$fastest" ] || [ "$(echo "$took < $fastest" | bc)" = 1 ]; then fastest=$took; fi
  done
  echo "$fastest"
}
rerun() { QXNODELAY=1 "$kelpix" -NW -R"$work/doc.ht" -O"$work/again.ht" "$@" </dev/null; }
fresh() { rm -rf "$work/new"; rerun -H"$work/new"; }
alone=$(best 3 rerun)
new_site=$(best 3 fresh)
rerun -H"$work/site" >/dev/null 2>&1 || true
replacing=$(best 3 rerun -H"$work/site")
report() {
  local share
  share=$(echo "$2 - $alone" | bc)
  printf '%-28s %6.2f s   site %5.2f s = %4.2f x the rerun\n' "$1" "$2" "$share" "$(echo "$share / $alone" | bc -l)"
}
printf '%-28s %6.2f s\n' "kelpix -NW -R" "$alone"
report "kelpix -NW -R -H (new)" "$new_site"
report "kelpix -NW -R -H (replace)" "$replacing"
largest=$(ls -S "$work/site"/*.html | head -n 1)
echo "site: $(ls "$work/site" | wc -l) files, $(du -sb "$work/site" | cut -f1) bytes;" \
  "largest page $(basename "$largest"), $(stat -c %s "$largest") bytes"
