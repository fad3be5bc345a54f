#!/bin/bash
# A 100 KB name or line, wherever it comes from (a module, an argument, a
# file list, an exclusion file, a constant of the command line, a document
# to rerun), gets a message that names it and where it stands; never the
# internal fatal error of a block too large. Every run has a watchdog.
#   tests/long_names_and_lines.sh KELPIX
set -u
kelpix=$(realpath "$1")
source "$(dirname "$0")/lib.sh"
cd "$work"

long=$(head -c 100000 /dev/zero | tr '\0' x)
printf 'int ok(void)\n{\n  return 0;\n}\n' > ok.c
printf 'int f%s(int a)\n{\n  return a;\n}\n' "$long" > name.c
printf '#include "%s.h"\nint i(void) { return 1; }\n' "$long" > include.c
# A constant whose value goes on over many continued lines.
{
  printf '#define LONG_VALUE \\\n'
  for _ in $(seq 700); do printf '1111111111 1111111111 1111111111 1111111111 1111111111 1111111111 \\\n'; done
  printf '  2\nint d(void) { return LONG_VALUE; }\n'
} > continued.c
printf 'ok.c\n%s.c\n' "$long" > files.lst
printf 'printf\n%s\n' "$long" > names.exc
"$kelpix" -NW -Odoc.ht ok.c </dev/null >/dev/null 2>&1
sed "s/^ int #\*ok(ok.c)\*#/ int #*ok$long(ok.c)*#/" doc.ht > damaged.ht
cp damaged.ht damaged.before
# The summary's head wraps with the length of the exclusion file's path, so
# the damaged line's number is read, not assumed.
damaged_line=$(grep -an "^ int #\*ok$long" damaged.ht | cut -d: -f1)

# what | arguments | the message | whether the run completes
while IFS='|' read -r what arguments message completes; do
  eval "args=($arguments)"
  message=${message//@LINE@/$damaged_line}
  timeout 60 "$kelpix" -NW "${args[@]}" </dev/null >out.txt 2>&1
  [ "$?" = 124 ] && fail "$what: hung"
  grep -aq 'TAValloc' out.txt && fail "$what: $(grep -a 'Termination:' out.txt | cut -c1-120)"
  grep -aqF "$message" out.txt || fail "$what: no message \"$message\": $(tail -c 300 out.txt)"
  if [ "$completes" = yes ]; then
    grep -aq 'Completion of KELPIX' out.txt || fail "$what: the run did not complete"
  else
    grep -aq 'Termination:' out.txt || fail "$what: the run went on"
  fi
done <<'EOF'
function name in a module|-Oa.ht name.c|SERIOUS:Line too long to handle int fxxxx|yes
include name in a module|-Oa.ht include.c|SERIOUS:Line too long to handle #include "xxxx|yes
constant over continued lines|-Oa.ht continued.c|Completion of KELPIX|yes
module argument|-Oa.ht ok.c "$long.c"|USER:KELPIX:Argument too long (100002 characters), left out: xxxx|yes
file list argument|-Oa.ht ok.c "-F$long"|USER:KELPIX:Argument too long (100002 characters), left out: -Fxxxx|yes
file list line|-Oa.ht -Ffiles.lst|USER:KELPIX:Name too long (100002 characters) in files.lst, line 2, left out: xxxx|yes
exclusion file line|-Oa.ht -Xnames.exc ok.c|names.exc, line 2, left out: xxxx|yes
constant of the command line|-Oa.ht "-D$long" ok.c|USER:KELPIX:Argument too long (100002 characters), left out: -Dxxxx|yes
line of a document to rerun|-Rdamaged.ht|Termination:The documentation file damaged.ht is damaged: line @LINE@ has 100049 characters, more than any card line; not rerun|no
EOF
# The refused rerun wrote nothing over its document.
cmp -s damaged.ht damaged.before || fail "the refused rerun changed its document"
exit $failed
