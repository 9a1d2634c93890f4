#!/usr/bin/env bash
# The PC screen in any terminal window (tmux): a pane too small shows the
# size it needs and the picture once it is large enough; a larger one shows
# the screen centred; the 50-line display scrolls without ever moving back a
# row; and iCE colours (--ice) give steady bright backgrounds.
source "$(dirname "$0")/terminal_common.sh"

printf '\033[1;33mtop left\r\n\r\n\033[0mfirst word' >"$WORK/small.ans"
mkdir -p "$WORK/art"
for i in $(seq 1 90); do printf '\033[%dmline %d\r\n' $((31 + i % 7)) "$i"; done >"$WORK/art/TALL.ANS"
# Bit 7 set on a blue background (SGR 5 and 44): blinking, or with --ice
# a light blue background that stays.
printf '\033[0mplain \033[5;37;44mBRIGHT\033[0m\r\n' >"$WORK/ice.ans"

start_pane 60 20
type_line "$B800 small.ans; echo exit=\$?"
check "small pane: the size it needs" wait_row 1 "b800 needs a terminal of 80x25 (this one is 60x20)"
check "small pane: no picture" [ -z "$(screen | grep -F 'top left')" ]
tm resize-window -x 80 -y 25
check "large enough: the picture" wait_row 1 "top left"
check "large enough: its third row" wait_row_is 3 "first word"

tm resize-window -x 100 -y 31
# (100 - 80) / 2 = 10 columns and (31 - 25) / 2 = 3 rows around it.
check "larger pane: centred, 3 rows down" wait_row_is 4 "          top left"
check "larger pane: and 10 columns in" wait_row_is 6 "          first word"
check "larger pane: blank above" [ -z "$(row 3)" ]
check "larger pane: in its colours" expect_colours "top left" "38;5;227 48;5;16"
keys Escape
check "Esc leaves" wait_text "exit=0"

# On an 80x50 pane, F1 asks for the 50-line display; Down glides the next
# picture on it, and its top row only ever moves down.
start_pane 80 50
type_line "cd art && $B800; echo exit=\$?"
wait_text " TALL.ANS"
top_at_least() { local t; t=$(top_line); [ -n "$t" ] && [ "$t" -ge "$1" ]; }
keys Down Enter
ROW_OFFSET=12
wait_row_is 1 "line 1"
keys Space F1 Escape
ROW_OFFSET=0
check "back in the browser" wait_text " TALL.ANS"
keys Enter
check "50 lines: the picture" wait_text "line 1"
# Stop the preview once it is seen moving, and wait until the screen is at
# rest: keys sent earlier may still be on their way on a busy machine, and a
# preview stopped late would be taken for a glide moving back. Then go to
# the top and glide.
check "50 lines: the preview moves" eventually top_at_least 2
keys Space
until_still
keys Home
check "50 lines: at the top" wait_row_is 1 "line 1"
until_still
check "50 lines: 50 rows" wait_row_is 50 "line 50"
keys Down Down Down
glides_forward() {
  local last=0 seen=0 end=$((SECONDS + 4)) top moves=0
  while [ $SECONDS -le $end ]; do
    top=$(top_line)
    [ -n "$top" ] || continue
    if [ "$top" -lt "$last" ]; then echo "moved back from line $last to $top"; return 1; fi
    [ "$top" -gt "$last" ] && moves=$((moves + 1))
    last=$top
    seen=$((seen + 1))
  done
  echo "top went to line $last in $moves moves ($seen looks)"
  [ "$last" -gt 3 ]
}
check "50 lines: Down glides and never moves back" glides_forward
keys Escape
wait_text " TALL.ANS"
keys Escape
check "Esc ends b800" wait_text "exit=0"

# iCE colours: with --ice the bit-7 word stays, on light blue; without it,
# it blinks on dark blue.
start_pane 80 25
type_line "$B800 --ice ice.ans; echo exit=\$?"
check "--ice: the word" wait_text "plain BRIGHT"
check "--ice: on light blue" expect_colours BRIGHT "38;5;248 48;5;63"
steady() {
  local end=$((SECONDS + 1))
  while [ $SECONDS -le $end ]; do
    screen | grep -qF "plain BRIGHT" || return 1
    sleep 0.05
  done
}
check "--ice: steady for over a second (blinks are half a second)" steady
keys Escape
check "--ice: Esc leaves" wait_text "exit=0"
type_line "clear; $B800 ice.ans; echo exit=\$?"
check "without --ice: on blue" eventually expect_colours BRIGHT "38;5;248 48;5;19"
check "without --ice: the word blinks" wait_row_is 1 "plain" 3
keys Escape
check "without --ice: Esc leaves" wait_text "exit=0"
summary
