# A definition whose name begins with "*" (a pointer declared with its
# parameters) comes back from a rerun with its module: nothing is lost.
cp kelpixg.ht first.ht
"$KELPIX" -NW -R -Osecond.ht </dev/null >/dev/null
grep -q '^  Total number of functions     2$' second.ht || exit 1
diff <(grep -v -e '^(This file is' first.ht) \
     <(grep -v -e '^(This file is' -e '^Displaying former documentation$' second.ht)
