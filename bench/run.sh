#!/bin/bash
# Benchmarks "kelpix -NW" on a large real code base: the kernel, mm, fs, lib
# and Intel Ethernet driver folders of the Linux 6.1 source package, next to
# cat, ctags -R, gtags and cflow on the same files, measured in this run.
# Prints lines per second, wall time and peak memory for each, and the time
# a copy of the documentation file takes to be written and committed to
# disk, which every run waits for before its file replaces the old; then kelpix
# held to two cores, with "-IQ", a rerun ("-R") of the documentation just
# written, plain window mode under tmux (bench/window_mode.sh), and "-IQ" on
# a small project (the two zlib folders of lib/) beside ctags and gtags,
# with the ratios of each to its measure; for "-IQ" and "-R" also the median
# of their ratios to the "-NW" run of the same round.
#   bench/run.sh [--prepare] [kelpix-binary] [extra kelpix options...]
# --prepare only installs the packages and unpacks the corpus.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
prepare_only=0
if [ "${1:-}" = "--prepare" ]; then prepare_only=1; shift; fi
kelpix=$(realpath "${1:-$here/../build/bin/kelpix}")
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

# take NAME COMMAND...: runs the command once and keeps its wall time and
# peak memory under NAME when the run is the fastest so far (this kind of
# machine is shared, and the best run is the one least disturbed). Commands
# whose figures are compared are taken in turn, round after round, so that
# a busy spell of the machine falls on all of them alike.
# The machine's host takes back pages of files not read for a while: the
# corpus is read through before each run, so that no program of a round
# waits on the disk for pages the one before it did not.
declare -A best_wall_of best_kb_of
take() {
  local name=$1
  shift
  (cd "$corpus" && xargs cat < files.lst >/dev/null)
  # The wall time to the millisecond (time's own is to the hundredth of a
  # second, a tenth of a ratio's margin here); time gives the peak.
  local start end wall kb
  start=$(date +%s%N)
  /usr/bin/time -o "$work/time.txt" -f '%M' "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
  read -r kb < <(tail -n 1 "$work/time.txt")
  last_wall=$wall
  if [ -z "${best_wall_of[$name]:-}" ] || awk -v a="$wall" -v b="${best_wall_of[$name]}" 'BEGIN { exit !(a < b) }'; then
    best_wall_of[$name]=$wall
    best_kb_of[$name]=$kb
  fi
}
# report NAME: prints the best run kept under NAME.
report() {
  local name=$1 runs_lines=${lines_of:-$lines}
  local best_wall=${best_wall_of[$name]} best_kb=${best_kb_of[$name]}
  local rate
  rate=$(awk -v l="$runs_lines" -v w="$best_wall" 'BEGIN { if (w > 0) printf "%.0f", l / w; else print "inf" }')
  printf '%-10s %8s s  %10s lines/s  %8s MB peak\n' "$name" "$best_wall" "$rate" "$((best_kb / 1024))"
  wall_of[$name]=$best_wall
  unset "best_wall_of[$name]" "best_kb_of[$name]"
}
# measure NAME RUNS COMMAND...: the best of RUNS runs.
measure() {
  local name=$1 runs=$2
  shift 2
  for _ in $(seq "$runs"); do take "$name" "$@"; done
  report "$name"
}
declare -A wall_of

# ratio TEXT A B: prints TEXT and the wall time of A over that of B.
ratio() {
  awk -v t="$1" -v a="${wall_of[$2]}" -v b="${wall_of[$3]}" 'BEGIN { if (b > 0) printf "%-44s %6.3f\n", t, a / b }'
}
# fastest NAME A B: records the faster of A and B under NAME.
fastest() {
  if awk -v a="${wall_of[$2]}" -v b="${wall_of[$3]}" 'BEGIN { exit !(a <= b) }'; then
    wall_of[$1]=${wall_of[$2]}
  else
    wall_of[$1]=${wall_of[$3]}
  fi
}

measure cat 3 sh -c 'xargs cat < files.lst'
run_kelpix="cd '$corpus' && QXNODELAY=1 '$kelpix' -NW -O$work/bench.ht -F$corpus/files.lst $* </dev/null"
run_iq="cd '$corpus' && QXNODELAY=1 '$kelpix' -NW -IQ -O$work/bench_iq.ht -F$corpus/files.lst $* </dev/null"
run_rerun="cd '$corpus' && QXNODELAY=1 '$kelpix' -NW -R$work/bench.ht -O$work/bench_r.ht $* </dev/null"
window=""
# The ratios of -IQ and -R to the -NW run of the same round: a busy spell of
# the machine falls on the runs of one round alike, where the best runs of
# each kind may come from different spells.
iq_rounds=()
r_rounds=()
for _ in 1 2 3 4 5; do
  take kelpix sh -c "$run_kelpix"
  round_nw=$last_wall
  take kelpix-IQ sh -c "$run_iq"
  iq_rounds+=("$(awk -v a="$last_wall" -v b="$round_nw" 'BEGIN { printf "%.3f", a / b }')")
  take kelpix-R sh -c "$run_rerun"
  r_rounds+=("$(awk -v a="$last_wall" -v b="$round_nw" 'BEGIN { printf "%.3f", a / b }')")
  take ctags sh -c "cd '$corpus' && ctags -R -f $work/tags $folders"
  take gtags sh -c "mkdir -p $work/g && cd '$corpus' && gtags -f files.lst $work/g"
  # Plain window mode under tmux, kept when its time less the boxes' is the
  # best so far.
  if command -v tmux >/dev/null; then
    one=$("$here/window_mode.sh" "$kelpix" 1 "$@")
    if [ -z "$window" ] || awk -v a="$(awk '{ print $7 }' <<<"$one")" -v b="$(awk '{ print $7 }' <<<"$window")" \
      'BEGIN { exit !(a < b) }'; then
      window=$one
    fi
  fi
done
report kelpix
# What every run waits for at its end and no peer does: the documentation
# file committed to disk before it replaces the old one. Measured as a copy
# of that file of the same size, written and committed.
measure commit 5 sh -c "dd if=$work/bench.ht of=$work/commit.ht bs=1M conv=fsync status=none"
rm -f "$work/commit.ht"
report ctags
report gtags
measure cflow 1 sh -c "cd '$corpus' && xargs cflow -x < files.lst"
for _ in 1 2 3; do
  take kelpix-2 sh -c "cd '$corpus' && QXNODELAY=1 taskset -c 0,1 '$kelpix' -NW -O$work/bench2.ht -F$corpus/files.lst $* </dev/null"
  take ctags-2 sh -c "cd '$corpus' && taskset -c 0,1 ctags -R -f $work/tags $folders"
  take gtags-2 sh -c "mkdir -p $work/g && cd '$corpus' && taskset -c 0,1 gtags -f files.lst $work/g"
done
report kelpix-2
report ctags-2
report gtags-2
report kelpix-IQ
report kelpix-R
if [ -n "$window" ]; then
  echo "window    $window"
  wall_of[window]=$(awk '{ print $7 }' <<<"$window")
fi
fastest peer ctags gtags
fastest peer-2 ctags-2 gtags-2
ratio "kelpix -NW / fastest peer" kelpix peer
wall_of[uncommitted]=$(awk -v a="${wall_of[kelpix]}" -v b="${wall_of[commit]}" 'BEGIN { printf "%.3f", a - b }')
ratio "  the same less the disk commit" uncommitted peer
ratio "kelpix -NW / fastest peer, two cores" kelpix-2 peer-2
ratio "kelpix -NW / cat" kelpix cat
ratio "kelpix -IQ / kelpix -NW" kelpix-IQ kelpix
ratio "kelpix -R / kelpix -NW" kelpix-R kelpix
# median RATIO...: the middle one of the ratios.
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-44s %6.3f   (rounds: %s)\n' "  -IQ / -NW, median of the rounds' ratios" "$(median "${iq_rounds[@]}")" "${iq_rounds[*]}"
printf '%-44s %6.3f   (rounds: %s)\n' "  -R / -NW, median of the rounds' ratios" "$(median "${r_rounds[@]}")" "${r_rounds[*]}"
[ -n "${wall_of[window]:-}" ] && ratio "window mode to first card (boxes apart) / -NW" window kelpix

# A small project: the zlib folders of lib/, each program run 20 times in a
# row so that runs of a few milliseconds each add up to a clear figure.
small="lib/zlib_inflate lib/zlib_deflate"
find $small -type f \( -name '*.c' -o -name '*.h' \) | sort > "$work/small.lst"
small_lines=$(xargs cat < "$work/small.lst" | wc -l)
lines_of=$((small_lines * 20))
echo "small project: $(wc -l < "$work/small.lst") files, $small_lines lines, 20 runs each"
twenty="for i in \$(seq 20); do"
for _ in 1 2 3; do
  take kelpix-IQ sh -c "cd '$corpus' && $twenty QXNODELAY=1 '$kelpix' -NW -IQ -O$work/small.ht -F$work/small.lst $* </dev/null >/dev/null; done"
  take ctags sh -c "cd '$corpus' && $twenty ctags -R -f $work/small.tags $small; done"
  take gtags sh -c "mkdir -p $work/gs && cd '$corpus' && $twenty gtags -f $work/small.lst $work/gs; done"
done
report kelpix-IQ
report ctags
report gtags
fastest peer ctags gtags
ratio "small project: kelpix -IQ / fastest peer" kelpix-IQ peer
