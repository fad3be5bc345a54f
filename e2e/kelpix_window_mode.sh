#!/bin/bash
# KELPIX in window mode: title and status lines, a message box that goes on
# a key, the terminal restored after a SIGTERM, at 80x25 and 120x40.
#   e2e/kelpix_window_mode.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
build=$1
source_dir=$2
cp "$source_dir"/examples/calc/*.[ch] "$E2E_WORK/"
# A copy of the program without its data files beside it: the colour file
# is missing, which KELPIX says in a box once the screen is up.
mkdir -p "$E2E_WORK/bin"
cp "$build/bin/kelpix" "$E2E_WORK/bin/"

for size in "80 25" "120 40"; do
  set -- $size
  e2e_start "$1" "$2" env QXKIT=/nonexistent "$E2E_WORK/bin/kelpix" eval.c lexer.c main.c
  e2e_wait "Could not find qxcolor.dat, using default colors" || e2e_finish
  e2e_expect "Hit any key"
  e2e_expect "KELPIX v1.2"
  e2e_keys Space
  e2e_wait "Total number of functions" || e2e_finish
  e2e_expect "EscGoBack"
  e2e_signal TERM
  e2e_wait "Termination:SIGTERM ??exit"
  e2e_expect_restored
  e2e_tmux kill-server
done
e2e_finish
