# A name with blanks, quotes, ";" and "$(...)" is one module and one card,
# nothing in it is run, and a rerun finds the module again.
grep -qxF "#a b'c;d\$(x).c# HT 2 1 23 80 3 15" kelpixg.ht || exit 1
grep -qxF "#f(a b'c;d\$(x).c)# HT 2 1 23 80 3 15" kelpixg.ht || exit 1
[ ! -e x ] || exit 1
"$KELPIX" -NW -R -Oagain.ht </dev/null >/dev/null
diff <(grep -v '^(This file is' kelpixg.ht) <(grep -v -e '^(This file is' -e '^Displaying former' again.ht)
