#!/usr/bin/env bash
# PNG export against Debian's ansilove on the same files in the same run
# (9-dot characters, PNG out): a 200-row picture, and a batch of 100 pictures
# of 25 to 60 rows, as wall time (best of RUNS) and peak memory (largest
# resident set of one process), with the ratios. b800 renders the batch in
# one run (--render=DIR/); ansilove takes one picture a run, so b800 is also
# timed that way. Pictures are generated here.
# Run on demand: bench/bench_render.sh build/b800   (needs: apt-get install ansilove time)
set -eu
B800=$(readlink -f "$1")
RUNS=${RUNS:-7}
command -v ansilove >/dev/null || { echo "bench_render: ansilove is not installed (apt-get install ansilove)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "bench_render: /usr/bin/time is not installed (apt-get install time)" >&2; exit 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Shaded blocks and letters in changing colours, 79 columns so that no line
# wraps in either program. $1 rows, $2 seed.
picture() {
  awk -v rows="$1" -v seed="$2" 'BEGIN {
    srand(seed); split("░ ▒ ▓ █ ▄ ▀", shade, " ");
    for (r = 0; r < rows; r++) {
      line = "";
      for (c = 0; c < 79; c++) {
        if (rand() < 0.17) line = line sprintf("\033[%d;%d;%dm", (rand() < 0.5) ? 1 : 22, 30 + int(rand() * 8), 40 + int(rand() * 8));
        line = line ((rand() < 0.2) ? sprintf("%c", 97 + int(rand() * 26)) : shade[1 + int(rand() * 6)]);
      }
      printf "%s\r\n", line;
    }
  }' | iconv -f UTF-8 -t CP437
}
mkdir "$WORK/batch" "$WORK/out_b800" "$WORK/out_ansilove"
picture 200 800 >"$WORK/tall.ans"
for i in $(seq 100); do picture $((25 + i % 36)) "$i" >"$WORK/batch/pic$i.ans"; done

now_us() { date +%s%6N; }
# Best wall time of RUNS runs of the command, in microseconds.
best_us() {
  local best=0 t0 t1
  for _ in $(seq "$RUNS"); do
    t0=$(now_us); "$@" >/dev/null 2>&1; t1=$(now_us)
    if [ "$best" -eq 0 ] || [ $((t1 - t0)) -lt "$best" ]; then best=$((t1 - t0)); fi
  done
  echo "$best"
}
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
# The largest peak of one process over a loop of runs.
loop_peak_kb() {
  local peak=0 kb f
  for f in "$WORK"/batch/*.ans; do
    kb=$(peak_kb "$@" "$f")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$peak"
}
b800_one() { "$B800" --render="$WORK/out_b800/$(basename "$1" .ans).png" "$1"; }
ansilove_one() { ansilove -b 9 -o "$WORK/out_ansilove/$(basename "$1" .ans).png" "$1"; }
b800_each() { for f in "$WORK"/batch/*.ans; do b800_one "$f"; done; }
ansilove_each() { for f in "$WORK"/batch/*.ans; do ansilove_one "$f"; done; }
b800_batch() { "$B800" --render="$WORK/out_b800/" "$WORK"/batch/*.ans; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }

tall_b=$(best_us b800_one "$WORK/tall.ans")
tall_a=$(best_us ansilove_one "$WORK/tall.ans")
tall_mb=$(peak_kb "$B800" --render="$WORK/out_b800/tall.png" "$WORK/tall.ans")
tall_ma=$(peak_kb ansilove -b 9 -o "$WORK/out_ansilove/tall.png" "$WORK/tall.ans")
batch_b=$(best_us b800_batch)
each_b=$(best_us b800_each)
each_a=$(best_us ansilove_each)
batch_mb=$(/usr/bin/time -f %M "$B800" --render="$WORK/out_b800/" "$WORK"/batch/*.ans 2>&1 >/dev/null | tail -1)
each_mb=$(loop_peak_kb b800_one)
each_ma=$(loop_peak_kb ansilove_one)

printf '%-34s %12s %12s %8s\n' "" "b800" "ansilove" "faster"
printf '%-34s %12s %12s %7sx\n' "200-row picture" "$(ms "$tall_b")" "$(ms "$tall_a")" "$(ratio "$tall_a" "$tall_b")"
printf '%-34s %12s %12s %7sx\n' "100 pictures, one run" "$(ms "$batch_b")" "$(ms "$each_a")" "$(ratio "$each_a" "$batch_b")"
printf '%-34s %12s %12s %7sx\n' "100 pictures, a run each" "$(ms "$each_b")" "$(ms "$each_a")" "$(ratio "$each_a" "$each_b")"
printf '%-34s %12s %12s %8s\n' "" "b800" "ansilove" "share"
printf '%-34s %9s KB %9s KB %8s\n' "peak memory, 200-row picture" "$tall_mb" "$tall_ma" "$(ratio "$tall_mb" "$tall_ma")"
printf '%-34s %9s KB %9s KB %8s\n' "peak memory, 100 pictures" "$batch_mb" "$each_ma" "$(ratio "$batch_mb" "$each_ma")"
printf '%-34s %9s KB %9s KB %8s\n' "peak memory, a run each" "$each_mb" "$each_ma" "$(ratio "$each_mb" "$each_ma")"
printf 'PNG bytes, 200-row picture: b800 %s, ansilove %s\n' \
  "$(stat -c %s "$WORK/out_b800/tall.png")" "$(stat -c %s "$WORK/out_ansilove/tall.png")"
