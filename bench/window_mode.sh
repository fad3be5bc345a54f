#!/bin/bash
# Times plain window mode on the benchmark corpus, as a user at an 80x25
# terminal sees it: from the start of kelpix in a private tmux server to the
# first card of the documentation on the screen. Each message box that comes
# first is answered with a key as soon as the program waits for it; the time
# boxes stood waiting is counted apart and left out of the second figure.
#   bench/window_mode.sh KELPIX [RUNS] [extra kelpix options...]
# Prints "first card S s  without boxes S s  boxes N" for the best run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
kelpix=$(realpath "$1")
runs=${2:-3}
shift 2 || shift $#
source "$here/../e2e/lib.sh"
corpus=$here/corpus

now() { date +%s.%N; }

# One run: prints "wall waited boxes".
one_run() {
  e2e_start 80 25 sh -c "cd '$corpus' && exec '$kelpix' -O'$E2E_WORK/window.ht' -Ffiles.lst $*"
  local start pid="" waited=0 boxes=0 since switches
  start=$(now)
  while true; do
    [ -n "$pid" ] || pid=$(e2e_program_pid)
    if [ -n "$pid" ] && e2e_waiting_for_input "$pid"; then
      since=$(now)
      if e2e_screen | grep -qF "EscGoBack"; then break; fi
      # A message box: answered at once, as soon as it shows. A key that
      # came too early for the program is dropped by it; one more is sent.
      e2e_tmux send-keys -t 0 Space
      boxes=$((boxes + 1))
      switches=$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")
      for _ in $(seq 100); do
        [ "$(awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status")" = "$switches" ] || break
        sleep 0.002
      done
      waited=$(echo "$waited + $(now) - $since" | bc)
    else
      sleep 0.001
    fi
  done
  local wall
  wall=$(echo "$(now) - $start" | bc)
  e2e_tmux kill-server >/dev/null 2>&1 || true
  echo "$wall $waited $boxes"
}

best=""
for _ in $(seq "$runs"); do
  # The corpus read through first, as bench/run.sh does for every run.
  (cd "$corpus" && xargs cat < files.lst >/dev/null)
  read -r wall waited boxes < <(one_run "$@")
  net=$(echo "$wall - $waited" | bc)
  if [ -z "$best" ] || awk -v a="$net" -v b="$best" 'BEGIN { exit !(a < b) }'; then
    best=$net
    best_line=$(printf 'first card %6.3f s  without boxes %6.3f s  boxes %d' "$wall" "$net" "$boxes")
  fi
done
echo "$best_line"
