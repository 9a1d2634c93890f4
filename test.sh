#!/usr/bin/env bash
# Set-up and test: installs what is missing, builds twice (plain, and with
# the address and undefined-behaviour sanitizers) and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export B800_PACKAGES="libgtest-dev googletest libbenchmark-dev tmux clang-format libspng-dev xvfb xterm kitty libgl1-mesa-dri imagemagick x11-apps xdotool p7zip-full strace"
jobs=$(nproc)
# The benchmarks are built here too, so that they keep compiling; they run on demand.
"$here/scripts/setup.sh" "$here/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DB800_BENCH=ON -DB800_WERROR=ON
# The code keeps the project's format (.clang-format).
(cd "$here" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)
(cd "$here/build-test" && ctest --output-on-failure -j "$jobs")
"$here/scripts/setup.sh" "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DB800_SANITIZE=ON -DB800_WERROR=ON
(cd "$here/build-asan" && ctest --output-on-failure -j "$jobs" -LE slow)
