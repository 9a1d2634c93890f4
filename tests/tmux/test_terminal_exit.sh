#!/usr/bin/env bash
# Every way out of b800 on a real terminal (tmux) gives the shell back its
# screen, cursor, echo and modes: Esc, Ctrl-C, SIGTERM, SIGHUP, and job
# control in between: stops, bg, fg, SIGSTOP, a start in the background.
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

# Sent on in the background: b800 waits there without taking the terminal
# back; fg brings it to the front, in raw mode (Esc works) and redrawn.
process_state() { awk '{print $3}' "/proc/$1/stat" 2>/dev/null; }
sleeping() { [ "$(process_state "$1")" = S ]; }
open_picture
pid=$(b800_pid)
kill -TSTP "$pid"
wait_text "Stopped"
tm send-keys C-u
type_line "bg"
check "bg: running again in the background" eventually sleeping "$pid"
check "bg: the shell keeps its screen" wait_flag '#{alternate_on}' 0
check "bg: and its modes" shell_is_back
type_line "fg; echo bgfgexit=\$?"
check "bg, fg: the picture is redrawn" wait_text "RED YB"
check "bg, fg: alternate screen again" wait_flag '#{alternate_on}' 1
keys Escape
check "bg, fg, Esc: exit code 0" wait_text "bgfgexit=0"
check "bg, fg: shell is back" shell_is_back

# Stopped by SIGSTOP, which no program can catch: continued in the
# foreground, b800 takes raw mode again and redraws everything.
open_picture
pid=$(b800_pid)
kill -STOP "$pid"
check "SIGSTOP: the shell reports the stop" wait_text "Stopped"
tm send-keys C-u
type_line "clear; fg; echo stopexit=\$?"
check "SIGSTOP, fg: the picture is redrawn" wait_text "RED YB"
keys Escape
check "SIGSTOP, fg, Esc: exit code 0" wait_text "stopexit=0"
check "SIGSTOP, fg: shell is back" shell_is_back

# Started in the background, b800 leaves the terminal alone until fg.
type_line "$B800 pic.ans &"
eventually b800_pid >/dev/null
pid=$(b800_pid)
check "started in the background: waiting" eventually sleeping "$pid"
check "started in the background: the shell keeps its screen" wait_flag '#{alternate_on}' 0
check "started in the background: and its modes" shell_is_back
type_line "fg; echo bgstartexit=\$?"
check "started in the background, fg: the picture is shown" wait_text "RED YB"
keys Escape
check "started in the background, fg, Esc: exit code 0" wait_text "bgstartexit=0"
check "started in the background: shell is back" shell_is_back

# A control sequence with an intermediate byte (here ESC [ SP A) is
# dropped, and the keys after it still work.
open_picture
tm send-keys -H 1b 5b 20 41
tm send-keys -H 9b 23 52
keys Escape
check "ESC [ SP A and CSI # R dropped, then Esc: exit code 0" wait_text "exit=0"
check "after them: shell is back" shell_is_back

# Sequences of no key's form (an empty or long CSI u, ESC [ ~, a ~ number no
# key has, Alt and the Linux console's F1) give nothing, and Esc still ends.
type_line "$B800 pic.ans; echo keysexit=\$?"
wait_text "RED YB" && wait_flag '#{alternate_on}' 1
tm send-keys -H 1b 5b 3b 75
tm send-keys -H 1b 5b $(printf '35 %.0s' $(seq 40)) 75
tm send-keys -H 1b 5b 7e 1b 5b 32 37 7e
tm send-keys -H 1b 1b 5b 5b 41
keys Escape
check "CSI u, ESC [ ~, ESC [ 27 ~, ESC ESC [ [ A dropped, then Esc: exit code 0" wait_text "keysexit=0"
check "after them too: shell is back" shell_is_back

summary
