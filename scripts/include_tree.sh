#!/usr/bin/env bash
# Draws the libraries from their includes: for each folder of source, the
# folders whose headers it includes (tests, benchmarks and fuzz targets left
# out). Usage: scripts/include_tree.sh
set -eu
cd "$(dirname "$0")/.."
folders=$(git ls-files '*.cpp' '*.h' | grep -v '^\(tests\|bench\|fuzz\|data\)/' | xargs -n1 dirname | sort -u)
for folder in $folders; do
  uses=$(git ls-files "$folder/*.cpp" "$folder/*.h" | grep "^$folder/[^/]*$" |
    xargs grep -ho '^#include "[^"]*/[^"]*"' | sed 's/#include "\(.*\)"/\1/' | xargs -r -n1 dirname |
    { grep -vx "$folder" || true; } | sort -u | tr "\n" " ")
  printf '%-20s -> %s\n' "$folder" "${uses:-(nothing of ours)}"
done
