#!/bin/bash
# Runs of KELPIX that end before their documentation file is complete (killed,
# interrupted, out of disk or memory, refused) leave the earlier
# documentation file byte for byte, or the complete new one, and no
# temporary file after a signal the program can catch; bad input ends only
# its own part of the run. Every run has a watchdog: a hang fails the test.
#   tests/runs_that_end_early.sh KELPIX QXSETUP
set -u
kelpix=$(realpath "$1")
qxsetup=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# A program large enough to take a moment (half a second on a fast machine):
# many modules whose functions call each other.
mkdir big && (
  cd big
  awk 'BEGIN {
    for (m = 1; m <= 1500; m++) {
      f = "m" m ".c"
      for (i = 1; i <= 60; i++) {
        printf "/* f%d_%d does its share */\nint f%d_%d(int x)\n{\n", m, i, m, i > f
        for (k = 1; k <= 4; k++) printf "  x += f%d_%d(x);\n", (m * 7 + k * 13) % 1500 + 1, (i + k) % 60 + 1 > f
        printf "  return x;\n}\n" > f
      }
      close(f)
      print f > "files.lst"
    }
  }'
)
leftovers() { ls "$1" | grep -F .qxnew; }

# A complete documentation file to begin from.
(cd big && timeout 60 "$kelpix" -NW -Odoc.ht -Ffiles.lst </dev/null >/dev/null)
[ -s big/doc.ht ] || fail "no first documentation file"
cp big/doc.ht before.ht
size=$(stat -c %s before.ht)

# Killed at several points, with each kind of signal, a fresh run and a rerun.
for sig in KILL TERM INT HUP QUIT; do
  for delay in 0.05 0.15 0.3; do
    for kind in fresh rerun; do
      cp before.ht big/doc.ht
      if [ "$kind" = fresh ]; then args=(-NW -Odoc.ht -Ffiles.lst); else args=(-NW -Rdoc.ht -Odoc.ht); fi
      (cd big && exec timeout -k 10 60 "$kelpix" "${args[@]}" </dev/null >../out.txt 2>&1) &
      pid=$!
      sleep "$delay"
      pkill -"$sig" -P "$pid" kelpix
      { wait "$pid"; } 2>/dev/null
      status=$?
      [ "$status" = 124 ] && fail "$sig after $delay s ($kind): hung"
      # Only a complete new file may stand there, if not the old one.
      if ! cmp -s big/doc.ht before.ht; then
        grep -q '^#Xrefs# place finder' big/doc.ht || fail "$sig after $delay s ($kind): damaged file"
      fi
      [ "$sig" != KILL ] && [ -n "$(leftovers big)" ] && fail "$sig after $delay s ($kind): temporary file left"
      rm -f big/*.qxnew*
    done
  done
done
# Under nohup a hang-up is ignored: the run goes on to its end.
cp before.ht big/doc.ht
(cd big && exec timeout -k 10 60 nohup "$kelpix" -NW -Odoc.ht -Ffiles.lst </dev/null >../out.txt 2>&1) &
pid=$!
sleep 0.1
pkill -HUP -P "$pid" kelpix
{ wait "$pid"; } 2>/dev/null
grep -q "Completion of KELPIX" out.txt || fail "a hang-up under nohup ended the run: $(tail -2 out.txt)"

# What a run killed outright leaves goes with the next run that writes the file.
cp before.ht big/doc.ht
printf 'left' > big/doc.ht.qxnewKILLED
(cd big && timeout 60 "$kelpix" -NW -Rdoc.ht -Odoc.ht </dev/null >/dev/null 2>&1)
[ -z "$(leftovers big)" ] || fail "the temporary file of a run killed outright is left after the next run"

# Ctrl-C, then a hang-up while the run ends, many times: never a hang.
cp before.ht big/doc.ht
for try in $(seq 1 30); do
  (cd big && exec timeout -k 10 20 "$kelpix" -NW -Odoc.ht -Ffiles.lst </dev/null >/dev/null 2>&1) &
  pid=$!
  sleep 0.0$((try % 9 + 1))
  pkill -INT -P "$pid" kelpix
  pkill -HUP -P "$pid" kelpix
  { wait "$pid"; } 2>/dev/null
  status=$?
  [ "$status" = 124 ] && fail "Ctrl-C and hang-up, try $try: hung"
  # 129 and 130: the signals came before the program had installed its
  # handlers; the file is then untouched all the same.
  case $status in 0 | 1 | 124 | 129 | 130) ;; *) fail "Ctrl-C and hang-up, try $try: status $status" ;; esac
  if ! cmp -s big/doc.ht before.ht; then
    grep -q '^#Xrefs# place finder' big/doc.ht || fail "Ctrl-C and hang-up, try $try: damaged file"
  fi
done
[ -z "$(leftovers big)" ] || fail "Ctrl-C and hang-up: temporary file left"

# Short of memory during a rerun, or given a document it cannot read: the
# earlier file stays.
mkdir small && cp big/m1.c big/m2.c small/ && (cd small && timeout 20 "$kelpix" -NW m1.c m2.c </dev/null >/dev/null)
cp small/kelpixg.ht small.ht
# Budgets that end the run while the former file is loaded, and a sweep
# over those that let the rerun reach its writer and end there.
writer_failed=0
for heap in 4000 9000 20000 40000 $(seq 90000 2000 150000); do
  (cd small && QXHEAP=$heap timeout 20 "$kelpix" -NW -R </dev/null >../out.txt 2>&1)
  if grep -qF "kelpixg.ht was not replaced; it stays as it was." out.txt; then
    writer_failed=1
    cmp -s small/kelpixg.ht small.ht || fail "rerun with QXHEAP=$heap: said not replaced, yet the file changed"
  fi
  if ! cmp -s small/kelpixg.ht small.ht; then
    grep -q '^#Xrefs# place finder' small/kelpixg.ht || fail "rerun with QXHEAP=$heap: damaged file"
    grep -q "Completion of KELPIX" out.txt || fail "rerun with QXHEAP=$heap: file changed without completion"
    cp small.ht small/kelpixg.ht
  fi
  [ -z "$(leftovers small)" ] || fail "rerun with QXHEAP=$heap: temporary file left"
done
[ "$writer_failed" = 1 ] || fail "no budget of the sweep ended a rerun while its file was written"

# Refused before anything is written: -O naming a file the run reads.
printf 'printf\n' > small/list.exc
printf 'm1.c\nm2.c\n' > small/files.lst
cp small/m1.c m1.before
printf '#define ONE 1\n' > small/m1.h
cp small/m1.h m1h.before
while IFS='|' read -r what output arguments message; do
  read -r -a args <<< "$arguments"
  cp small/files.lst files.before
  cp small/list.exc exc.before
  (cd small && timeout 20 "$kelpix" -NW "-O$output" "${args[@]}" </dev/null >../out.txt 2>&1)
  grep -qF "$message" out.txt || fail "$what: no message \"$message\": $(tail -3 out.txt)"
  cmp -s small/m1.c m1.before && cmp -s small/files.lst files.before && cmp -s small/list.exc exc.before &&
    cmp -s small/m1.h m1h.before ||
    fail "$what: an input file was written"
done <<'CASES'
a module|m1.c|m1.c m2.c|The output file m1.c is the module m1.c; name another with -O
a module by another name|./m1.c|m1.c|The output file ./m1.c is the module m1.c
the file list|files.lst|-Ffiles.lst|The output file files.lst is the file list files.lst
an exclusion file|list.exc|-Xlist.exc m1.c|is the exclusion file
a module of a rerun|m1.c|-R|The output file m1.c is the module m1.c
a header the modules include|m1.h|m1.c|The output file m1.h is a C source file; name another with -O
CASES

# Among many modules, looked at in pieces apart, the one that is the
# output under another name is still found, and named as listed.
(cd small && mkdir many && for i in $(seq 1 1500); do echo "int f$i(void) { return $i; }" > "many/m$i.c"; done &&
  ls many/*.c > many.lst)
cp small/many/m900.c m900.before
(cd small && timeout 20 "$kelpix" -NW -O./many/m900.c -Fmany.lst </dev/null >../out.txt 2>&1)
grep -qF "The output file ./many/m900.c is the module many/m900.c; name another with -O" out.txt ||
  fail "a module among many: $(tail -3 out.txt)"
cmp -s small/many/m900.c m900.before || fail "a module among many: it was written"
rm -rf small/many small/many.lst

# Bad input ends only its own part of the run, and says where.
(
  cd small
  for i in $(seq 1 1300); do echo 'int a;'; done > late_nul.c
  printf 'int x;\0\n' >> late_nul.c
  printf 'm2.c\n\0m1.c\n' > nul.lst
  printf 'printf\0\n' > nul.exc
  cp m2.c unreadable.c && chmod 000 unreadable.c
)
unreadable_case='a module that cannot be read|unreadable.c m2.c|Module unreadable.c cannot be read, not analysed'
# Root reads every file; these runs go without the power to, where root may
# give it up.
as_reader=()
if [ "$(id -u)" = 0 ]; then
  as_reader=(setpriv --bounding-set -dac_override,-dac_read_search)
  if "${as_reader[@]}" cat small/unreadable.c >/dev/null 2>&1 || ! "${as_reader[@]}" true 2>/dev/null; then
    echo "SKIPPED: the unreadable module, since root here cannot give up reading every file"
    unreadable_case=""
    as_reader=()
  fi
fi
while IFS='|' read -r what arguments message; do
  [ -n "$what" ] || continue
  read -r -a args <<< "$arguments"
  (cd small && timeout 20 "${as_reader[@]}" "$kelpix" -NW -Obad.ht "${args[@]}" </dev/null >../out.txt 2>&1)
  grep -qF "$message" out.txt || grep -qF "$message" small/bad.ht 2>/dev/null ||
    fail "$what: no message \"$message\": $(tail -3 out.txt)"
  grep -q "Completion of KELPIX" out.txt || fail "$what: the run did not complete: $(tail -3 out.txt)"
done <<CASES
a zero byte after the first block of a module|late_nul.c m2.c|Module late_nul.c is not a text file (NUL byte at position 9106, line 1301), not analysed
a zero byte in a file list|-Fnul.lst m2.c|KELPIX:File list nul.lst is not a text file (NUL byte in line 2), not read
a zero byte in an exclusion file|-Xnul.exc m2.c|KELPIX:Exclusion file
$unreadable_case
CASES
chmod 644 small/unreadable.c
cp small.ht small/nul.ht && printf '\0' >> small/nul.ht
(cd small && timeout 20 "$kelpix" -NW -Rnul.ht -Onul.ht </dev/null >../out.txt 2>&1)
grep -qF "The documentation file nul.ht is not a text file (NUL byte in line" out.txt ||
  fail "a zero byte in a rerun document: $(tail -3 out.txt)"

# qxsetup stopped by a signal while it writes its colour file (a file size
# limit sends one): the old file stays, and no temporary file is left.
mkdir limited && printf 'old colours\n' > limited/qxcolor.dat
(cd limited && ulimit -f 1 && printf 'Y\n3\n' | timeout 20 "$qxsetup" >../out.txt 2>&1)
[ "$(cat limited/qxcolor.dat)" = "old colours" ] || fail "qxsetup stopped by a signal: the colour file changed"
[ -z "$(leftovers limited)" ] || fail "qxsetup stopped by a signal: temporary file left"

# A full disk: a small file system of its own, where one can be mounted.
mkdir disk
# fill_disk LEAVE: fills the small file system up to LEAVE bytes.
fill_disk() {
  local avail
  avail=$(df --output=avail -B1 disk | tail -n 1)
  head -c $((avail - $1)) /dev/zero > disk/filler 2>/dev/null
}
if mount -t tmpfs -o size=1m tmpfs disk 2>/dev/null; then
  mounted=$work/disk
  cp big/m1.c big/m2.c big/m3.c disk/
  (cd disk && timeout 20 "$kelpix" -NW -Odoc.ht m1.c </dev/null >/dev/null 2>&1)
  cp disk/doc.ht disk.before
  fill_disk 8192
  (cd disk && timeout 20 "$kelpix" -NW -Odoc.ht m1.c m2.c m3.c </dev/null >../out.txt 2>&1)
  grep -q "Completion of KELPIX" out.txt && fail "full disk: reported as completed"
  grep -qF "File_error:Cannot write file doc.ht: No space left on device" out.txt ||
    fail "full disk: no message naming the file: $(tail -3 out.txt)"
  cmp -s disk/doc.ht disk.before || fail "full disk: the documentation file changed"
  [ -z "$(leftovers disk)" ] || fail "full disk: temporary file left"
  # qxsetup's colour file: the old one stays when the new cannot be written.
  rm -f disk/filler disk/doc.ht
  printf 'old colours\n' > disk/qxcolor.dat
  fill_disk 0
  (cd disk && printf 'Y\n3\n' | timeout 20 "$qxsetup" >../out.txt 2>&1)
  [ "$(cat disk/qxcolor.dat)" = "old colours" ] || fail "full disk: qxsetup changed the colour file"
  [ -z "$(leftovers disk)" ] || fail "full disk: qxsetup left a temporary file"
else
  echo "SKIPPED: the full-disk runs need a tmpfs mount, which this machine does not allow"
fi

exit $failed
