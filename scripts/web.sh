#!/usr/bin/env bash
# Builds b800 for the web into OUT (installs what is missing with apt-get,
# as scripts/setup.sh does): OUT/index.html with its script and WebAssembly,
# and OUT/b800-node.js, the same program for node on the host's files.
# Usage: scripts/web.sh OUT. B800_WEB_BUILD names the build folder (default
# build-web beside this script's folder); B800_WEB_CMAKE adds options.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: scripts/web.sh OUT}
build=${B800_WEB_BUILD:-$here/build-web}

# The host build makes the tables the program is built with (fonts, banner),
# so it needs setup.sh's packages too.
packages="emscripten nodejs node-acorn"
# shellcheck disable=SC2086
"$here/scripts/install_packages.sh" $packages

# The generated tables only, from a host build of its own.
B800_SETUP_TARGETS="b800_font_tables b800_banner_image" "$here/scripts/setup.sh" "$build/host" -DB800_TESTS=OFF

# Debian's emscripten finds its JavaScript tools where Debian's node keeps
# its modules, which another node does not search.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# shellcheck disable=SC2086
emcmake cmake -S "$here" -B "$build/wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DB800_HOST_GENERATED="$build/host/generated" -DB800_TESTS=OFF ${B800_WEB_CMAKE:-} >&2
cmake --build "$build/wasm" >&2

mkdir -p "$out"
cp "$build/wasm/b800-page.js" "$build/wasm/b800-page.wasm" "$build/wasm/b800-node.js" "$build/wasm/b800-node.wasm" \
  "$here/platform/web/page/index.html" "$here/platform/web/page/b800-ui.js" "$out/"
echo "b800: the page is $out/index.html (serve $out over HTTP); node $out/b800-node.js runs the program" >&2
