#!/usr/bin/env bash
# Scrolling a tall picture on a real terminal (tmux): the preview sweeps to
# the bottom and back, the keys move the screen, Home and End jump, and a
# resize in the middle redraws at once.
source "$(dirname "$0")/terminal_common.sh"

for i in $(seq 1 60); do printf '\033[%dmline %d\r\n' $((31 + i % 7)) "$i"; done >"$WORK/tall.ans"

start_pane 80 25
type_line "$B800 tall.ans; echo exit=\$?"
highest=$(watch_preview)
check "the preview sweeps down (line $highest seen on top)" [ "$highest" -gt 20 ]
check "and comes back to the top" wait_row_is 1 "line 1"
# The preview's last frame is on the screen, but on a busy machine the
# preview may not have ended yet, and its end takes any key: Space ends it
# then, and at rest it stops nothing, so End is never taken for that.
keys Space
keys End
check "End: the last rows" wait_row_is 25 "line 60"
check "End: line 36 on top" wait_row_is 1 "line 36"
keys Home
check "Home: back to the top" wait_row_is 1 "line 1"
keys Down
# Down gives 18 scan lines: the row nearest to them is the second.
check "Down: moves the screen by about a row" wait_row_is 1 "line 2"
top_is() { [ "$(row 1)" = "line $1" ]; }
check "Down: and no further" holds 0.5 top_is 2
top_at_least() { local t; t=$(top_line); [ -n "$t" ] && [ "$t" -ge "$1" ]; }
top_below() { local t; t=$(top_line); [ -n "$t" ] && [ "$t" -lt "$1" ]; }

# The 25 rows show consecutive lines of the picture.
consecutive() {
  local top
  top=$(top_line)
  [ -n "$top" ] || return 1
  for r in $(seq 1 25); do [ "$(row "$r")" = "line $((top + r - 1))" ] || return 1; done
}

keys PgDn
check "PgDn: a screenful further" eventually top_at_least 24
until_still
check "PgDn: the rows below follow" consecutive
keys Up Up Up Up
check "Up: back towards the top" eventually top_below 20
until_still
check "Up: the rows below follow" consecutive

# A smaller pane shows what size it needs, at once, and the picture again
# once it is large enough.
keys End
wait_row_is 1 "line 36"
tm resize-window -x 40 -y 10
check "resize: a notice at 40x10" wait_row 1 "b800 needs a terminal of 80x25 (this" 3
tm resize-window -x 80 -y 25
check "resize back: all 25 rows" wait_row_is 25 "line 60" 3
check "resize back: the top row stays" [ "$(row 1)" = "line 36" ]

keys Escape
check "Esc leaves" wait_text "exit=0"
check "shell is back" shell_is_back
summary
