# Helpers for driving a real program in a private tmux server, as a user
# would: start it in a pane of a given size, wait for text by polling the
# screen, type keys, click with SGR mouse reports, and read the screen back.
#   source e2e/lib.sh; e2e_start 80 25 /path/to/program args...
set -u

E2E_SOCKET="qx_e2e_$$_${RANDOM}"
E2E_WORK=$(mktemp -d)
E2E_FAILED=0

e2e_tmux() { tmux -L "$E2E_SOCKET" -f /dev/null "$@"; }

e2e_cleanup() {
  e2e_tmux kill-server >/dev/null 2>&1 || true
  rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT

# e2e_start COLUMNS ROWS COMMAND...: runs COMMAND in $E2E_WORK in a new pane;
# the pane stays after the program ends so its last screen can be read.
e2e_start() {
  local cols=$1 rows=$2
  shift 2
  local cmd
  printf -v cmd '%q ' "$@"
  # After the program: its exit status and whether the terminal is back in
  # its normal mode (line editing and echo on).
  cat > "$E2E_WORK/.session.sh" <<SESSION
export QXNODELAY=1 TERM=xterm-256color
$cmd
echo "[exit \$?]"
stty -a | tr ' ;' '\n\n' | grep -x -e '-\?icanon' -e '-\?echo' | tr '\n' ' '
echo '[tty]'
sleep 600
SESSION
  e2e_tmux new-session -d -x "$cols" -y "$rows" -c "$E2E_WORK" "bash $E2E_WORK/.session.sh"
  e2e_tmux set-option -g remain-on-exit on >/dev/null
}

e2e_screen() { e2e_tmux capture-pane -p -t 0 2>/dev/null; }

# e2e_alternate: 1 while the pane shows the alternate (full-screen) screen.
e2e_alternate() { e2e_tmux display-message -p -t 0 '#{alternate_on}'; }

# e2e_expect_restored: the program has ended and left the terminal as it
# found it: normal screen, line editing and echo on.
e2e_expect_restored() {
  e2e_wait "[tty]" 10 || return 1
  [ "$(e2e_alternate)" = 0 ] || { echo "still on the alternate screen" >&2; E2E_FAILED=1; }
  e2e_expect "icanon echo [tty]"
}

# e2e_wait TEXT [SECONDS]: polls the screen until TEXT (a fixed string) shows.
e2e_wait() {
  local text=$1 limit=${2:-10}
  local tries=$((limit * 20))
  while [ $tries -gt 0 ]; do
    if e2e_screen | grep -qF -- "$text"; then return 0; fi
    e2e_tmux has-session 2>/dev/null || break
    sleep 0.05
    tries=$((tries - 1))
  done
  echo "timed out waiting for: $text" >&2
  echo "---- screen ----" >&2
  e2e_screen >&2
  echo "----------------" >&2
  E2E_FAILED=1
  return 1
}

# e2e_wait_gone TEXT [SECONDS]: polls until TEXT is no longer on the screen.
e2e_wait_gone() {
  local text=$1 limit=${2:-10}
  local tries=$((limit * 20))
  while [ $tries -gt 0 ]; do
    if ! e2e_screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
    tries=$((tries - 1))
  done
  echo "timed out waiting for the end of: $text" >&2
  E2E_FAILED=1
  return 1
}

# e2e_signal SIG: sends SIG to the program running in this test's pane only.
e2e_signal() {
  local shell_pid
  shell_pid=$(e2e_tmux display-message -p -t 0 '#{pane_pid}')
  # While the program runs it is the pane shell's only child.
  pkill -"$1" -P "$shell_pid"
}

e2e_keys() { e2e_tmux send-keys -t 0 "$@"; }

# e2e_click COLUMN ROW: a left-button press and release at a cell (from 0),
# sent as an SGR mouse report.
e2e_click() {
  local col=$(($1 + 1)) row=$(($2 + 1))
  e2e_tmux send-keys -t 0 -l $'\e'"[<0;${col};${row}M"
  e2e_tmux send-keys -t 0 -l $'\e'"[<0;${col};${row}m"
}

# e2e_expect TEXT: the screen shows TEXT now.
e2e_expect() {
  if ! e2e_screen | grep -qF -- "$1"; then
    echo "expected on screen: $1" >&2
    e2e_screen >&2
    E2E_FAILED=1
  fi
}

# e2e_row N: the screen's row N (from 0).
e2e_row() { e2e_screen | sed -n "$(($1 + 1))p"; }

e2e_finish() { exit "$E2E_FAILED"; }
