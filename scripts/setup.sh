#!/usr/bin/env bash
# Installs what b800 needs on a Debian machine (only what is missing) and
# builds it. Usage: scripts/setup.sh BUILD_DIR [extra cmake options...]
# Set B800_PACKAGES to add packages (the test command adds its own).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$1
shift

packages="g++ cmake ninja-build pkg-config libncurses-dev libcli11-dev libfreetype-dev fonts-pc fonts-amiga libpng-dev libarchive-dev libdeflate-dev libsdl2-dev ${B800_PACKAGES:-}"
# shellcheck disable=SC2086
"$here/scripts/install_packages.sh" $packages

cmake -S "$here" -B "$build_dir" -G Ninja "$@" >&2
# B800_SETUP_TARGETS builds those targets alone (the web build's host tables).
# shellcheck disable=SC2086
cmake --build "$build_dir" ${B800_SETUP_TARGETS:+--target $B800_SETUP_TARGETS} >&2
