# Shared by the terminal display's tmux tests (sourced, not run): a private
# tmux server with one pane running an interactive shell, key sending, and
# screen reads that poll until the expected text appears.
# Usage in a test: source it, then start_pane COLUMNS ROWS, then checks.

set -u
B800=$(readlink -f "$1")
WORK=$(mktemp -d)
SOCKET_BASE="b800-$$-$RANDOM"
SOCKET=$SOCKET_BASE
PANES=0
PASSED=0
FAILED=0
TIMEOUT_S=${TIMEOUT_S:-10}
# Rows above the PC screen, which a taller pane shows centred: row N below
# counts from the PC screen's top.
ROW_OFFSET=0

tm() { env -u TMUX tmux -L "$SOCKET" -f /dev/null "$@"; }

finish() {
  local i
  for i in $(seq 1 "$PANES"); do
    env -u TMUX tmux -L "$SOCKET_BASE-$i" kill-server >/dev/null 2>&1
  done
  rm -rf "$WORK"
}
trap finish EXIT

summary() {
  echo "$(basename "$0" .sh): $PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ]
}

pass() { PASSED=$((PASSED + 1)); echo "ok: $1"; }
fail() {
  FAILED=$((FAILED + 1))
  echo "FAILED: $1"
  echo "--- screen:"
  tm capture-pane -p 2>/dev/null | sed 's/^/| /'
  echo "---"
}
check() { # check NAME COMMAND...: passes when the command succeeds
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

# A shell in a pane of COLUMNS x ROWS, with a plain prompt, in $WORK.
start_pane() {
  # Each pane on a server of its own: a server being killed may still be
  # going away when the next one starts.
  tm kill-server >/dev/null 2>&1
  PANES=$((PANES + 1))
  SOCKET="$SOCKET_BASE-$PANES"
  tm new-session -d -x "$1" -y "$2" \
    "env -i PATH=$PATH HOME=$WORK HISTFILE=/dev/null TERM=xterm-256color LANG=C.UTF-8 ${EXTRA_ENV:-} PS1='$ ' bash --norc --noprofile -i"
  tm set-option -g status off >/dev/null
  tm resize-window -x "$1" -y "$2" >/dev/null 2>&1
  wait_text '$' || { echo "no shell prompt in the pane"; exit 1; }
  type_line "cd $WORK"
}

type_line() { tm send-keys -l "$1"; tm send-keys Enter; }
keys() { tm send-keys "$@"; }

screen() { tm capture-pane -p 2>/dev/null; }
screen_colours() { tm capture-pane -p -e 2>/dev/null; }

# wait_text TEXT [SECONDS]: until TEXT is on the screen.
wait_text() {
  local end=$((SECONDS + ${2:-$TIMEOUT_S}))
  while [ $SECONDS -le $end ]; do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  return 1
}

# wait_row N TEXT [SECONDS]: until row N (1-based) starts with TEXT.
wait_row() {
  local end=$((SECONDS + ${3:-$TIMEOUT_S}))
  while [ $SECONDS -le $end ]; do
    [ "$(screen | sed -n "$(($1 + ROW_OFFSET))p" | cut -c1-${#2})" = "$2" ] && return 0
    sleep 0.05
  done
  return 1
}

# wait_row_is N TEXT [SECONDS]: until row N is TEXT (trailing blanks aside).
wait_row_is() {
  local end=$((SECONDS + ${3:-$TIMEOUT_S}))
  while [ $SECONDS -le $end ]; do
    [ "$(screen | sed -n "$(($1 + ROW_OFFSET))p" | sed 's/ *$//')" = "$2" ] && return 0
    sleep 0.02
  done
  return 1
}

# eventually COMMAND...: until the command succeeds.
eventually() {
  local end=$((SECONDS + TIMEOUT_S))
  while [ $SECONDS -le $end ]; do
    "$@" && return 0
    sleep 0.02
  done
  return 1
}

# holds SECONDS COMMAND...: the command succeeds at every look for that long
# (for what must stay as it is, such as a screen at rest). As with
# eventually, give a function: its words are expanded once, at the call.
holds() {
  local until_s end_ns
  until_s=$1
  shift
  end_ns=$(($(date +%s%N) + $(awk "BEGIN { printf \"%d\", $until_s * 1000000000 }")))
  while [ "$(date +%s%N)" -lt "$end_ns" ]; do
    "$@" || return 1
    sleep 0.02
  done
  "$@"
}

# until_still: until the screen has stopped changing (a motion has ended):
# the same text at every look for a quarter of a second.
until_still() {
  local end=$((SECONDS + TIMEOUT_S)) last now same=0
  last=$(screen)
  while [ $SECONDS -le $end ]; do
    sleep 0.05
    now=$(screen)
    if [ "$now" = "$last" ]; then
      same=$((same + 1))
      [ $same -ge 5 ] && return 0
    else
      same=0
      last=$now
    fi
  done
  return 1
}

# row N: the text of row N now, trailing blanks removed.
row() { screen | sed -n "$(($1 + ROW_OFFSET))p" | sed 's/ *$//'; }

# The line number on row 1 of a picture of rows "line N".
top_line() { row 1 | sed -n 's/^line \([0-9]*\)$/\1/p'; }

# Watch row 1 through the preview (one row a frame, about a second): the
# highest line seen on top, and whether it is back at line 1 afterwards.
watch_preview() {
  local end=$((SECONDS + TIMEOUT_S)) highest=0 line
  while [ $SECONDS -le $end ]; do
    line=$(top_line)
    [ -n "$line" ] && [ "$line" -gt "$highest" ] && highest=$line
    [ "$highest" -gt 20 ] && [ "$line" = 1 ] && break
    sleep 0.01
  done
  echo "$highest"
}

# wait_flag FORMAT VALUE: until tmux's pane variable has VALUE.
wait_flag() {
  local end=$((SECONDS + ${3:-$TIMEOUT_S}))
  while [ $SECONDS -le $end ]; do
    [ "$(tm display -p "$1")" = "$2" ] && return 0
    sleep 0.05
  done
  return 1
}

# The b800 process started from the pane's shell.
b800_pid() { ps -o pid= --ppid "$(tm display -p '#{pane_pid}')" | head -1 | tr -d ' '; }

# The pane is back at its shell: normal screen, cursor shown, echo and
# canonical input on (typed text is echoed and runs).
shell_is_back() {
  wait_flag '#{alternate_on}' 0 || { echo "still on the alternate screen"; return 1; }
  wait_flag '#{cursor_flag}' 1 || { echo "cursor still hidden"; return 1; }
  tm send-keys C-u
  type_line "stty -a | tr ' ' '\n' | grep -E '^-?(echo|icanon|isig|icrnl|opost)\$' | tr '\n' ' '; echo done-\$((6*7))"
  wait_text "done-42" || { echo "typed command did not run"; return 1; }
  local modes
  modes=$(screen | grep -E '^(-?(echo|icanon|isig|icrnl|opost) )+done-42' | tail -1)
  [ "$modes" = "icrnl opost isig icanon echo done-42" ] || { echo "modes: '$modes'"; return 1; }
  type_line "clear"
  eventually only_the_prompt || { echo "the screen did not clear"; return 1; }
  return 0
}

# The screen is clear but for the prompt on the first row.
only_the_prompt() { [ "$(screen | sed 's/ *$//' | grep -v '^$' | tr '\n' '|')" = '$|' ]; }

# colours_of TEXT: the colours the screen shows the first glyph of TEXT in,
# as "FG BG" in tmux's SGR terms (e.g. "38;5;203 48;5;16", "91 40"), read
# from capture-pane -e by following its colour changes along the row.
colours_of() {
  screen_colours | perl -CS -Mutf8 -e '
    use open qw(:std :encoding(UTF-8));
    my $want = shift; utf8::decode($want);
    while (my $line = <STDIN>) {
      my ($fg, $bg, $text, @at) = ("default", "default", "");
      while ($line =~ /\G(?:\e\[([0-9;]*)m|(.))/gcs) {
        if (defined $1) {
          my @p = split /;/, ($1 eq "" ? "0" : $1);
          while (@p) {
            my $v = shift @p;
            if ($v == 0) { ($fg, $bg) = ("default", "default") }
            elsif ($v == 38 || $v == 48) {
              my $form = shift @p;
              my @rest = $form == 5 ? (shift @p) : (shift @p, shift @p, shift @p);
              my $c = join ";", $v, $form, @rest;
              if ($v == 38) { $fg = $c } else { $bg = $c }
            }
            elsif ($v == 39) { $fg = "default" } elsif ($v == 49) { $bg = "default" }
            elsif (($v >= 30 && $v <= 37) || ($v >= 90 && $v <= 97)) { $fg = $v }
            elsif (($v >= 40 && $v <= 47) || ($v >= 100 && $v <= 107)) { $bg = $v }
          }
        } else { $text .= $2; push @at, "$fg $bg" }
      }
      my $i = index($text, $want);
      if ($i >= 0) { print "$at[$i]\n"; exit 0 }
    }
    exit 1' "$1"
}

# expect_colours TEXT "FG BG": the glyphs of TEXT are shown in those colours.
expect_colours() {
  local got
  got=$(colours_of "$1")
  [ "$got" = "$2" ] || { echo "'$1' in '$got', expected '$2'"; return 1; }
}
