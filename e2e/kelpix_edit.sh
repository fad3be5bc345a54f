#!/bin/bash
# Editing a function in place, as a user does it on the example program: F5
# on a function's card, a line typed, F4, Esc and "y" to "OK to replace".
# The module then holds exactly the new text, the backup the old one, the
# browser is back on the card with the new comment, and the Functions table
# and the module card show the later functions' new line numbers. Once on
# the module as it is, once on a copy with CR LF line ends.
#   e2e/kelpix_edit.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
build=$1
source_dir=$2

edit_once() {
  local ends=$1 dir="$E2E_WORK/$1"
  mkdir -p "$dir"
  cp "$source_dir"/examples/calc/*.[ch] "$dir/"
  # The new comment line goes in above the comment of primary (line 11).
  sed '11i /* First. */' "$dir/eval.c" > "$dir/expected.c"
  if [ "$ends" = crlf ]; then
    sed -i 's/$/\r/' "$dir/eval.c" "$dir/expected.c"
  fi
  cp "$dir/eval.c" "$dir/original.c"

  e2e_start 80 25 bash -c "cd '$dir' && exec '$build/bin/kelpix' eval.c lexer.c main.c"
  e2e_wait "Total number of functions" || return 1
  e2e_keys Down
  e2e_keys Enter                       # Functions
  e2e_wait "Line Doc Calls Ref Lines Position" || return 1
  e2e_expect " term       (eval.c )   31"
  e2e_keys Enter                       # primary, the table's first function
  e2e_wait "A number or a parenthesised expression." || return 1
  e2e_keys F5
  e2e_wait "EDITING primary from file eval.c" || return 1
  e2e_expect "INS    Col: 1 Row:  1"
  e2e_expect "EscQuit  F1Help  F4Save  F9GetDoc  F8FrClp  F10DelLine"
  e2e_keys F9                          # the card's lines to pick from, and back
  e2e_wait "PICK FROM primary" || return 1
  e2e_keys Escape
  e2e_wait "EscQuit  F1Help  F4Save  F9GetDoc  F8FrClp  F10DelLine" || return 1
  e2e_keys -l "/* First. */"
  e2e_keys Enter
  e2e_wait "Col: 1 Row:  2" || return 1
  e2e_keys F4
  e2e_keys Escape
  e2e_wait "OK to replace eval.c" || return 1
  e2e_keys y
  e2e_wait "Backup on eval.QXB" || return 1
  e2e_keys Space
  # Back on the card, read again from the revised documentation file.
  e2e_wait "Comments (beg. only)" || return 1
  e2e_expect "primary    (eval.c )"
  e2e_expect "First."
  cmp -s "$dir/eval.c" "$dir/expected.c" || { echo "eval.c ($ends) is not the expected text" >&2; E2E_FAILED=1; }
  cmp -s "$dir/eval.QXB" "$dir/original.c" || { echo "eval.QXB ($ends) is not the original" >&2; E2E_FAILED=1; }

  e2e_keys Escape                      # the Functions table, read again
  e2e_wait "Line Doc Calls Ref Lines Position" || return 1
  e2e_expect " term       (eval.c )   32"
  e2e_keys Escape
  e2e_wait "Total number of functions" || return 1
  e2e_keys Up                          # from Functions, followed last, to Modules
  e2e_keys Enter
  e2e_wait "eval.c        85 lines" || return 1
  e2e_keys Enter                       # eval.c
  e2e_wait "No macros defined within eval.c" || return 1
  e2e_expect "term       (eval.c )   32"
  e2e_keys Escape
  e2e_keys Escape
  e2e_wait "Total number of functions" || return 1
  e2e_keys Escape
  e2e_wait "Sure you want to quit?" || return 1
  e2e_keys y
  e2e_expect_restored
}

edit_once lf
edit_once crlf
e2e_finish
