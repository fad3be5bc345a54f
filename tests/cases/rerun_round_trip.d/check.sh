# A rerun of the documentation gives the same cards; only the first card's
# header says it shows former documentation and names the new file.
cp kelpixg.ht first.ht
"$KELPIX" -NW -R -Osecond.ht </dev/null >/dev/null
grep -q '^Displaying former documentation$' second.ht || exit 1
diff <(grep -v -e '^(This file is' first.ht) \
     <(grep -v -e '^(This file is' -e '^Displaying former documentation$' second.ht) || exit 1

# With macros (the quoted includes scanned): equal too, apart from what a
# rerun does not reload of a macro: its type, arguments and callers, which
# show on the Macros card, on the macro cards and after calls of macros.
without_macro_fields() {
  # Card by card: the Macros card and the macro cards keep only their heads.
  awk 'function flush() { if (card != "") printf "%s", (keep ? card : head) } \
       /^#.*#/ { flush(); head = $0 "\n"; card = head; keep = ($0 !~ /^#Macros#/); next } \
       /^ Macro type:/ { keep = 0 } { card = card $0 "\n" } END { flush() }' "$1" |
    grep -v -e '^(This file is' -e '^Displaying former documentation$' | sed 's/  (Macro)$//'
}
"$KELPIX" -NW -IQ -Owith_macros.ht *.c </dev/null >/dev/null
grep -q '^#Macros#' with_macros.ht || exit 1
"$KELPIX" -NW -R"with_macros.ht" -Omacros_again.ht </dev/null >/dev/null
diff <(without_macro_fields with_macros.ht) <(without_macro_fields macros_again.ht)
