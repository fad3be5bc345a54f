#!/bin/bash
# KELPIX on the example program: F7 on a function card shows its call tree
# and Esc comes back; F6 opens the pick window, where two lines marked with
# F6 go to the clipboard with F7; a rerun with -R shows the tree carried over
# from the former file on F7 without writing it again.
#   e2e/kelpix_hierarchy_clipboard.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
build=$1
source_dir=$2
cp "$source_dir"/examples/calc/*.[ch] "$E2E_WORK/"
doc="$E2E_WORK/kelpixg.ht"

# From DOCUMENTATION to the card of primary, which calls two functions.
open_primary() {
  e2e_wait "Total number of functions" || e2e_finish
  e2e_keys Down
  e2e_keys Enter
  e2e_wait "Line Doc Calls Ref Lines Position" || e2e_finish
  e2e_keys Enter
  e2e_wait "A number or a parenthesised expression." || e2e_finish
  e2e_expect "F7Hierarchy"
}

# The tree: primary at level 0, its callees below, annotations at column 55.
expect_tree() {
  e2e_wait "Hierarchy from primary" || e2e_finish
  e2e_expect "primary                                                (eval.c)"
  e2e_expect "    expression                                         (eval.c)"
  e2e_expect "            primary                                     - see above"
  e2e_expect "            report                                     (eval.c)"
  e2e_expect "    report                                              - see above"
}

quit() {
  e2e_keys Escape
  e2e_wait "Line Doc Calls Ref Lines Position" || e2e_finish
  e2e_keys Escape
  e2e_wait "Total number of functions" || e2e_finish
  e2e_keys Escape
  e2e_wait "Sure you want to quit?" || e2e_finish
  e2e_keys y
  e2e_wait "Completion of KELPIX." || e2e_finish
}

e2e_start 80 25 "$build/bin/kelpix" eval.c lexer.c main.c
open_primary
e2e_keys F7
expect_tree
e2e_keys Escape
e2e_wait "A number or a parenthesised expression." || e2e_finish
e2e_wait_gone "Hierarchy from primary" || e2e_finish

e2e_keys F6
e2e_wait "PICK FROM primary    (eval.c )" || e2e_finish
e2e_expect "EscQuit"
e2e_expect "Row:  1"
e2e_keys F6
e2e_keys F6
e2e_wait "Row:  3" || e2e_finish
e2e_keys F7
e2e_keys Escape
e2e_wait_gone "PICK FROM" || e2e_finish
printf ' Function type: static long\n Arguments:     void\n' > "$E2E_WORK/expected_clipboard"
cmp "$E2E_WORK/expected_clipboard" "$E2E_WORK/clipboar" || { echo "clipboard differs" >&2; E2E_FAILED=1; }
quit
e2e_expect_restored

# The rerun carries the tree over; F7 finds it and writes nothing.
e2e_start 80 25 "$build/bin/kelpix" -R
open_primary
size=$(stat -c %s "$doc")
grep -c "^#Hierarchy from primary#" "$doc" | grep -qx 1 || { echo "tree not carried over" >&2; E2E_FAILED=1; }
e2e_keys F7
expect_tree
[ "$(stat -c %s "$doc")" = "$size" ] || { echo "F7 after the rerun wrote to the file" >&2; E2E_FAILED=1; }
e2e_keys Escape
e2e_wait "A number or a parenthesised expression." || e2e_finish
cmp "$E2E_WORK/expected_clipboard" "$E2E_WORK/clipboar" || { echo "the rerun changed the clipboard" >&2; E2E_FAILED=1; }
quit
e2e_expect_restored
e2e_finish
