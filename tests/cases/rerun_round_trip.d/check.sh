# A rerun of the documentation gives the same cards; only the first card's
# header says it shows former documentation and names the new file.
cp kelpixg.ht first.ht
"$KELPIX" -NW -R -Osecond.ht </dev/null >/dev/null
grep -q '^Displaying former documentation$' second.ht || exit 1
diff <(grep -v -e '^(This file is' first.ht) \
     <(grep -v -e '^(This file is' -e '^Displaying former documentation$' second.ht) || exit 1

# With macros (the quoted includes scanned): equal too, apart from what a
# rerun does not reload of a macro (see rerun_compare.sh).
"$KELPIX" -NW -IQ -Owith_macros.ht *.c </dev/null >/dev/null
grep -q '^#Macros#' with_macros.ht || exit 1
"$KELPIX" -NW -R"with_macros.ht" -Omacros_again.ht </dev/null >/dev/null
bash "$CASE_DIR/../../rerun_compare.sh" with_macros.ht macros_again.ht
