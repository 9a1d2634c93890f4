#!/usr/bin/env bash
# The terminal display live, in tmux: bytes written to the terminal and CPU
# time of b800 while the preview sweeps a tall picture, while keys scroll
# it, and while it sits idle; against what a full redraw of every cell each
# frame would write. Run on demand: bench/bench_terminal.sh build/b800
set -eu
B800=$(readlink -f "$1")
WORK=$(mktemp -d)
SOCKET="b800-bench-$$"
tm() { env -u TMUX tmux -L "$SOCKET" -f /dev/null "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$WORK"' EXIT
TICK=$(getconf CLK_TCK)

# 200 rows of shaded blocks and letters in changing colours.
mkdir "$WORK/art"
awk 'BEGIN {
  srand(800); split("░ ▒ ▓ █ ▄ ▀", shade, " ");
  for (r = 0; r < 200; r++) {
    line = "";
    for (c = 0; c < 80; c++) {
      if (rand() < 0.17) line = line sprintf("\033[%d;%d;%dm", (rand() < 0.5) ? 1 : 22, 30 + int(rand() * 8), 40 + int(rand() * 8));
      line = line ((rand() < 0.2) ? sprintf("%c", 97 + int(rand() * 26)) : shade[1 + int(rand() * 6)]);
    }
    printf "%s\r\n", line;
  }
}' | iconv -f UTF-8 -t CP437 >"$WORK/art/tall.ans"

tm new-session -d -x 80 -y 25 "env -i PATH=$PATH HOME=$WORK HISTFILE=/dev/null TERM=${BENCH_TERM:-xterm-256color} ${BENCH_ENV:-} LANG=C.UTF-8 bash --norc --noprofile -i"
tm set-option -g status off
sleep 0.5
mkdir "$WORK/record"
tm pipe-pane -o "cat >$WORK/record/out.bin"
sleep 0.2
bytes() { stat -c %s "$WORK/record/out.bin"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
now_ms() { date +%s%3N; }

find_pid() {
  for _ in $(seq 1 100); do
    # The pane's processes and their children.
    local pane candidates
    pane=$(tm display -p '#{pane_pid}')
    candidates="$pane $(ps -o pid= --ppid "$pane" || true)"
    for c in $candidates; do candidates="$candidates $(ps -o pid= --ppid "$c" || true)"; done
    for PID in $candidates; do
      [ "$(readlink "/proc/$PID/exe" 2>/dev/null)" = "$B800" ] && return 0
    done
    sleep 0.02
  done
  echo "b800 did not start" >&2
  tm capture-pane -p >&2
  exit 1
}

# A full redraw of the picture: its first frame, opened directly.
start_bytes=$(bytes)
tm send-keys "cd $WORK/art && $B800 tall.ans" Enter
find_pid
sleep 0.15
picture_frame=$(( $(bytes) - start_bytes ))
tm send-keys Escape
sleep 0.5

start_bytes=$(bytes)
tm send-keys "$B800" Enter
find_pid
sleep 0.3
first=$(( $(bytes) - start_bytes ))

phase() { # phase NAME SECONDS [KEYS...]: bytes and CPU over SECONDS
  local name=$1 seconds=$2 b0 c0 t0 b1 c1 t1 frames
  shift 2
  b0=$(bytes); c0=$(cpu_ticks); t0=$(now_ms)
  if [ $# -gt 0 ]; then
    local gap
    gap=$(awk -v s="$seconds" -v n=$# 'BEGIN { printf "%.3f", s / n }')
    for k in "$@"; do tm send-keys "$k"; sleep "$gap"; done
  else
    sleep "$seconds"
  fi
  b1=$(bytes); c1=$(cpu_ticks); t1=$(now_ms)
  frames=$(( (t1 - t0) * 70086 / 1000000 ))
  awk -v n="$name" -v b=$((b1 - b0)) -v c=$((c1 - c0)) -v t=$((t1 - t0)) -v f="$frames" -v full="$first" -v tick="$TICK" 'BEGIN {
    printf "%-22s %6.2f s %9d bytes  %8.0f bytes/s  %7.1f bytes/frame  full redraws: %9.0f bytes/s  CPU %5.1f%%\n",
      n, t / 1000, b, b * 1000 / t, b / f, full * f * 1000 / t, c / tick * 100000 / t }'
}

echo "full redraw: browser $first bytes, picture $picture_frame bytes (the 'full redraws' column)"
first=$picture_frame
phase "browser idle" 5
phase "browser Down, Up" 2 Down Up Down Up Down
tm send-keys Home Down
sleep 0.5
tm send-keys Enter
phase "preview (1 row/frame)" 7
phase "viewer idle" 5
phase "Down presses" 4 Down Down Down Down Down Down Down Down
phase "PgDn/PgUp presses" 4 PgDn PgDn PgUp PgUp PgDn PgUp
phase "viewer idle after keys" 5
tm send-keys Escape
sleep 0.5
tm send-keys Escape
