#!/bin/bash
# KELPIX on an 80x24 terminal: the screen without its title line (the title
# goes to the terminal's title), buttons followed by key and by mouse at the
# rows shown; a terminal made too small shows a notice and acts on no key,
# and the whole screen comes back when it fits again.
#   e2e/kelpix_small_terminal.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
build=$1
source_dir=$2
cp "$source_dir"/examples/calc/*.[ch] "$E2E_WORK/"

e2e_start 80 24 "$build/bin/kelpix" eval.c lexer.c main.c
e2e_wait "Total number of functions" || e2e_finish
e2e_expect "EscGoBack"
case "$(e2e_tmux display-message -p -t 0 '#{pane_title}')" in
  *Documentation*) ;;
  *) echo "the title line did not go to the terminal's title" >&2; E2E_FAILED=1 ;;
esac
# The card's head line sits on the terminal's first row.
e2e_row 0 | grep -q "DOCUMENTATION" || { echo "row 0: $(e2e_row 0)" >&2; E2E_FAILED=1; }
e2e_row 23 | grep -q "EscGoBack" || { echo "row 23: $(e2e_row 23)" >&2; E2E_FAILED=1; }

e2e_keys Down
e2e_keys Enter
e2e_wait "Line Doc Calls Ref Lines Position" || e2e_finish
e2e_keys Escape
e2e_wait "Total number of functions" || e2e_finish

# A click lands on the row it is made on.
e2e_click_on_first_card_functions || e2e_finish

# Too small: a notice, and a key typed meanwhile waits for the screen.
e2e_tmux resize-window -t 0 -x 70 -y 20
e2e_wait "is too small" || e2e_finish
e2e_wait_gone "Total number of functions" || e2e_finish
e2e_keys Escape
e2e_tmux resize-window -t 0 -x 80 -y 24
e2e_wait "Sure you want to quit?" || e2e_finish
e2e_keys n
e2e_wait_gone "Sure you want to quit?" || e2e_finish
e2e_wait "Total number of functions" || e2e_finish
e2e_row 0 | grep -q "DOCUMENTATION" || { echo "row 0 after the resize: $(e2e_row 0)" >&2; E2E_FAILED=1; }
e2e_row 23 | grep -q "EscGoBack" || { echo "row 23 after the resize: $(e2e_row 23)" >&2; E2E_FAILED=1; }

# A larger terminal shows the whole screen, title line included.
e2e_tmux resize-window -t 0 -x 100 -y 30
e2e_wait "Total number of functions" || e2e_finish
for _ in $(seq 100); do e2e_row 1 | grep -q "DOCUMENTATION" && break; sleep 0.05; done
e2e_row 1 | grep -q "DOCUMENTATION" || { echo "row 1 at 100x30: $(e2e_row 1)" >&2; E2E_FAILED=1; }
e2e_row 24 | grep -q "EscGoBack" || { echo "row 24 at 100x30: $(e2e_row 24)" >&2; E2E_FAILED=1; }

e2e_quit_kelpix
