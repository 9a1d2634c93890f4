#!/usr/bin/env bash
# Checks the names in the program's own sources (.clang-tidy), with the
# compile commands of BUILD_DIR. Usage: scripts/tidy.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
cd "$here"
git ls-files '*.cpp' | grep -v '^\(tests\|bench\|fuzz\|data\)/' |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null
