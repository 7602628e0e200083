#!/usr/bin/env bash
# Builds the web page into DIR: index.html, its style and script, and the
# module of the core (ondra.js and ondra.wasm), for any static web server.
# The build itself is in build-web/.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: bash tools/web.sh DIR" >&2
  exit 2
fi
mkdir -p "$1"
dir="$(cd "$1" && pwd)"
cd "$(dirname "$0")/.."
bash tools/setup.sh web >&2
source tools/configure.sh

# emscripten's optimizer of the JavaScript needs Debian's node modules.
export NODE_PATH=/usr/share/nodejs
configure_with emcmake build-web -DCMAKE_BUILD_TYPE=Release -DONDRA_WERROR=ON \
  -DONDRA_TESTS=OFF >&2
cmake --build build-web >&2
cp web/index.html web/page.css web/page.js web/shared.js build-web/ondra.js build-web/ondra.wasm "$dir"/
