#!/usr/bin/env bash
# Set-up and test: installs what is missing, builds three times (plain, with
# the address and undefined-behaviour sanitizers, and the fuzz targets with
# clang) and runs every test, and every fuzz target for a short while.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export B800_PACKAGES="libgtest-dev googletest libbenchmark-dev tmux clang-format libspng-dev clang-tidy xvfb xterm kitty libgl1-mesa-dri imagemagick x11-apps xdotool p7zip-full strace clang libclang-rt-14-dev emscripten node-acorn chromium"
jobs=$(nproc)
# The benchmarks are built here too, so that they keep compiling; they run on demand.
"$here/scripts/setup.sh" "$here/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DB800_BENCH=ON -DB800_WERROR=ON
# The code keeps the project's format (.clang-format).
(cd "$here" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)
# And its naming (.clang-tidy).
"$here/scripts/tidy.sh" "$here/build-test"
(cd "$here/build-test" && ctest --output-on-failure -j "$jobs")
"$here/scripts/setup.sh" "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DB800_SANITIZE=ON -DB800_WERROR=ON
(cd "$here/build-asan" && ctest --output-on-failure -j "$jobs" -LE slow)
# The fuzz targets keep building, and each runs on its seed corpus for a
# few seconds, so that a regression shows.
CXX=clang++ "$here/scripts/setup.sh" "$here/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DB800_FUZZ=ON \
  -DB800_TESTS=OFF -DB800_WERROR=ON
"$here/fuzz/run_fuzzers.sh" "$here/build-fuzz" "${B800_FUZZ_SECONDS:-10}"
