#!/usr/bin/env bash
# Set-up and run: installs what is missing, builds, and starts b800 with
# your arguments, e.g.  ./run.sh ~/art   or   ./run.sh PICTURE.ANS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/setup.sh" "$here/build" -DCMAKE_BUILD_TYPE=Release -DB800_TESTS=OFF
exec "$here/build/b800" "$@"
