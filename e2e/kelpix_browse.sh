#!/bin/bash
# KELPIX on the example program, as a user drives it: the documentation opens
# at DOCUMENTATION, buttons are followed with the arrows and Enter and with
# the mouse, Esc goes back card by card, "/" finds a text on the card, "j"
# jumps to a card by name, F1 shows help, F2 prints through QXPRINTER, and
# quitting asks first.
#   e2e/kelpix_browse.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
build=$1
source_dir=$2
cp "$source_dir"/examples/calc/*.[ch] "$E2E_WORK/"
# The print command: keeps what it is given.
printf '#!/bin/sh\ncp "$1" "%s/printed.txt"\n' "$E2E_WORK" > "$E2E_WORK/print.sh"
chmod +x "$E2E_WORK/print.sh"

mkdir "$E2E_WORK/tmp"
e2e_start 80 25 env QXPRINTER="$E2E_WORK/print.sh" TMPDIR="$E2E_WORK/tmp" "$build/bin/kelpix" eval.c lexer.c main.c
e2e_wait "Total number of functions" || e2e_finish
e2e_expect "DOCUMENTATION"
e2e_expect "EscGoBack"

# Modules is the selected button; the next one is Functions.
e2e_keys Down
e2e_keys Enter
e2e_wait "Line Doc Calls Ref Lines Position" || e2e_finish
e2e_keys Enter                        # the first function of the table
e2e_wait "Function type: static long" || e2e_finish
e2e_expect "A number or a parenthesised expression."
e2e_expect "CALLED BY:-"
e2e_keys Enter                        # its first button: expression, which it calls
e2e_wait "Sums and differences, left to right." || e2e_finish
e2e_keys Escape
e2e_wait "A number or a parenthesised expression." || e2e_finish
e2e_keys Escape
e2e_wait "Line Doc Calls Ref Lines Position" || e2e_finish
e2e_keys Escape
e2e_wait "Total number of functions" || e2e_finish

# A click on a button follows it.
e2e_click_on_first_card_functions || e2e_finish

# Help, and back.
e2e_keys F1
e2e_wait_gone "Total number of functions" || e2e_finish
e2e_keys Escape
e2e_wait "Total number of functions" || e2e_finish

# "/" finds a function on the Functions card (the current button since the
# click); Enter then follows the button found.
e2e_keys Enter
e2e_wait "Line Doc Calls Ref Lines Position" || e2e_finish
e2e_keys /
e2e_wait "Find on this card" || e2e_finish
e2e_keys -l "term"
e2e_keys Enter
e2e_wait_gone "Find on this card" || e2e_finish
e2e_keys Enter
e2e_wait "Function type:" || e2e_finish
e2e_expect "term "
e2e_keys Escape
e2e_wait "Line Doc Calls Ref Lines Position" || e2e_finish
e2e_keys Escape
e2e_wait "Total number of functions" || e2e_finish

# "j" jumps by name: one match opens its card at once.
e2e_keys j
e2e_wait "Jump to a card by its name" || e2e_finish
e2e_keys -l "tokenize"
e2e_keys Enter
e2e_wait "Function type:" || e2e_finish
e2e_expect "tokenize   (lexer.c)"
e2e_keys Escape
e2e_wait "Total number of functions" || e2e_finish
# Two matches: a list, names beginning with the text first; its buttons
# open the documentation's cards, and Esc comes back to the list.
e2e_keys j
e2e_wait "Jump to a card by its name" || e2e_finish
e2e_keys -l "ex"
e2e_keys Enter
e2e_wait '2 cards are named like "ex"' || e2e_finish
e2e_expect 'Beginning with "ex" (1):'
e2e_expect 'Holding "ex" (1):'
[ "$(e2e_screen | grep -n 'expression (eval.c )' | cut -d: -f1)" -lt "$(e2e_screen | grep -n '   lexer.c' | cut -d: -f1)" ] ||
  { echo "prefix match not listed first" >&2; E2E_FAILED=1; }
e2e_keys Down
e2e_keys Enter
e2e_wait "Line Com Calls Refs" || e2e_finish
e2e_expect "tokenize"
e2e_keys Escape
e2e_wait '2 cards are named like "ex"' || e2e_finish
e2e_keys Escape
e2e_wait "Total number of functions" || e2e_finish
[ -z "$(ls "$E2E_WORK/tmp")" ] || { echo "the list's scratch document was left: $(ls "$E2E_WORK/tmp")" >&2; E2E_FAILED=1; }
# No match: a message, and the card stays.
e2e_keys j
e2e_wait "Jump to a card by its name" || e2e_finish
e2e_keys -l "zzz"
e2e_keys Enter
e2e_wait 'No card is named like "zzz"' || e2e_finish
e2e_keys Enter
e2e_wait_gone 'No card is named like' || e2e_finish
e2e_expect "Total number of functions"

# Printing the card through the print command.
e2e_keys F2
e2e_wait "Is the printer on?" || e2e_finish
e2e_keys y
for _ in $(seq 100); do [ -s "$E2E_WORK/printed.txt" ] && break; sleep 0.05; done
e2e_wait "Total number of functions"
grep -q "Total number of functions" "$E2E_WORK/printed.txt" 2>/dev/null || { echo "nothing printed" >&2; E2E_FAILED=1; }

# Leaving asks first; "n" shows DOCUMENTATION again, "y" ends.
e2e_keys Escape
e2e_wait "Sure you want to quit?" || e2e_finish
e2e_keys n
e2e_wait_gone "Sure you want to quit?"
e2e_wait "Total number of functions"
e2e_quit_kelpix
