#!/usr/bin/env bash
# Checks the names in the program's own sources (.clang-tidy), with the
# compile commands of BUILD_DIR: every source of ours that the build compiles
# (tests, benchmarks, fuzz targets and build-time tools left out).
# Usage: scripts/tidy.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
cd "$here"
compiled=$(python3 -c '
import json, os, sys
for entry in json.load(open(sys.argv[1])):
    print(os.path.relpath(os.path.join(entry["directory"], entry["file"]), sys.argv[2]))
' "$build/compile_commands.json" "$here" | sort -u)
git ls-files '*.cpp' | grep -v '^\(tests\|bench\|fuzz\|data\)/' | sort | comm -12 - <(echo "$compiled") |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null
