# A name with blanks, quotes, ";" and "$(...)" is one module and one card.
grep -qxF "#a b'c;d\$(x).c# HT 2 1 23 80 3 15" kelpixg.ht && grep -qF 'f         (a b'"'"'c;d$(x).c)' kelpixg.ht && [ ! -e x ]
