#!/bin/bash
# Keys and clicks reach a program as the PC pairs it expects, in a real
# terminal under tmux, and the terminal is restored when it ends.
#   e2e/terminal_keys.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/lib.sh"
build=$1

for size in "80 25" "120 40"; do
  set -- $size
  e2e_start "$1" "$2" "$build/e2e/qx_keyecho"
  e2e_wait "Key echo" || e2e_finish
  [ "$(e2e_alternate)" = 1 ] || { echo "not in full-screen mode" >&2; E2E_FAILED=1; }
  e2e_keys F1;        e2e_wait "key 0/59 shift 0"
  e2e_keys F10;       e2e_wait "key 0/68 shift 0"
  e2e_keys Up;        e2e_wait "key 0/72 shift 0"
  e2e_keys Down;      e2e_wait "key 0/80 shift 0"
  e2e_keys PageUp;    e2e_wait "key 0/73 shift 0"
  e2e_keys PageDown;  e2e_wait "key 0/81 shift 0"
  e2e_keys C-PageUp;  e2e_wait "key 0/132 shift 0"
  e2e_keys S-Up;      e2e_wait "key 56/72 shift 1"
  e2e_keys Enter;     e2e_wait "key 13/28 shift 0"
  e2e_keys a;         e2e_wait "key 97/30 shift 0"
  e2e_click 10 5;     e2e_wait "click column 10 row 5"
  e2e_keys Escape Escape
  e2e_expect_restored
  e2e_tmux kill-server
done
e2e_finish
