#!/bin/bash
# Compares a documentation file with the one a rerun ("-R") of it wrote:
#   tests/rerun_compare.sh FIRST SECOND
# Exit status 0 when the rerun rebuilt the same documentation; otherwise the
# first differences are shown. Left out, because a rerun gives them by its
# rules: the head of the first card (the rerun keeps it only up to its
# "This file" line), and what the macro cards alone hold, which a rerun does
# not read back (a macro's type, arguments and callers: the Macros card's
# type and Refs columns, the Refs column of a module card's macros, each
# macro card's body, and the "(Macro)" after a call of a macro).
set -eu
normal() {
  awk '
    function flush(   i, n, f, from, to, section) {
      if (count == 0) return
      if (card[1] ~ /^#Macros#/) {
        print card[1]
        for (i = 2; i <= count; ++i) {
          if (index(card[i], "#*") == 0) continue
          from = index(card[i], "#*")
          to = index(card[i], "*#")
          n = split(substr(card[i], to + 2), f, " ")
          print substr(card[i], from, to + 2 - from) " " f[1] " " f[3] " " f[4]
        }
      } else if (macro) {
        print card[1]
      } else {
        section = 0
        for (i = 1; i <= count; ++i) {
          if (card[i] ~ /^Macros  /) section = 1
          else if (card[i] == "") section = 0
          if (section) sub(/ +[0-9]+$/, "", card[i])
          print card[i]
        }
      }
      count = 0
      macro = 0
    }
    !seen { if (/^\(This file is /) seen = 1; next }
    /^#/ { flush() }
    {
      if (/^ Macro type: /) macro = 1
      line = $0
      if (line ~ /^  #\*.*\*#  \(.*Macro.*\)$/) sub(/\*#  \(.*Macro.*\)$/, "*#", line)
      card[++count] = line
    }
    END { flush() }
  ' "$1"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
normal "$1" >"$work/first"
normal "$2" >"$work/second"
[ -s "$work/first" ] || { echo "no documentation after the head in $1" >&2; exit 1; }
cmp -s "$work/first" "$work/second" && exit 0
echo "the rerun's documentation differs:"
diff "$work/first" "$work/second" | head -20
exit 1
