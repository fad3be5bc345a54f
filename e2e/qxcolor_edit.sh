#!/bin/bash
# QXCOLOR in a folder with a copy of the installed colour file: a new
# foreground typed for a role shows at once in the preview, F4 saves it, Esc
# leaves; the file then differs in that number (and the date of the save),
# and KELPIX started afterwards in that folder draws the role in the colour.
#   e2e/qxcolor_edit.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
build=$1
source_dir=$2
cp "$build/bin/qxcolor.dat" "$E2E_WORK/qxcolor.dat"
cp "$build/bin/qxcolor.dat" "$E2E_WORK/original.dat"
cp "$source_dir"/examples/calc/*.[ch] "$E2E_WORK/"

# The preview's row of a role, with its colours as escape sequences: the
# text after the last colour codes before the role's name.
preview_codes() {
  e2e_tmux capture-pane -e -p -t 0 | sed -n "$1p" | grep -o $'\e\\[[0-9;]*m\e\\[[0-9;]*m'"$2" | tail -1 |
    sed "s/$2//" | cat -v
}

e2e_start 80 25 "$build/bin/qxcolor" -t
e2e_wait "Colour Definition" || e2e_finish
e2e_wait "External HT = AS IS" || e2e_finish
e2e_expect "EscDone  F1Help  F2Print  F3MoreHelp  F4Save"
# Inactive buttons is the table's second row, screen row 4; its preview
# shows 0 on 7 (black on grey).
[ "$(preview_codes 5 'Inactive buttons:')" = '^[[30m^[[47m' ] ||
  { echo "preview before: $(preview_codes 5 'Inactive buttons:')" >&2; E2E_FAILED=1; }

e2e_keys Down
e2e_keys 1
e2e_keys 2
e2e_keys Enter
e2e_wait "Inactive buttons:   12" || e2e_finish
# 12 is light red: the preview changed colour at once.
for _ in $(seq 50); do [ "$(preview_codes 5 'Inactive buttons:')" = '^[[91m^[[47m' ] && break; sleep 0.05; done
[ "$(preview_codes 5 'Inactive buttons:')" = '^[[91m^[[47m' ] ||
  { echo "preview after: $(preview_codes 5 'Inactive buttons:')" >&2; E2E_FAILED=1; }

# A refused value: -1 belongs to External HT files only.
e2e_keys Up
e2e_keys -- -
e2e_keys 1
e2e_keys Enter
e2e_wait "Value of -1 is legal only for External HT" || e2e_finish
e2e_keys Enter
e2e_wait_gone "Value of -1 is legal only for External HT"

e2e_keys F4
e2e_keys Escape
e2e_wait "Completion of QXCOLOR." || e2e_finish
e2e_expect_restored
[ -s "$E2E_WORK/color.trc" ] || { echo "no color.trc" >&2; E2E_FAILED=1; }

# The file differs in the header's date and that one number.
changed=$(diff "$E2E_WORK/original.dat" "$E2E_WORK/qxcolor.dat" | grep '^>' )
expected_row="> $(grep Inactive_buttons "$E2E_WORK/original.dat" | sed 's/    0          7/   12          7/')"
[ "$(echo "$changed" | sed -n 2p)" = "$expected_row" ] || { echo "saved: $changed" >&2; E2E_FAILED=1; }
[ "$(echo "$changed" | wc -l)" = 2 ] || { echo "more changed: $changed" >&2; E2E_FAILED=1; }
echo "$changed" | head -1 | grep -q '^> \*Colour Definition\* ' || { echo "header: $changed" >&2; E2E_FAILED=1; }

# KELPIX in that folder draws its other buttons in light red on grey.
e2e_start 80 25 "$build/bin/kelpix" eval.c lexer.c main.c
e2e_wait "Total number of functions" || e2e_finish
row=$(e2e_screen | grep -n "^   Functions" | cut -d: -f1)
e2e_tmux capture-pane -e -p -t 0 | sed -n "${row}p" | grep -q $'\e\\[91m\e\\[47mFunctions' ||
  { echo "KELPIX row: $(e2e_tmux capture-pane -e -p -t 0 | sed -n "${row}p" | cat -v)" >&2; E2E_FAILED=1; }
e2e_keys Escape
e2e_wait "Sure you want to quit?" || e2e_finish
e2e_keys y
e2e_wait "Completion of KELPIX."
e2e_finish
