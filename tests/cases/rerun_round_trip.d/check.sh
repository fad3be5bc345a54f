# A rerun of the documentation gives the same cards; only the first card's
# header says it shows former documentation and names the new file.
cp kelpixg.ht first.ht
"$KELPIX" -NW -R -Osecond.ht </dev/null >/dev/null
grep -q '^Displaying former documentation$' second.ht || exit 1
diff <(grep -v -e '^(This file is' first.ht) \
     <(grep -v -e '^(This file is' -e '^Displaying former documentation$' second.ht)
