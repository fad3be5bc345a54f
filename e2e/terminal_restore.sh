#!/bin/bash
# However a program in window mode ends (normally, by SIGTERM, by a fault, by Ctrl-C),
# the terminal is back in its normal mode; a terminal smaller than 80x25 gets
# a message naming the size needed and the program runs in text mode.
#   e2e/terminal_restore.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
build=$1

e2e_start 80 25 "$build/e2e/qx_keyecho"
e2e_wait "Key echo" || e2e_finish
e2e_signal TERM
e2e_wait "Termination:SIGTERM ??exit"
e2e_expect_restored
e2e_tmux kill-server

# A fault is handled on the signal stack with async-signal-safe calls only.
e2e_start 80 25 "$build/e2e/qx_keyecho"
e2e_wait "Key echo" || e2e_finish
e2e_signal SEGV
e2e_wait "Termination:Segment violation"
e2e_wait "[exit 1]" || { echo "no exit status 1 after the fault" >&2; E2E_FAILED=1; }
e2e_expect_restored
e2e_tmux kill-server

e2e_start 80 25 "$build/e2e/qx_keyecho"
e2e_wait "Key echo" || e2e_finish
e2e_keys C-c
e2e_wait "Termination:Ctl C"
e2e_expect_restored
e2e_tmux kill-server

# A terminal that cannot place the cursor gets text mode and a message.
e2e_start 80 25 env TERM=dumb "$build/e2e/qx_keyecho"
e2e_wait "cannot place the cursor"
e2e_wait "Termination:no window mode"
e2e_expect_restored
e2e_tmux kill-server

e2e_start 70 20 "$build/e2e/qx_keyecho"
e2e_wait "window mode needs at least 80"
e2e_wait "Termination:no window mode"
e2e_expect_restored
e2e_finish
