#!/usr/bin/env bash
# A picture with colours of its own (an XBin's palette) on a real terminal
# (tmux): exactly those colours in 24-bit colour, the nearest in 256.
source "$(dirname "$0")/terminal_common.sh"

# XBin, 80 x 1, a palette and no font: colour 1 is 3F 20 00 (FF8200h), colour
# 2 is 00 15 2A (0055AAh); "ORANGE" in colour 1 on colour 2, the rest blank.
{
  printf 'XBIN\032\120\000\001\000\020\001'
  printf '\000\000\000'
  printf '\077\040\000'
  printf '\000\025\052'
  for _ in $(seq 3 15); do printf '\052\052\052'; done
  for c in O R A N G E; do printf '%s\041' "$c"; done
  for _ in $(seq 7 80); do printf ' \000'; done
} >"$WORK/own.xb"

EXTRA_ENV="COLORTERM=truecolor" start_pane 80 25
type_line "$B800 own.xb; echo exit=\$?"
check "24-bit: the picture shown" wait_text "ORANGE"
check "24-bit: its own colours exactly" expect_colours ORANGE "38;2;255;130;0 48;2;0;85;170"
keys Escape
check "24-bit: Esc leaves" wait_text "exit=0"

start_pane 80 25
type_line "$B800 own.xb; echo exit=\$?"
wait_text "ORANGE"
check "256 colours: the nearest of the cube" expect_colours ORANGE "38;5;208 48;5;25"
keys Escape
wait_text "exit=0"

summary
