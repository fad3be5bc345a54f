# Helpers for driving a real program in a private tmux server, as a user
# would: start it in a pane of a given size, wait for text by polling the
# screen, type keys, click with SGR mouse reports, and read the screen back.
#   source e2e/lib.sh; e2e_start 80 25 /path/to/program args...
set -u

# Each program gets a server of its own: a server just killed may still be
# going away, and a new one on its socket would be taken down with it.
E2E_SOCKETS=()
e2e_new_server() {
  E2E_SOCKET="qx_e2e_$$_${RANDOM}_${#E2E_SOCKETS[@]}"
  E2E_SOCKETS+=("$E2E_SOCKET")
}
e2e_new_server
E2E_WORK=$(mktemp -d)
E2E_FAILED=0

e2e_tmux() { tmux -L "$E2E_SOCKET" -f /dev/null "$@"; }

e2e_cleanup() {
  local socket
  for socket in "${E2E_SOCKETS[@]}"; do tmux -L "$socket" -f /dev/null kill-server >/dev/null 2>&1 || true; done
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
  e2e_new_server
  e2e_tmux new-session -d -x "$cols" -y "$rows" -c "$E2E_WORK" "bash $E2E_WORK/.session.sh" \; \
    set-option -g remain-on-exit on >/dev/null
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

# The program running in the pane: the pane shell's child, other than the
# sleep that keeps the pane after it.
e2e_program_pid() {
  local shell_pid p
  shell_pid=$(e2e_tmux display-message -p -t 0 '#{pane_pid}' 2>/dev/null) || return 0
  for p in $(pgrep -P "$shell_pid"); do
    if [ "$(cat "/proc/$p/comm" 2>/dev/null)" != sleep ]; then
      echo "$p"
      return 0
    fi
  done
}

# Whether the process is blocked waiting for input with no time limit: in
# poll or ppoll without a timeout, in select without one, or reading
# standard input.
e2e_waiting_for_input() {
  local nr a1 a2 a3 a4 a5 rest
  read -r nr a1 a2 a3 a4 a5 rest <"/proc/$1/syscall" 2>/dev/null || return 1
  case $nr in
    7) [ "$a3" = 0xffffffff ] ;;
    271) [ "$a3" = 0x0 ] ;;
    23) [ "$a5" = 0x0 ] ;;
    0) [ "$a1" = 0x0 ] ;;
    *) return 1 ;;
  esac
}

# e2e_idle: waits (at most 5 s) until the program has taken what was sent to
# it last and waits for input again. The programs drop keys typed ahead of
# what they show, so a key sent while the program is still drawing would be
# lost; a user only types once the screen is there. When the process cannot
# be watched this way, it carries on at once.
E2E_LAST_WAIT=""
e2e_idle() {
  local pid tries=500 switches
  pid=$(e2e_program_pid)
  [ -n "$pid" ] && [ -r "/proc/$pid/syscall" ] || return 0
  while [ $tries -gt 0 ]; do
    switches=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    [ -n "$switches" ] || return 0
    # It has blocked again since the last wait seen, and blocks for input.
    if [ "$pid:$switches" != "$E2E_LAST_WAIT" ] && e2e_waiting_for_input "$pid"; then
      E2E_LAST_WAIT="$pid:$switches"
      return 0
    fi
    sleep 0.01
    tries=$((tries - 1))
  done
}

e2e_keys() {
  e2e_idle
  e2e_tmux send-keys -t 0 "$@"
}

# e2e_click COLUMN ROW: a left-button press and release at a cell (from 0),
# sent as an SGR mouse report.
e2e_click() {
  local col=$(($1 + 1)) row=$(($2 + 1))
  e2e_idle
  e2e_tmux send-keys -t 0 -l $'\e'"[<0;${col};${row}M"
  e2e_tmux send-keys -t 0 -l $'\e'"[<0;${col};${row}m"
}

# e2e_click_on_first_card_functions: on the first card, a click on its
# Functions button opens the Functions card, and Esc comes back.
e2e_click_on_first_card_functions() {
  local row
  row=$(e2e_screen | grep -n "^   Functions" | cut -d: -f1)
  e2e_click 5 $((row - 1))
  e2e_wait "Line Doc Calls Ref Lines Position" || return 1
  e2e_keys Escape
  e2e_wait "Total number of functions"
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

# e2e_quit_kelpix: leaves KELPIX from its first card, answers that it is
# sure, and checks the terminal is restored; ends the test.
e2e_quit_kelpix() {
  e2e_keys Escape
  e2e_wait "Sure you want to quit?" || e2e_finish
  e2e_keys y
  e2e_wait "Completion of KELPIX."
  e2e_expect_restored
  e2e_finish
}
