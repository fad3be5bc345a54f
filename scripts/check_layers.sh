#!/bin/bash
# Checks the layer order on the #include lines: a source file of a folder may
# include headers of its own folder and of the folders below it, nothing else.
#   scripts/check_layers.sh [source-root]
# Prints each include that breaks the order and exits 1 when there is one.
set -eu
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# Each folder and the folders it may include from, besides its own. The
# libraries of CMakeLists.txt link in the same order.
declare -A may_use=(
  [foundation]=""
  [platform]="foundation"
  [screen]="foundation platform"
  [hypertext]="foundation platform screen"
  [analyser]="foundation platform screen hypertext"
  [documentation]="foundation platform screen hypertext analyser"
  [editing]="foundation platform screen hypertext analyser documentation"
  [kelpix]="foundation platform screen hypertext analyser documentation editing"
  [colour_program]="foundation platform screen hypertext"
  [setup]=""
)
# Folders above every program (tools and tests that drive the programs or
# check the files passing between them) and the example program's C input.
declare -A anything=([e2e]=1 [tests]=1 [bench]=1 [examples]=1)

faults=0
# The tracked sources; outside a git work tree, every source under the root.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  listed=$(git ls-files --cached --others --exclude-standard '*.cc' '*.h' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
else
  listed=$(find . -path ./build\* -prune -o \( -name '*.cc' -o -name '*.h' \) -type f -print | sed 's#^\./##')
fi
# C files under testdata/<case>.d/ are inputs of the analyser, not sources.
files=$(echo "$listed" | grep -v '/testdata/[^/]*\.d/')
for file in $files; do
  folder=${file%%/*}
  [ -n "${anything[$folder]:-}" ] && continue
  if [ -z "${may_use[$folder]+set}" ]; then
    echo "$file: in a folder of no layer (add it to scripts/check_layers.sh)"
    faults=$((faults + 1))
  fi
done
# file:line:path of every quoted include.
while IFS=: read -r file line included; do
  folder=${file%%/*}
  target=${included%%/*}
  [ -n "${anything[$folder]:-}" ] && continue
  [ -n "${may_use[$folder]+set}" ] || continue
  # Includes that name no folder of the tree are not the order's business.
  [ -n "${may_use[$target]+set}" ] || [ -n "${anything[$target]:-}" ] || continue
  allowed=" $folder ${may_use[$folder]} "
  case "$allowed" in
    *" $target "*) ;;
    *)
      echo "$file:$line: includes $included, but $folder may use only${allowed% }"
      faults=$((faults + 1))
      ;;
  esac
done < <(grep -nH -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' $files |
         sed -E 's/^([^:]*):([0-9]+):[^"]*"([^"]*)".*/\1:\2:\3/')

if [ "$faults" -gt 0 ]; then
  echo "$faults include(s) against the layer order"
  exit 1
fi
echo "layer order kept"
