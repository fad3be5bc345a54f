#!/bin/bash
# Benchmarks "kelpix -NW" on a large real code base: the kernel, mm, fs, lib
# and Intel Ethernet driver folders of the Linux 6.1 source package, next to
# cat, ctags -R, gtags and cflow on the same files, measured in this run.
# Prints lines per second, wall time and peak memory for each.
#   bench/run.sh [--prepare] [kelpix-binary] [extra kelpix options...]
# --prepare only installs the packages and unpacks the corpus.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prepare_only=0
if [ "${1:-}" = "--prepare" ]; then prepare_only=1; shift; fi
kelpix=${1:-$here/../build/bin/kelpix}
shift || true
corpus=$here/corpus
folders="kernel mm fs lib drivers/net/ethernet/intel"

need=()
for pkg in linux-source-6.1 universal-ctags global cflow time; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

if [ ! -f "$corpus/files.lst" ]; then
  tarball=$(ls /usr/src/linux-source-6.1*.tar.xz | head -n 1)
  top=$(tar -tJf "$tarball" | head -n 1 | cut -d/ -f1)
  rm -rf "$corpus" && mkdir -p "$corpus"
  members=()
  for f in $folders; do members+=("$top/$f"); done
  tar -xJf "$tarball" -C "$corpus" --strip-components=1 "${members[@]}"
  (cd "$corpus" && find $folders -type f \( -name '*.c' -o -name '*.h' \) | sort > files.lst)
fi
cd "$corpus"
[ "$prepare_only" = 1 ] && exit 0
files=$(wc -l < files.lst)
lines=$(xargs cat < files.lst | wc -l)
bytes=$(xargs cat < files.lst | wc -c)
echo "corpus: $files files, $lines lines, $bytes bytes"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure NAME RUNS COMMAND...: the best of RUNS runs (this kind of machine
# is shared, and the best run is the one least disturbed).
measure() {
  local name=$1 runs=$2
  shift 2
  local best_wall="" best_kb=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >/dev/null 2>&1 || true
    read -r wall kb < <(tail -n 1 "$work/time.txt")
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall
      best_kb=$kb
    fi
  done
  local rate
  rate=$(awk -v l="$lines" -v w="$best_wall" 'BEGIN { if (w > 0) printf "%.0f", l / w; else print "inf" }')
  printf '%-10s %8s s  %10s lines/s  %8s MB peak\n' "$name" "$best_wall" "$rate" "$((best_kb / 1024))"
}

measure cat 3 sh -c 'xargs cat < files.lst'
measure kelpix 3 sh -c "cd '$corpus' && QXNODELAY=1 '$kelpix' -NW -O$work/bench.ht -F$corpus/files.lst $* </dev/null"
measure ctags 3 sh -c "cd '$corpus' && ctags -R -f $work/tags $folders"
measure gtags 3 sh -c "mkdir -p $work/g && cd '$corpus' && gtags -f files.lst $work/g"
measure cflow 1 sh -c "cd '$corpus' && xargs cflow -x < files.lst"
