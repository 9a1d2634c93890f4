#!/usr/bin/env bash
# A known picture on a real terminal (tmux): CP437 glyphs and the VGA's
# colours in 256 colours, in 24-bit colour and in the 16 ANSI colours;
# blinking text; and the 50-row display after F1 in the browser.
source "$(dirname "$0")/terminal_common.sh"

# Light red, brown on blue, blocks, blinking green on black, white on red.
printf '\033[1;31mRED\033[0m \033[44;33mYB\033[0m \333\262\261\260 \033[5;32mblinking\033[0m \033[1;37;41m\001\002\003\r\n' >"$WORK/pic.ans"

show() {
  type_line "$B800 pic.ans; echo exit=\$?"
  wait_text "RED YB"
}

start_pane 80 25
check "256 colours: picture shown" show
check "256 colours: glyphs of code page 437" wait_text "RED YB █▓▒░ "
check "256 colours: smileys and heart for 01h-03h" wait_text "☺☻♥"
check "256 colours: light red on black" expect_colours RED "38;5;203 48;5;16"
check "256 colours: brown on blue" expect_colours YB "38;5;130 48;5;19"
check "256 colours: white on red" expect_colours "☺" "38;5;231 48;5;124"
check "blinking text goes" wait_text "█▓▒░          ☺" 3
check "blinking text comes back" wait_text "blinking" 3
# It may have blinked off again by the next look: eventually, while it is on.
check "blinking text in green" eventually expect_colours blinking "38;5;34 48;5;16"
keys Escape
check "256 colours: Esc leaves" wait_text "exit=0"

EXTRA_ENV="COLORTERM=truecolor" start_pane 80 25
show
check "24-bit: light red" expect_colours RED "38;2;255;85;85 48;2;0;0;0"
check "24-bit: brown AA5500h on blue" expect_colours YB "38;2;170;85;0 48;2;0;0;170"
keys Escape
wait_text "exit=0"

# The 16 ANSI colours, where terminfo knows no more than 8 or 16.
start_pane 80 25
type_line "export TERM=xterm-16color"
show
check "16 colours: light red" expect_colours RED "91 40"
check "16 colours: brown is ANSI yellow, on blue" expect_colours YB "33 44"
keys Escape
wait_text "exit=0"

# Eight colours and no alternate screen (the Linux console's entry): bright
# by bold, and the screen cleared by hand on leaving.
start_pane 80 25
type_line "export TERM=linux; echo before-b800"
show
check "8 colours: light red is bold red" expect_colours RED "31 40"
bold_red() { screen_colours | grep -qF $'\e[1m\e[31m\e[40mRED'; }
check "8 colours: in bold" bold_red
keys Escape
check "8 colours: Esc leaves" wait_text "exit=0"
check "no alternate screen: the picture is cleared" [ -z "$(screen | grep -F 'RED YB')" ]

# No colours at all (a VT100): one line, exit code 2.
start_pane 80 25
type_line "TERM=vt100 $B800 pic.ans; echo exit=\$?"
check "no colours: one line and exit 2" wait_text "exit=2"
check "no colours: what it says" wait_text "b800: the terminal (TERM=vt100) shows no colours"
summary
