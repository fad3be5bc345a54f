#!/bin/bash
# Short of memory, a run leaves modules out or ignores their comments, and
# still writes its whole documentation file: over a sweep of budgets from a
# tenth of what the whole program needs to more than that, every run ends
# with its completion and a complete file. Every run has a watchdog.
#   tests/short_of_memory.sh KELPIX
set -u
kelpix=$(realpath "$1")
source "$(dirname "$0")/lib.sh"
cd "$work"

# Modules under long paths, with commented functions that call each other
# and library functions, and macros of their own: every kind of card the
# writer keeps a position for.
awk 'BEGIN {
  for (m = 1; m <= 120; m++) {
    dir = "a_rather_long_folder_name/holding_modules_" (m % 4)
    f = dir "/module_with_a_long_name_" m ".c"
    system("mkdir -p " dir)
    for (k = 1; k <= 3; k++) printf "#define MACRO_%d_%d(x) ((x) + %d)\n", m, k, k > f
    for (i = 1; i <= 25; i++) {
      printf "/* function_number_%d_of_module_%d works out its share\n   of the total, and says so. */\n", i, m > f
      printf "static int function_number_%d_of_module_%d(int x, const char *why)\n{\n", i, m > f
      printf "  x += function_number_%d_of_module_%d(x, why);\n", (i % 25) + 1, (m % 120) + 1 > f
      printf "  library_routine_%d_%d(why);\n  return MACRO_%d_1(x);\n}\n", m, i, m > f
    }
    close(f)
    print f > "files.lst"
  }
}'

# What the whole run takes at most, from its memory report.
timeout 60 "$kelpix" -NW -T -Ofull.ht -Ffiles.lst </dev/null >full.out 2>&1
grep -q '^#Xrefs# place finder' full.ht || fail "the run with the whole budget wrote no complete file"
peak=$(grep -ao 'Mmax_bytes_used [0-9]*' kelpix.trc | tail -1 | awk '{print $2}')
[ -n "$peak" ] || { echo "FAIL: no memory report in the trace"; exit 1; }
rm -f kelpix.trc

left_out=0
ignored=0
for step in $(seq 1 24); do
  heap=$((peak * (step + 2) / 20))
  timeout 60 env QXHEAP=$heap "$kelpix" -NW -Odoc.ht -Ffiles.lst </dev/null >out.txt 2>&1
  status=$?
  [ "$status" = 124 ] && fail "QXHEAP=$heap: hung"
  grep -aq 'not analysed:short of memory' out.txt && left_out=$((left_out + 1))
  grep -aq 'comments ignored(short of memory)' out.txt && ignored=$((ignored + 1))
  if grep -aq 'Termination:' out.txt || ! grep -aq 'Completion of KELPIX' out.txt; then
    fail "QXHEAP=$heap: $(grep -a 'Termination:' out.txt || tail -c 200 out.txt)"
  fi
  grep -q '^#Xrefs# place finder' doc.ht 2>/dev/null || fail "QXHEAP=$heap: the documentation file is not complete"
  rm -f doc.ht
done
# The sweep reaches both rules: modules left out, and comments ignored.
[ "$left_out" -gt 0 ] || fail "no budget left modules out"
[ "$ignored" -gt 0 ] || fail "no budget made the comments ignored"
[ "$left_out" -lt 24 ] || fail "every budget left modules out"
exit $failed
