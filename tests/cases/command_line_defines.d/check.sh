# "-D" constants keep the case they were typed in and decide the branches
# that "-NA" reads; the first card lists them, and a rerun keeps that line.
grep -qx 'Defined on the command line: Fast  Mode=2  LEVEL=  lower_case=Mixed  ' kelpixg.ht || exit 1
grep -q '#\*quick *(config.c)\*#' kelpixg.ht || exit 1
grep -q '#\*chosen *(config.c)\*#' kelpixg.ht || exit 1
! grep -q -e '#\*slow' -e '#\*upper_cased' kelpixg.ht || exit 1
for constant in ' Fast                 1' ' Mode                 2' ' LEVEL                (null)' \
                ' lower_case           Mixed'; do
  grep -qx -- "$constant" kelpixg.ht || exit 1
done
"$KELPIX" -NW -R -Oagain.ht </dev/null >/dev/null
grep -qx 'Defined on the command line: Fast  Mode=2  LEVEL=  lower_case=Mixed  ' again.ht || exit 1
# A "-D" given to a rerun is said to be of no use there, and changes nothing.
"$KELPIX" -NW -R -DOther -Othird.ht </dev/null | grep -qF -- "-D is not used with -R: a rerun analyses nothing" || exit 1
cmp -s <(grep -v '^(This file is' again.ht) <(grep -v '^(This file is' third.ht) || exit 1
# A "-D" that does not begin with a C name is an invalid option.
for bad in -D -D=1 -D9x -D'f(x)=x'; do
  "$KELPIX" -NW "$bad" config.c </dev/null | grep -qF "Invalid -D in $bad, hit any key" || exit 1
done
