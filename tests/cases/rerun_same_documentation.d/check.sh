# A rerun of the documentation rebuilds the same cards: comments that hold
# the word CALLS or lines the card syntax would read otherwise, functions
# of one name in one module told apart by their lines, a function and a
# macro of one name, an argument list over two lines, a constant whose
# value holds blanks and a comment cut at its length limit.
"$KELPIX" -NW -Rkelpixg.ht -Osecond.ht </dev/null >rerun.out
grep -q '^Completion of KELPIX' rerun.out || exit 1
! grep -e 'USER:' -e 'SERIOUS:' rerun.out || exit 1
bash "$CASE_DIR/../../rerun_compare.sh" kelpixg.ht second.ht
