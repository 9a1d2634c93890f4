#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time on a copy of its seed
# corpus, several at once, and fails when any of them finds something.
# Usage: fuzz/run_fuzzers.sh BUILD_DIR SECONDS [RUNS] [OUT_DIR]
#   SECONDS: the time limit of each target; RUNS: the executions at most
#   (-1: no limit); OUT_DIR: where corpora, logs and findings are kept
#   (default: a temporary directory, removed unless something was found).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
runs=${3:--1}
out=${4:-}
keep=1
if [ -z "$out" ]; then
  out=$(mktemp -d "${TMPDIR:-/tmp}/b800-fuzz-run-XXXXXX")
  keep=0
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${B800_FUZZ_JOBS:-$(nproc)}

run_one() {
  local binary=$1 name
  name=$(basename "$binary")
  mkdir -p "$out/$name/corpus" "$out/$name/found"
  if [ -d "$here/corpus/$name" ]; then cp -n "$here/corpus/$name"/* "$out/$name/corpus/" 2>/dev/null || true; fi
  # The targets change directory: every path they get is absolute. Memory in use
  # stays under 2 GiB, but a single allocation may be larger: a tiny LZMA member
  # can declare a dictionary of 4 GiB, which liblzma reserves without filling
  # (what is written into it is cut at the member bound).
  if "$binary" -max_total_time="$seconds" -runs="$runs" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=8192 \
      -artifact_prefix="$out/$name/found/" -print_final_stats=1 "$out/$name/corpus" >"$out/$name/log" 2>&1; then
    echo "$name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$name/log" | grep -o '[0-9]*$') runs, nothing found"
  else
    echo "$name: FOUND something, see $out/$name (log and found/)"
    grep -m3 -E 'invariant broken|ERROR:|SUMMARY' "$out/$name/log" | sed 's/^/  /'
    return 1
  fi
}
export -f run_one
export out seconds runs here

status=0
results=$(printf '%s\n' "$build"/fuzz_* | grep -v '\.' | xargs -P "$jobs" -I{} bash -c 'run_one {}') || status=1
echo "$results"
passed=$(grep -c 'nothing found' <<<"$results" || true)
failed=$(grep -c 'FOUND' <<<"$results" || true)
echo "fuzz: $passed passed, $failed failed"
if [ "$status" -eq 0 ] && [ "$keep" -eq 0 ]; then rm -rf "$out"; fi
exit "$status"
