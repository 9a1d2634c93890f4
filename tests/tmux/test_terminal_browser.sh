#!/usr/bin/env bash
# The browser on a real terminal (tmux), as a new user meets it: the banner
# and the list, the selection moving, a picture opened and left, F1 and the
# 50-row display on a 50-row terminal, and Esc back to the shell.
source "$(dirname "$0")/terminal_common.sh"

mkdir -p "$WORK/art/SUB"
printf '\033[1;33mshort picture\r\n' >"$WORK/art/A.ANS"
for i in $(seq 1 60); do printf '\033[%dmline %d\r\n' $((31 + i % 7)) "$i"; done >"$WORK/art/TALL.ANS"

# The list entry NAME is drawn selected (black on light grey) or not.
selected() { [ "$(colours_of "$1")" = "38;5;16 48;5;248" ]; }
not_selected() { ! selected "$1"; }
row_empty() { [ -z "$(row "$1")" ]; }
fifty_from_top() { [ "$(row 1)" = "line 1" ] && [ "$(row 50)" = "line 50" ]; }

start_pane 80 50
type_line "cd art && $B800; echo exit=\$?"
check "banner drawn in box characters" wait_text "╔════"
check "the list shows the parent directory" wait_text " ..              DIR"
check "then the subdirectory" wait_text " SUB             DIR"
check "then the files" wait_text " TALL.ANS"
check "then the drives" wait_text " A:              Drive"
check "the first entry is selected" selected ".."
check "the others are not" eventually not_selected SUB
keys Down Down
check "Down moves the selection" eventually selected "A.ANS"
check "and leaves the first entry" eventually not_selected ..

keys Enter
check "Enter opens the picture" wait_text "short picture"
check "in its colours" expect_colours "short picture" "38;5;227 48;5;16"
keys Escape
check "Esc goes back to the browser" wait_text " TALL.ANS"
check "with the same selection" eventually selected "A.ANS"

# On 80x25 (centred in the 50-row pane), F1 in a tall picture asks for 50
# rows for the next ones.
keys Down Enter
ROW_OFFSET=12
# F1 counts only once the preview is over (a key during it only stops it).
highest=$(watch_preview)
check "the tall picture's preview sweeps down (line $highest seen on top)" [ "$highest" -gt 20 ]
check "and back up" wait_row_is 1 "line 1"
check "on 25 rows" wait_row_is 25 "line 25"
check "nothing below row 25" row_empty 26
keys F1 Escape
check "back in the browser" wait_text " TALL.ANS"
ROW_OFFSET=0
keys Enter
check "the next picture shows 50 rows from its top" eventually fifty_from_top
keys Escape
check "browser again" wait_text " TALL.ANS"
ROW_OFFSET=12
check "on 25 rows: the 50-row screen is gone" eventually row_empty 30
keys Escape
check "Esc in the browser ends b800" wait_text "exit=0"
check "shell is back" shell_is_back
summary
