#!/usr/bin/env bash
# Every way out of b800 on a real terminal (tmux) gives the shell back its
# screen, cursor, echo and modes: Esc, Ctrl-C, SIGTERM, SIGHUP, and a stop
# (SIGTSTP) and fg in between.
source "$(dirname "$0")/terminal_common.sh"

printf '\033[1;31mRED\033[0m \033[44;33mYB\033[0m \333\262\261\260\r\n' >"$WORK/pic.ans"
start_pane 80 25
check "the shell works before" shell_is_back

open_picture() {
  type_line "$B800 pic.ans; echo exit=\$?"
  wait_text "RED YB" && wait_flag '#{alternate_on}' 1 && wait_flag '#{cursor_flag}' 0
}

check "picture shown on the alternate screen, cursor hidden" open_picture
keys Escape
check "Esc: exit code 0" wait_text "exit=0"
check "Esc: shell is back" shell_is_back

open_picture
keys C-c
check "Ctrl-C: exit code 255" wait_text "exit=255"
check "Ctrl-C: shell is back" shell_is_back

for sig in TERM HUP; do
  open_picture
  pid=$(b800_pid)
  kill -"$sig" "$pid"
  code=$((128 + $(kill -l "$sig")))
  check "SIG$sig: ended by the signal" wait_text "exit=$code"
  check "SIG$sig: shell is back" shell_is_back
done

# Stopped from outside: the shell gets the terminal while b800 waits, and
# fg brings the picture back, redrawn.
open_picture
pid=$(b800_pid)
kill -TSTP "$pid"
check "SIGTSTP: the shell reports the stop" wait_text "Stopped"
check "SIGTSTP: shell is back while stopped" shell_is_back
type_line "fg; echo fgexit=\$?"
check "fg: the picture is redrawn" wait_text "RED YB"
check "fg: alternate screen again" wait_flag '#{alternate_on}' 1
keys Escape
check "after fg, Esc: exit code 0" wait_text "fgexit=0"
check "after fg: shell is back" shell_is_back

summary
