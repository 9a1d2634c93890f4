#!/usr/bin/env bash
# The whole picture on a real terminal (tmux): a picture whose SAUCE record
# sets the iCE flag shows bright backgrounds and does not blink, one without
# it blinks; a picture wider than the screen goes sideways with Right to its
# last columns.
source "$(dirname "$0")/terminal_common.sh"

# The 128 bytes of a SAUCE record of a character picture: sauce FLAGS WIDTH.
sauce() {
  printf 'SAUCE00%83s' ''
  printf '\0\0\0\0\001\001'
  printf "\\$(printf %03o $(($2 & 255)))\\$(printf %03o $(($2 >> 8)))"
  printf '\0\0\0\0\0\0\0'
  printf "\\$(printf %03o "$1")"
  printf '\0%.0s' {1..22}
}

# Blink and red background: with the iCE flag, bright red behind, steady.
{ printf '\033[5;41;37mICE\033[0m\r\n\032'; sauce 1 80; } >"$WORK/ice.ans"
{ printf '\033[5;41;37mBLINKS\033[0m\r\n\032'; sauce 0 80; } >"$WORK/blink.ans"
# 120 columns, 3 rows, no line ends: the width wraps it; the last 8 columns
# of the first row say where the row ends.
{
  for r in 1 2 3; do printf 'L%.0s' {1..112}; printf 'END-ROW%s' "$r"; done
  printf '\032'
  sauce 0 120
} >"$WORK/wide.ans"

EXTRA_ENV="COLORTERM=truecolor" start_pane 100 30
type_line "$B800 ice.ans; echo exit=\$?"
check "iCE: shown" wait_text "ICE"
check "iCE: bright red background, no blink" expect_colours ICE "38;2;170;170;170 48;2;255;85;85"
shows_ice() { screen | grep -qF ICE; }
check "iCE: it stays through blink phases" holds 1.5 shows_ice
keys Escape
check "iCE: Esc leaves" wait_text "exit=0"

type_line "$B800 blink.ans; echo exit=\$?"
check "no flag: shown" wait_text "BLINKS"
hides_blinks() { ! screen | grep -qF BLINKS; }
check "no flag: the text blinks" eventually hides_blinks
check "no flag: dark red background" eventually expect_colours BLINKS "38;2;170;170;170 48;2;170;0;0"
keys Escape
wait_text "exit=0"

type_line "$B800 wide.ans; echo exit=\$?"
check "wide: the left edge first" wait_text "LLLLLLLL"
check "wide: the row's end is off the screen" [ -z "$(screen | grep -F 'END-ROW1')" ]
# One press glides 18 dots (3 a step, friction every third): 30 of them
# pass the 360 dots to the right edge, where the picture stops.
for _ in $(seq 30); do keys Right; sleep 0.05; done
check "wide: Right brings its last columns" wait_text "END-ROW1"
check "wide: and its first are gone" [ -z "$(screen | grep -F 'LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL')" ]
keys Escape
check "wide: Esc leaves" wait_text "exit=0"
summary
